// Prints the traffic logs' line bound, for bench/soak's memory allowance: the figure comes from the code
// itself, not from a copy in the script.

#include "router/TrafficLog.h"

#include <cstdio>

int main()
{
    std::printf("%lld\n", static_cast<long long>(varnel::TrafficLog::kMaxLines));
    return 0;
}
