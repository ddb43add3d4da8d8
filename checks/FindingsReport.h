#pragma once

#include <QByteArray>
#include <QString>

namespace varnel {

class RouterChecks;

// The checks' findings for a CI system: JUnit XML (one test case per check and call; a fault is a
// failure, a warning a passing case with its evidence in system-out) or JSON.
class FindingsReport
{
public:
    static QByteArray junitXml(const RouterChecks& checks);
    static QByteArray json(const RouterChecks& checks);
    // JUnit XML when the name ends in ".xml" (any case), JSON otherwise; written whole or not at all.
    // Returns an error text, empty on success.
    static QString write(const RouterChecks& checks, const QString& path);
};

} // namespace varnel
