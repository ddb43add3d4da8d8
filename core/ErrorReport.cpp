/*
 * Sends error texts to one process-wide sink, or to standard error while none is set, and turns
 * exceptions leaving a handler into such texts.
 */
#include "core/ErrorReport.h"

#include "core/Error.h"

#include <cstdio>
#include <exception>

namespace varnel {

namespace {

ErrorReport::Sink& currentSink()
{
    // Made on first use, so it is ready even for a call during static initialisation.
    static ErrorReport::Sink sink;
    return sink;
}

} // namespace

void ErrorReport::show(const QString& text)
{
    const QString shown = withFullStop(text);
    if (currentSink()) {
        currentSink()(shown);
        return;
    }
    std::fprintf(stderr, "%s\n", shown.toLocal8Bit().constData());
    std::fflush(stderr);
}

void ErrorReport::setSink(Sink sink)
{
    currentSink() = std::move(sink);
}

bool runReportingErrors(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const Error& error) {
        // Error derives from std::exception, so this clause must stay first; its text is UTF-8,
        // while the other is read in the local encoding.
        ErrorReport::show(error.text());
    } catch (const std::exception& error) {
        ErrorReport::show(QString::fromLocal8Bit(error.what()));
    }
    return false;
}

} // namespace varnel
