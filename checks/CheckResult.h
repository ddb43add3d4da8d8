#pragma once

#include "checks/Finding.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace varnel {

// One check's verdict before it is stamped with the call it is about.
struct CheckResult
{
    QByteArray check;
    Verdict verdict = Verdict::Pass;
    QString evidence;
};

using CheckResults = QList<CheckResult>;

// A text from a reply made fit for a one-line evidence: control bytes shown as blanks, long texts cut.
QString evidenceText(QByteArrayView bytes, qsizetype maxCharacters = 80);

} // namespace varnel
