#pragma once

#include <QStringList>

#include <optional>

namespace varnel {

class LogFiles;
class VarnelServer;

// Writes the run's reports, each in the format its name ends in, describing the run from the server's
// settings, the log files and the run length asked for. One error line per report not written; empty
// when all were (FindingsReportFiles::write).
QStringList writeSessionReports(VarnelServer& server, const LogFiles& logFiles, const QStringList& paths,
                                std::optional<int> durationSeconds);

} // namespace varnel
