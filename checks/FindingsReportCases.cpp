/*
 * Builds the fixed list of "check.call" names by pairing the rows of the check table with the
 * entries each check can judge, once per process.
 */
#include "checks/FindingsReportCases.h"

#include "checks/CheckTable.h"
#include "router/RouterRequest.h"

namespace varnel {

namespace {

using Kind = RouterRequest::Kind;

// The entries each check judges a reply of.
QList<Kind> entriesOf(Check check)
{
    // Has to agree with where the checks add results: formatChecks, for one, gives no Integers
    // result for AddUser and no StatusText for ListUsers. An entry too many here would be reported
    // as skipped in every run.
    switch (check) {
    case Check::ReplyReceived:
    case Check::HttpStatus:
    case Check::ReplyTime:
    case Check::Redirects:
    case Check::WellFormed:
    case Check::Elements:
        return {Kind::AddUser, Kind::DelUser, Kind::ListUsers};
    case Check::Integers:
        return {Kind::DelUser, Kind::ListUsers};
    case Check::StatusText:
        return {Kind::AddUser, Kind::DelUser};
    case Check::LogoutBandwidth:
        return {Kind::DelUser};
    case Check::AdmittedListed:
    case Check::LogoutUnlisted:
    case Check::UnknownClient:
    case Check::TimeLimit:
    case Check::TimeLeft:
    case Check::Bandwidth:
        break;
    }
    return {Kind::ListUsers};
}

// Table order first, then entry order, which becomes the report's order.
QByteArrayList allCases()
{
    QByteArrayList cases;
    for (const CheckSpec& spec : kCheckTable) {
        for (const Kind kind : entriesOf(spec.check))
            cases.append(spec.name.toByteArray() + '.' + RouterRequest::kindName(kind));
    }
    return cases;
}

} // namespace

const QByteArrayList& findingsReportCases()
{
    // Built on the first call, so the returned reference stays valid afterwards.
    static const QByteArrayList cases = allCases();
    return cases;
}

} // namespace varnel
