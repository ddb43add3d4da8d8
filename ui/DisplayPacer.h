#pragma once

namespace varnel {

// Whether the display keeps up, asked without waiting. On X11 a window's next paint over a region it sent
// before waits until the server has read that region; a server that is busy for a while (a screen grab,
// other clients) then holds the thread for tens of milliseconds. A box that draws on a timer asks first and
// draws once the server has answered, so its paint finds the server ready. Without an X11 connection
// (another platform, offscreen) the display always keeps up.
class DisplayPacer
{
public:
    DisplayPacer();
    ~DisplayPacer();
    DisplayPacer(const DisplayPacer&) = delete;
    DisplayPacer& operator=(const DisplayPacer&) = delete;

    // True once the server has answered a question asked after everything sent before it; with no
    // question out, asks one and returns false. Never waits.
    bool caughtUp();

private:
    void* m_connection = nullptr; // xcb_connection_t
    unsigned int m_sequence = 0;
    bool m_waiting = false;
};

} // namespace varnel
