#pragma once

#include "core/TSettings.h"
#include "router/RouterCalls.h"
#include "router/TrafficLog.h"
#include "tests/support/FakeRouter.h"

namespace varnel::test {

// The router side of the program in this process: a fake router on 127.0.0.1, settings whose router URL
// points at it, both traffic logs and the router calls over them.
struct RouterRig
{
    RouterRig() { settings.RouterURL = router.url(); }

    FakeRouter router;
    TSettings settings;
    TrafficLog requests;
    TrafficLog responses;
    RouterCalls calls{settings, requests, responses};
};

} // namespace varnel::test
