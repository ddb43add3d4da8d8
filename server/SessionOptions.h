#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace varnel {

// What the command line asks for. The setting values are only the starting values of the settings.
struct SessionOptions
{
    QString dir;
    quint16 port = 80;
    QString listenAddress = QStringLiteral("0.0.0.0");
    std::optional<QByteArray> routerUrl;
    std::optional<QByteArray> redirPath;
    std::optional<QByteArray> loginPath;
    std::optional<qint32> interval;
    bool start = false;
    bool headless = false;
    QString reportPath;
    QString logDir;
    std::optional<int> duration; // seconds
};

} // namespace varnel
