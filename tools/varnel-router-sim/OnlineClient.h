#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace varnel::routersim {

// One client the simulated router has admitted.
struct OnlineClient
{
    QByteArray mac; // upper case with '-' between the byte pairs
    QByteArray ip;
    QByteArray device;
    QByteArray userName;
    QByteArray download;
    QByteArray upload;
    qint64 quotaBytes = 0;  // 0: unlimited
    qint64 timeSeconds = 0; // 0: unlimited
    qint64 onlineMs = 0;
    qint64 bytesUsed = 0;
    qint64 byteRemainder = 0; // thousandths of a byte not yet counted

    // Remaining whole seconds; 0 when the time is unlimited.
    qint64 timeLeftSeconds() const { return timeSeconds == 0 ? 0 : timeSeconds - onlineMs / 1000; }
    bool quotaUsedUp() const { return quotaBytes > 0 && bytesUsed >= quotaBytes; }
    bool timeUsedUp() const { return timeSeconds > 0 && onlineMs / 1000 >= timeSeconds; }
};

} // namespace varnel::routersim
