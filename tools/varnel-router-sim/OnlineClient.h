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
    // What its download and upload rates allow together (read as bytes); -1: they bound nothing.
    qint64 maxBytesPerSecond = -1;
    qint64 onlineMs = 0;
    qint64 bytesUsed = 0;
    qint64 byteRemainder = 0; // thousandths of a byte not yet counted

    // Remaining whole seconds; 0 when the time is unlimited.
    qint64 timeLeftSeconds() const { return timeSeconds == 0 ? 0 : timeSeconds - onlineMs / 1000; }
    bool quotaUsedUp() const { return quotaBytes > 0 && bytesUsed >= quotaBytes; }
    bool timeUsedUp() const { return timeSeconds > 0 && onlineMs / 1000 >= timeSeconds; }
};

} // namespace varnel::routersim
