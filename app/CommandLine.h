#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace varnel {

// What the command line asks for. The setting values are only the starting values of the settings.
struct CommandLine
{
    QString dir;
    quint16 port = 80;
    QString listenAddress = QStringLiteral("0.0.0.0");
    std::optional<QByteArray> routerUrl;
    std::optional<QByteArray> redirPath;
    std::optional<QByteArray> loginPath;
    std::optional<qint32> interval;
    bool start = false;
    bool headless = false;
    QString reportPath;
    QString logDir;
    std::optional<int> duration; // seconds
};

// Parses the arguments; prints --help / --version or a usage error and exits the process for those.
// Needs no application object: called before it, these need no display. Qt's own options are left
// for the application object.
CommandLine parseCommandLine(const QStringList& arguments);

} // namespace varnel
