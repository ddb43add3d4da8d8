#pragma once

#include <QtGlobal>

namespace varnel {

// The disposition of one GET or HEAD request: preset by the listener when it maps the request path onto the
// document folder (hg403 for a path that leaves it, hgSendDoc otherwise), changed by the request hook.
// hgWillSendMySelf means the request has been answered and the listener does nothing more.
enum class THttpGetFlag : quint8
{
    hgSendDoc,
    hgSendStream,
    hgWillSendMySelf,
    hg404,
    hg403,
    hg401,
    hgAcceptData,
    hgSendDirList,
};

} // namespace varnel
