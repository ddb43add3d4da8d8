#pragma once

#include <QByteArrayList>
#include <QtGlobal>

namespace varnel {

// The thresholds of the checks. A router keeps its own clock and checks its limits on its own schedule,
// so the checks that compare times allow for that before they call something wrong.
struct CheckSettings
{
    qint64 slowReplyMs = 2000;
    // TimeLeft may differ from the time that passed by this much plus the share below.
    double timeLeftSlackSeconds = 2.0;
    double timeLeftSlackShare = 0.25;
    // How long past its time a limited client may still be listed.
    double timeLimitGraceSeconds = 5.0;
    // Bytes beyond what the account's rates allow between the last list and the logout.
    qint64 bandwidthSlackBytes = 65536;
    // The checks that run; empty: every check.
    QByteArrayList only;

    bool runs(const QByteArray& check) const { return only.isEmpty() || only.contains(check); }
};

} // namespace varnel
