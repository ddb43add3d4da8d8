#pragma once

#include "tools/varnel-router-sim/SimFaults.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <variant>

namespace varnel::routersim {

// The simulator's command line: varnel-router-sim [--listen ADDR:PORT] [--rate B] [--tick-ms N]
// [--fault NAME[=VALUE]]...
struct SimOptions
{
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 9001;
    qint64 bytesPerSecond = 10000;
    int tickMs = 1000;
    SimFaults faults;

    // Exits the process for --help and --version; a bad option gives its message.
    static std::variant<SimOptions, QString> parse(const QStringList& arguments);
    // ADDR:PORT, or [ADDR]:PORT for IPv6.
    static bool parseListen(const QString& text, QHostAddress& address, quint16& port);
};

} // namespace varnel::routersim
