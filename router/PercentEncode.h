#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace varnel {

// For a value placed into a router query: ASCII letters, digits and "-._~:" stay, every other byte
// becomes "%" and two upper-case hex digits.
QByteArray PercentEncode(QByteArrayView value);

} // namespace varnel
