#pragma once

#include <QByteArray>

namespace varnel {

// An add-user or delete-user reply, read once for the flow and the checks alike.
struct StatusReply
{
    // The texts of the Status, Message and Bandwidth elements, as ReadReplyFields reads them.
    QByteArray status, message, bandwidth;
    // Whether a start or empty-element tag of that name occurs (a strict client looks for the element,
    // not for its text).
    bool hasStatus = false;
    bool hasBandwidth = false;

    // The entries' success texts, ASCII case folded as the router's own clients compare them.
    bool loggedIn() const;
    bool loggedOut() const;
};

} // namespace varnel
