#pragma once

#include "checks/Finding.h"

#include <QByteArray>

namespace varnel {

// What one check said about one kind of call over a whole run: a JUnit test case. The counts cover
// every call, kept as a finding or not.
struct FindingCase
{
    QByteArray check;
    QByteArray call;
    qint64 counts[3] = {0, 0, 0}; // by Verdict
    double seconds = 0;           // the calls' own times, summed

    // "time-left.listusers": stable from run to run, so a CI system can follow it.
    QByteArray name() const { return check + '.' + call; }
    qint64 calls() const { return counts[0] + counts[1] + counts[2]; }
    qint64 count(Verdict verdict) const { return counts[static_cast<int>(verdict)]; }
};

} // namespace varnel
