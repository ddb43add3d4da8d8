#pragma once

#include "checks/FindingsReportRun.h"

#include <QByteArray>
#include <QString>

namespace varnel {

class RouterChecks;

// The checks' findings for a CI system. JUnit XML: one suite for the run, one test case per check and kind
// of call ("time-left.listusers") whatever the run did, so its name is the same from run to run; a case
// with a fault fails with every failing call's evidence, a case no call exercised is skipped, warnings are
// in a passing case's system-out. JSON: the same, every kept finding, the run's settings (its fields and
// their meaning: docs/findings-report.schema.json).
class FindingsReport
{
public:
    static constexpr int kJsonVersion = 1;

    static QByteArray junitXml(const RouterChecks& checks, const FindingsReportRun& run = {});
    static QByteArray json(const RouterChecks& checks, const FindingsReportRun& run = {});

    // The report at path in the format its name ends in, with the run described as far as the checks
    // know it; an error line, empty on success. FindingsReportFiles::write is the full form.
    static QString write(const RouterChecks& checks, const QString& path);

    // A time as the reports write it: UTC, to the millisecond, with its offset ("...T18:22:56.123+00:00").
    static QString utcText(const QDateTime& time);
};

} // namespace varnel
