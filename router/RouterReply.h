#pragma once

#include "router/RouterRequest.h"
#include "router/StatusReply.h"
#include "router/UserList.h"

#include <QByteArray>

namespace varnel {

// A router reply's body and what it says, read once for the entry it answers: the status part for
// add-user and delete-user, the list for list-users, neither for a URL given whole.
struct RouterReply
{
    QByteArray body;
    StatusReply status;
    UserList list;

    static RouterReply read(RouterRequest::Kind kind, QByteArray body);
};

} // namespace varnel
