#pragma once

#include "router/TUpadateUser.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QtGlobal>

namespace varnel {

// Both read any reply, well-formed or not, and never fail. A text belongs to the element opened last
// (element names compared with ASCII case folded); the last such text wins.

// One text per wanted name, in the order of the names; empty when the element does not occur.
QByteArrayList ReadReplyFields(QByteArrayView reply, const QByteArrayList& names);

// One entry per "OnlineUser" start tag (exact spelling), in the order of the reply.
TArrUpdateUser ReadOnlineUsers(QByteArrayView reply);

// A reply's Bandwidth text, trimmed, as a signed 64-bit byte count. Throws invalidIntegerError with the
// trimmed text when it is anything else (empty included).
qint64 ReadBandwidth(QByteArrayView bandwidth);

} // namespace varnel
