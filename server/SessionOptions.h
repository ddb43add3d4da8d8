#pragma once

#include "checks/CheckSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnel {

// What the command line asks for. The setting values are only the starting values of the settings.
struct SessionOptions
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
    QStringList reportPaths; // at most one JUnit (.xml) and one JSON
    QString logDir;
    std::optional<int> duration; // seconds
    QString scenarioPath;        // empty: none
    bool strict = false;         // warnings fail the run too
    CheckSettings checkSettings; // thresholds, and the checks that run
};

} // namespace varnel
