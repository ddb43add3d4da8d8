#pragma once

#include "checks/CheckTable.h"
#include "checks/Finding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace varnel {

// One check's verdict before it is stamped with the call it is about.
struct CheckResult
{
    CheckResult() = default;
    CheckResult(QByteArray check_, Verdict verdict_, QString evidence_, QStringList problems_ = {})
        : check(std::move(check_)), verdict(verdict_), evidence(std::move(evidence_)),
          problems(std::move(problems_))
    {
    }

    QByteArray check;
    Verdict verdict = Verdict::Pass;
    QString evidence;
    QStringList problems; // every problem when there were several (the evidence names the first)
};

// Problems kept per check and call beyond the first, so a hostile list cannot grow the findings.
inline constexpr qsizetype kMaxProblemsKept = 1000;

using CheckResults = QList<CheckResult>;

// Pass with fine when problems is empty; otherwise verdict, with the first problem as evidence and how many
// more there were, and the problems themselves (up to kMaxProblemsKept) for the reports.
CheckResult resultOfProblems(Check check, const QStringList& problems, Verdict verdict, const QString& fine);

// A text from a reply made fit for a one-line evidence: control bytes shown as blanks, long texts cut.
QString evidenceText(QByteArrayView bytes, qsizetype maxCharacters = 80);

} // namespace varnel
