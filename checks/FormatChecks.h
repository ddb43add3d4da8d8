#pragma once

#include "checks/CheckResult.h"
#include "router/RouterReply.h"
#include "router/RouterRequest.h"

namespace varnel {

// What the reply says, read as a strict client would: "well-formed", "elements", "integers" (whole, and
// no negative Bandwidth), "status-text".
// firstLine: where the reply begins in the response log (0 when it was not logged).
CheckResults formatChecks(RouterRequest::Kind kind, const RouterReply& reply, qint64 firstLine = 0);

} // namespace varnel
