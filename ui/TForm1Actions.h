#pragma once

#include <QtGlobal>

#include <functional>

namespace varnel {

// What the main window asks of the rest of the program; the app wires these to the real objects.
// An empty function is skipped.
struct TForm1Actions
{
    std::function<void()> startPortal;
    std::function<void()> stopPortal;
    std::function<void(int row)> logout;
    std::function<void(qint32 seconds)> applyInterval;
    std::function<void()> localeChanged;
};

} // namespace varnel
