/*
 * Gathers the server's current settings, the requested run length and the log files' account of
 * themselves into one run description, and writes the checks' results to every given path under
 * it.
 */
#include "server/SessionReports.h"

#include "checks/FindingsReportFiles.h"
#include "server/LogFiles.h"
#include "server/VarnelServer.h"

namespace varnel {

QStringList writeSessionReports(VarnelServer& server, const LogFiles& logFiles, const QStringList& paths,
                                std::optional<int> durationSeconds)
{
    if (paths.isEmpty())
        return {};
    FindingsReportRun run;
    run.routerUrl = QString::fromLatin1(server.settings().RouterURL);
    run.intervalSeconds = server.settings().Seconds;
    // With no time limit asked for, run keeps its own initial duration.
    if (durationSeconds)
        run.durationSeconds = *durationSeconds;
    logFiles.describe(run);
    return FindingsReportFiles::write(server.checks(), run, paths);
}

} // namespace varnel
