#pragma once

#include <QByteArray>

namespace varnel {

// The operator's four settings: in memory only, every start begins with these defaults.
// Readers take the current value at the moment of use; the window writes every edit through at once.
struct TSettings
{
    QByteArray RedirPath = QByteArrayLiteral("/platform");
    QByteArray LoginPath = QByteArrayLiteral("/login");
    QByteArray RouterURL = QByteArrayLiteral(VARNEL_DEFAULT_ROUTER_URL);
    qint32 Seconds = 5;
};

} // namespace varnel
