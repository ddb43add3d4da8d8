#pragma once

#include "router/StatusReply.h"
#include "router/TUpadateUser.h"
#include "router/UserList.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QtGlobal>

namespace varnel {

// These read any reply, well-formed or not, and never fail. A text belongs to the element opened last
// (element names compared with ASCII case folded); the last such text wins.

// One text per wanted name, in the order of the names; empty when the element does not occur.
QByteArrayList ReadReplyFields(QByteArrayView reply, const QByteArrayList& names);

// The Status, Message and Bandwidth texts as ReadReplyFields reads them, and which of the elements occur.
StatusReply ReadStatusReply(QByteArrayView reply);

// One entry per "OnlineUser" start tag (exact spelling), in the order of the reply.
TArrUpdateUser ReadOnlineUsers(QByteArrayView reply);

// The entries as ReadOnlineUsers reads them, and which of their fields occur.
UserList ReadUserList(QByteArrayView reply);

// A reply's Bandwidth text, trimmed, as a signed 64-bit byte count. Throws invalidIntegerError with the
// trimmed text when it is anything else (empty included).
qint64 ReadBandwidth(QByteArrayView bandwidth);

} // namespace varnel
