#pragma once

#include <QtGlobal>

namespace varnel::test {

// The offscreen platform's screen is 800 x 600, smaller than the window's layout: the tests of the window
// run on a screen as large as an operator's, unless their caller chose another (a small-screen run).
inline bool chooseOperatorScreen()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" VARNEL_SOURCE_DIR "/tests/ui/screen-1920x1200.json");
    return true;
}

// Before main, so before the application object reads the platform.
inline const bool kOperatorScreenChosen = chooseOperatorScreen();

} // namespace varnel::test
