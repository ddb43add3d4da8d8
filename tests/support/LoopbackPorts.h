#pragma once

#include <QByteArray>

namespace varnel::test {

// A loopback port that was free a moment ago (bound to port 0, read back, closed).
quint16 freeLoopbackPort();

// The URL of a loopback port that nothing listens on (bound, read back, closed).
QByteArray refusedUrl();

} // namespace varnel::test
