#pragma once

#include <QByteArrayView>

#include <optional>

namespace varnel {

// A rate text such as "1mbit", "512k" or "1.5mbps" as bytes per second, read generously (the unit's
// bits taken as bytes): the checks bound what a router may report with it, and the simulator holds its
// clients to it. Nothing when it is not a rate.
std::optional<double> rateBytesPerSecond(QByteArrayView text);

} // namespace varnel
