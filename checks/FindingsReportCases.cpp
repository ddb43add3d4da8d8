#include "checks/FindingsReportCases.h"

namespace varnel {

namespace {

QByteArrayList allCases()
{
    const QByteArrayList entries = {"adduser", "deluser", "listusers"};
    QByteArrayList cases;
    // Transport and format: every entry.
    for (const char* check :
         {"reply-received", "http-status", "reply-time", "redirects", "well-formed", "elements"}) {
        for (const QByteArray& entry : entries)
            cases.append(check + QByteArray(".") + entry);
    }
    cases += {"integers.deluser", "integers.listusers", "status-text.adduser", "status-text.deluser",
              "logout-bandwidth.deluser"};
    // What a list says against what the router said before.
    for (const char* check :
         {"admitted-listed", "logout-unlisted", "unknown-client", "time-limit", "time-left", "bandwidth"})
        cases.append(check + QByteArray(".listusers"));
    return cases;
}

} // namespace

const QByteArrayList& findingsReportCases()
{
    static const QByteArrayList cases = allCases();
    return cases;
}

} // namespace varnel
