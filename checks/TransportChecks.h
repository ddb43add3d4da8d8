#pragma once

#include "checks/CheckResult.h"

namespace varnel {

struct CheckSettings;
struct RouterCallRecord;

// How the call went on the wire: "reply-received", "http-status", "reply-time", "redirects".
CheckResults transportChecks(const RouterCallRecord& call, const CheckSettings& settings);

} // namespace varnel
