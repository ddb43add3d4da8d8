/*
 * Turns scenario text into a list of typed steps or a single error text. load reads a file and
 * hands it to parse, which cuts comments, splits each line into words and lets the first word
 * choose the step's rules. The first bad line ends the parse, so a caller gets a complete scenario
 * or none. The error pointer is written only on failure and must then be valid.
 */
#include "server/Scenario.h"

#include <QFile>

#include <cmath>

namespace varnel {

namespace {

// simplified() also removes tabs and the carriage return of a CRLF line. A blank line splits into
// one empty word, which is dropped, so the result is an empty list.
QByteArrayList wordsOf(QByteArrayView line)
{
    QByteArrayList words;
    for (const QByteArray& word : line.toByteArray().simplified().split(' ')) {
        if (!word.isEmpty())
            words.append(word);
    }
    return words;
}

// A decimal number of seconds with at most three decimals, from 0 to the longest wait.
std::optional<std::chrono::milliseconds> waitOf(const QByteArray& text)
{
    for (const char c : text) {
        if (!(c >= '0' && c <= '9') && c != '.')
            return std::nullopt;
    }
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > double(Scenario::kMaxWait.count()))
        return std::nullopt;
    // Rounded because the product can fall just short of the whole number: 1.005 times 1000 is
    // slightly below 1005, and cutting it off would give 1004.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

} // namespace

std::optional<Scenario> Scenario::parse(QByteArrayView text, QString* error,
                                        bool (*isCheck)(QByteArrayView name))
{
    Scenario scenario;
    int lineNumber = 0;
    for (const QByteArray& raw : text.toByteArray().split('\n')) {
        // Counted before blank and comment lines are skipped, so the number matches the line in
        // the file.
        ++lineNumber;
        QByteArray line = raw;
        // The cut is made anywhere, even within a word: "login a b#c" has the password "b".
        if (const qsizetype hash = line.indexOf('#'); hash >= 0)
            line.truncate(hash);
        const QByteArrayList words = wordsOf(line);
        if (words.isEmpty())
            continue;
        const auto fail = [&](const QString& what) {
            *error = QStringLiteral("line %1: %2").arg(QString::number(lineNumber), what);
            return std::nullopt;
        };
        ScenarioStep step;
        step.line = lineNumber;
        const QByteArray& verb = words.first();
        if (verb == "login") {
            if (words.size() < 3)
                return fail(QStringLiteral("login takes ACCOUNT PASSWORD [mac=MAC] [ip=IP] [device=DEVICE]"));
            step.kind = ScenarioStep::Kind::Login;
            step.account = words[1];
            step.password = words[2];
            // The options may come in any order. A repeated one overrides the earlier value, and
            // "mac=" alone gives an empty value.
            for (qsizetype i = 3; i < words.size(); ++i) {
                const QByteArray& word = words[i];
                if (word.startsWith("mac="))
                    step.mac = word.sliced(4);
                else if (word.startsWith("ip="))
                    step.ip = word.sliced(3);
                else if (word.startsWith("device="))
                    step.device = word.sliced(7);
                else
                    return fail(QStringLiteral("login does not know \"%1\" (mac=, ip= or device=)")
                                    .arg(QString::fromUtf8(word)));
            }
        } else if (verb == "logout") {
            if (words.size() != 2)
                return fail(QStringLiteral("logout takes ACCOUNT"));
            step.kind = ScenarioStep::Kind::Logout;
            step.account = words[1];
        } else if (verb == "wait") {
            // A wrong word count and an unusable number both end as nullopt and share one message.
            const auto wait = words.size() == 2 ? waitOf(words[1]) : std::nullopt;
            if (!wait)
                return fail(QStringLiteral("wait takes SECONDS, from 0 to %1").arg(kMaxWait.count()));
            step.kind = ScenarioStep::Kind::Wait;
            step.wait = *wait;
        } else if (verb == "refresh") {
            if (words.size() != 1)
                return fail(QStringLiteral("refresh takes nothing"));
            step.kind = ScenarioStep::Kind::Refresh;
        } else if (verb == "expect") {
            if (words.size() != 3 || (words[2] != "pass" && words[2] != "fail"))
                return fail(QStringLiteral("expect takes CHECK pass or CHECK fail"));
            // Without an isCheck function any name is accepted here.
            if (isCheck && !isCheck(words[1]))
                return fail(QStringLiteral("no check is called \"%1\"").arg(QString::fromUtf8(words[1])));
            step.kind = ScenarioStep::Kind::Expect;
            step.check = words[1];
            step.expectPass = words[2] == "pass";
        } else {
            return fail(QStringLiteral("\"%1\" is not a step (login, logout, wait, refresh or expect)")
                            .arg(QString::fromUtf8(verb)));
        }
        scenario.m_steps.append(step);
    }
    // A parsed scenario therefore has at least one step, which ScenarioRun::unfinishedLine relies
    // on when it indexes the list.
    if (scenario.m_steps.isEmpty()) {
        *error = QStringLiteral("no steps");
        return std::nullopt;
    }
    return scenario;
}

std::optional<Scenario> Scenario::load(const QString& path, QString* error,
                                       bool (*isCheck)(QByteArrayView name))
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the scenario %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString why;
    auto scenario = parse(file.readAll(), &why, isCheck);
    if (!scenario)
        *error = QStringLiteral("The scenario %1, %2").arg(path, why);
    return scenario;
}

} // namespace varnel
