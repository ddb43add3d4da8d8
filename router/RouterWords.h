#pragma once

#include <QByteArrayView>

// The router interface's words, spelt once: its three entries, their parameters, the elements of the
// replies and the status texts. The simulator plays the other side and keeps its own copy.
namespace varnel::RouterWords {

// Entry paths, appended to the router URL.
inline constexpr QByteArrayView kAddUserPath = "/adduser";
inline constexpr QByteArrayView kDelUserPath = "/deluser";
inline constexpr QByteArrayView kListUsersPath = "/listusers";

// Query parameters, in the order they are sent; every query ends with kQueryEnd.
inline constexpr QByteArrayView kMacAddr = "macaddr";
inline constexpr QByteArrayView kIpAddr = "ipaddr";
inline constexpr QByteArrayView kDevice = "device";
inline constexpr QByteArrayView kUserName = "username";
inline constexpr QByteArrayView kDownload = "download";
inline constexpr QByteArrayView kUpload = "upload";
inline constexpr QByteArrayView kQuota = "quota";
inline constexpr QByteArrayView kRemainingSeconds = "remaingsec";
inline constexpr QByteArrayView kQueryEnd = "end=end";

// Reply elements. Names are compared with ASCII case folded, except kOnlineUser, which must match exactly.
inline constexpr QByteArrayView kStatus = "Status";
inline constexpr QByteArrayView kMessage = "Message";
inline constexpr QByteArrayView kBandwidth = "Bandwidth";
inline constexpr QByteArrayView kOnlineUser = "OnlineUser";
inline constexpr QByteArrayView kEntryUserName = "UserName";
inline constexpr QByteArrayView kEntryIp = "IP";
inline constexpr QByteArrayView kEntryBandwidth = "Bandwidth";
inline constexpr QByteArrayView kEntryTimeLeft = "TimeLeft";

// Status texts: each entry's success first, then its refusals. The flows compare the success texts
// with ASCII case folded.
inline constexpr QByteArrayView kLoggedIn = "Logged In";
inline constexpr QByteArrayView kLoggedOut = "Logged Out";
inline constexpr QByteArrayView kAddUserStatuses[] = {"Logged In",       "Already logged in", "Bad request",
                                                      "Quota exhausted", "Time exhausted",    "Router full"};
inline constexpr QByteArrayView kDelUserStatuses[] = {"Logged Out", "Not logged in", "Bad request"};

} // namespace varnel::RouterWords
