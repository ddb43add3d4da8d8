#pragma once

#include <QtGlobal>

namespace varnel {

// Signed 64-bit subtraction that wraps like the two's complement hardware instead of overflowing.
inline qint64 wrappingSubtract(qint64 a, qint64 b)
{
    return static_cast<qint64>(static_cast<quint64>(a) - static_cast<quint64>(b));
}

} // namespace varnel
