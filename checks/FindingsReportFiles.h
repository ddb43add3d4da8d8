#pragma once

#include "checks/FindingsReportRun.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace varnel {

class RouterChecks;

// The report files of a run, each in the format its name ends in.
namespace FindingsReportFiles {

enum class Format
{
    JUnitXml, // ".xml"
    Json,     // ".json"
};

// The format a report name asks for (any case), or none.
std::optional<Format> formatOf(const QString& path);

// Why a report could not be written at path, found before the run so that it fails at its start: a name
// in no known format, a folder that does not exist or cannot be written, a folder at the path. Empty
// when none.
QString pathProblem(const QString& path);

// Writes each report whole: a new file renamed over the path, so a write that fails keeps the file that
// was there, and a link at the path is replaced, never followed. The fields of run left empty are filled
// in (program version, host name, the checks' start, now as the end). Returns one error line per report
// not written; empty when all were.
QStringList write(const RouterChecks& checks, FindingsReportRun run, const QStringList& paths);

} // namespace FindingsReportFiles

} // namespace varnel
