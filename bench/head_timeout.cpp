// Prints the portal's head time in milliseconds, for bench/idle_connections: its figures are taken within
// it, so an idle keep-alive connection is still open. The figure comes from the code, not from a copy.

#include "platform/http/HttpConnectionSettings.h"

#include <cstdio>

int main()
{
    std::printf("%lld\n", static_cast<long long>(varnel::HttpConnectionSettings::kHeaderTimeout.count()));
    return 0;
}
