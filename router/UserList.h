#pragma once

#include "router/TUpadateUser.h"

#include <QList>

#include <array>

namespace varnel {

// A list-users reply, read once for the status refresh and the checks alike.
struct UserList
{
    // The order of the fields in present.
    enum Field
    {
        UserName,
        IP,
        Bandwidth,
        TimeLeft,
        FieldCount,
    };

    TArrUpdateUser users; // as ReadOnlineUsers reads them
    // Per entry, which fields occur as a start or empty-element tag after its OnlineUser start tag.
    QList<std::array<bool, FieldCount>> present;
};

} // namespace varnel
