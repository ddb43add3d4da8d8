#pragma once

#include <QString>

#include <functional>

namespace varnel {

// Where errors that escape a handler, a tick or a step of start-up are shown. Until the window installs
// its error box, they go to standard error with the same text.
class ErrorReport
{
public:
    using Sink = std::function<void(const QString& text)>;

    // Shows text (the full-stop rule applied) through the current sink.
    static void show(const QString& text);
    // Installs a sink; an empty one restores standard error.
    static void setSink(Sink sink);
};

// Runs a handler at one of the error boundaries: an escaping error goes to the error box, and the caller
// carries on. Returns false when the handler failed.
bool runReportingErrors(const std::function<void()>& handler);

} // namespace varnel
