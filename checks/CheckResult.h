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
    QByteArray check;
    Verdict verdict = Verdict::Pass;
    QString evidence;
};

using CheckResults = QList<CheckResult>;

// Pass with fine when problems is empty; otherwise verdict, with the first problem as evidence and how many
// more there were.
CheckResult resultOfProblems(Check check, const QStringList& problems, Verdict verdict, const QString& fine);

// A text from a reply made fit for a one-line evidence: control bytes shown as blanks, long texts cut.
QString evidenceText(QByteArrayView bytes, qsizetype maxCharacters = 80);

} // namespace varnel
