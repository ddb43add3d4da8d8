#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstddef>

namespace varnel {

// Every check the router checks run, in the order they speak on a call.
enum class Check
{
    // how the call went on the wire
    ReplyReceived,
    HttpStatus,
    ReplyTime,
    Redirects,
    // what the reply says, read as a strict client would
    WellFormed,
    Elements,
    Integers,
    StatusText,
    // what the router said across calls
    AdmittedListed,
    LogoutUnlisted,
    UnknownClient,
    TimeLimit,
    TimeLeft,
    Bandwidth,
    LogoutBandwidth,
};

// The figure of CheckSettings that a check allows for before it calls something wrong.
enum class Allowance
{
    None,
    SlowReply,      // slowReplyMs
    ClockSlack,     // timeLeftSlackSeconds + timeLeftSlackShare of the time that passed
    TimeLimitGrace, // timeLimitGraceSeconds
    RatesAndClock,  // the account's rates over the clock slack, plus bandwidthSlackBytes
};

struct CheckSpec
{
    Check check;
    QByteArrayView name; // in findings and reports
    Allowance allowance;
};

// The checks' one table: each check's name and the allowance it applies.
inline constexpr std::array<CheckSpec, 15> kCheckTable = {{
    {Check::ReplyReceived, "reply-received", Allowance::None},
    {Check::HttpStatus, "http-status", Allowance::None},
    {Check::ReplyTime, "reply-time", Allowance::SlowReply},
    {Check::Redirects, "redirects", Allowance::None},
    {Check::WellFormed, "well-formed", Allowance::None},
    {Check::Elements, "elements", Allowance::None},
    {Check::Integers, "integers", Allowance::None},
    {Check::StatusText, "status-text", Allowance::None},
    {Check::AdmittedListed, "admitted-listed", Allowance::None},
    {Check::LogoutUnlisted, "logout-unlisted", Allowance::None},
    {Check::UnknownClient, "unknown-client", Allowance::None},
    {Check::TimeLimit, "time-limit", Allowance::TimeLimitGrace},
    {Check::TimeLeft, "time-left", Allowance::ClockSlack},
    {Check::Bandwidth, "bandwidth", Allowance::None},
    {Check::LogoutBandwidth, "logout-bandwidth", Allowance::RatesAndClock},
}};

constexpr bool rowsInOrder()
{
    for (std::size_t i = 0; i < kCheckTable.size(); ++i) {
        if (static_cast<std::size_t>(kCheckTable[i].check) != i)
            return false;
    }
    return true;
}
static_assert(rowsInOrder(), "kCheckTable rows follow the order of Check");

constexpr const CheckSpec& checkSpec(Check check)
{
    return kCheckTable[static_cast<std::size_t>(check)];
}

inline QByteArray checkName(Check check)
{
    return checkSpec(check).name.toByteArray();
}

} // namespace varnel
