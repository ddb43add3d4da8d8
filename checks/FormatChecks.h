#pragma once

#include "checks/CheckResult.h"
#include "router/RouterReply.h"
#include "router/RouterRequest.h"

namespace varnel {

// What the reply says, read as a strict client would: "well-formed", "elements", "integers",
// "status-text".
CheckResults formatChecks(RouterRequest::Kind kind, const RouterReply& reply);

} // namespace varnel
