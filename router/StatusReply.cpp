/*
 * Judges success from the status text alone; hasStatus and the message play no part.
 */
#include "router/StatusReply.h"

#include "platform/Text8.h"
#include "router/RouterWords.h"

namespace varnel {

bool StatusReply::loggedIn() const
{
    return asciiEqualsNoCase(status, RouterWords::kLoggedIn);
}

bool StatusReply::loggedOut() const
{
    return asciiEqualsNoCase(status, RouterWords::kLoggedOut);
}

} // namespace varnel
