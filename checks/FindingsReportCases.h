#pragma once

#include <QByteArrayList>

namespace varnel {

// The JUnit test cases every run reports, "check.call" for each check of kCheckTable and each entry it
// judges, in report order: a case that no call exercised is reported as skipped, so a CI system sees it
// and a case never silently disappears.
const QByteArrayList& findingsReportCases();

} // namespace varnel
