#pragma once

#include "checks/CheckResult.h"
#include "checks/RouterCall.h"

namespace varnel {

// What the reply says, read as a strict client would: "well-formed", "elements", "integers",
// "status-text".
CheckResults formatChecks(RouterCall::Kind kind, QByteArrayView reply);

} // namespace varnel
