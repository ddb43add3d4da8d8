#pragma once

#include <QByteArrayList>
#include <QtGlobal>

namespace varnel {

// The thresholds of the checks. A router keeps its own clock and checks its limits on its own schedule,
// so the checks that compare times allow for that before they call something wrong.
struct CheckSettings
{
    qint64 slowReplyMs = 2000;
    // The clock slack: the router's clock may differ from ours by this much plus the share below of
    // the time that passed. TimeLeft may differ from the time that passed by it; a logout's time is
    // stretched by it before the account's rates bound its bytes.
    double timeLeftSlackSeconds = 2.0;
    double timeLeftSlackShare = 0.25;
    // How long past its time a limited client may still be listed.
    double timeLimitGraceSeconds = 5.0;
    // Bytes beyond what the account's rates allow between the last list and the logout.
    qint64 bandwidthSlackBytes = 65536;
    // The checks that run; empty: every check.
    QByteArrayList only;

    bool runs(const QByteArray& check) const { return only.isEmpty() || only.contains(check); }

    // How far TimeLeft may stray from the seconds that passed.
    double clockSlack(double seconds) const { return timeLeftSlackSeconds + timeLeftSlackShare * seconds; }
    // The longest the router's clock may say those seconds lasted.
    double stretchedSeconds(double seconds) const
    {
        return (seconds + timeLeftSlackSeconds) * (1.0 + timeLeftSlackShare);
    }
};

} // namespace varnel
