/*
 * Maps a verdict to its report word; Fault shares the closing return, which also catches
 * out-of-range values.
 */
#include "checks/Finding.h"

namespace varnel {

QByteArray verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Pass:
        return QByteArrayLiteral("pass");
    case Verdict::Warning:
        return QByteArrayLiteral("warning");
    case Verdict::Fault:
        break;
    }
    return QByteArrayLiteral("fault");
}

} // namespace varnel
