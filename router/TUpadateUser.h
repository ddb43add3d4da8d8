#pragma once

#include <QByteArray>
#include <QList>

namespace varnel {

// One client the router lists as online; a field whose element is missing stays empty.
struct TUpadateUser
{
    QByteArray UserName, IP, Bandwidth, TimeLeft;
};

using TArrUpdateUser = QList<TUpadateUser>;

} // namespace varnel
