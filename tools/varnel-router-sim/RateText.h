#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace varnel::routersim {

// A rate text such as "1mbit", "512k" or "1.5mbps" as bytes per second, read as generously as the
// test server's checks read it (the unit's bits taken as bytes); nothing when it is not a rate.
std::optional<qint64> rateBytesPerSecond(QByteArrayView text);

} // namespace varnel::routersim
