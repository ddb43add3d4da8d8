#include "ui/DisplayPacer.h"

#include <QGuiApplication>

#if defined(VARNEL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#endif

namespace varnel {

#if defined(VARNEL_HAVE_XCB) && QT_CONFIG(xcb)

namespace {

xcb_connection_t* x11Connection()
{
    auto* app = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

} // namespace

DisplayPacer::DisplayPacer() : m_connection(x11Connection()) {}

DisplayPacer::~DisplayPacer()
{
    if (m_waiting)
        xcb_discard_reply(static_cast<xcb_connection_t*>(m_connection), m_sequence);
}

bool DisplayPacer::caughtUp()
{
    auto* connection = static_cast<xcb_connection_t*>(m_connection);
    if (!connection)
        return true;
    if (!m_waiting) {
        // The cheapest request with a reply: the server answers it after every earlier request of ours.
        m_sequence = xcb_get_input_focus(connection).sequence;
        m_waiting = true;
        xcb_flush(connection);
        return false;
    }
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Never blocks; a broken connection counts as answered, so nothing waits on it for ever.
    if (!xcb_poll_for_reply(connection, m_sequence, &reply, &error))
        return false;
    std::free(reply);
    std::free(error);
    m_waiting = false;
    return true;
}

#else

DisplayPacer::DisplayPacer() = default;
DisplayPacer::~DisplayPacer() = default;
bool DisplayPacer::caughtUp()
{
    return true;
}

#endif

} // namespace varnel
