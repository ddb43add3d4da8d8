#include "checks/CheckResult.h"

#include "platform/Text8.h"

namespace varnel {

QString evidenceText(QByteArrayView bytes, qsizetype maxCharacters)
{
    QString text = decodeForDisplay(bytes.first(std::min(bytes.size(), maxCharacters * 4)));
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    }
    if (text.size() > maxCharacters)
        text = text.first(maxCharacters) + QStringLiteral("...");
    return QLatin1Char('"') + text + QLatin1Char('"');
}

CheckResult resultOfProblems(Check check, const QStringList& problems, Verdict verdict, const QString& fine)
{
    if (problems.isEmpty())
        return {checkName(check), Verdict::Pass, fine};
    QString evidence = problems.first();
    if (problems.size() == 1)
        return {checkName(check), verdict, evidence, {}};
    evidence += QStringLiteral(" (and %1 more)").arg(problems.size() - 1);
    QStringList kept = problems.first(std::min(problems.size(), kMaxProblemsKept));
    if (problems.size() > kMaxProblemsKept)
        kept.append(QStringLiteral("(and %1 more, not kept)").arg(problems.size() - kMaxProblemsKept));
    return {checkName(check), verdict, evidence, kept};
}

} // namespace varnel
