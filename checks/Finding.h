#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace varnel {

enum class Verdict
{
    Pass,
    Warning,
    Fault,
};

// "pass", "warning", "fault".
QByteArray verdictName(Verdict verdict);

// One check's verdict on one router call, with what the operator needs to find the reply again.
struct Finding
{
    qint64 number = 0; // from 1, in the order found
    QDateTime time;    // when the call's reply was in
    qint64 callNumber = 0;
    QByteArray call;  // "adduser", "deluser", "listusers" or "other"
    QByteArray check; // the check's name, e.g. "http-status"
    Verdict verdict = Verdict::Pass;
    QString evidence;        // one line
    QStringList problems;    // every problem when the evidence names only the first of several
    double seconds = 0;      // how long the call took
    qint64 requestLine = 0;  // where the call's URL stands in the request log
    qint64 responseLine = 0; // where its reply begins in the response log
};

} // namespace varnel
