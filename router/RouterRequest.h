#pragma once

#include <QByteArray>
#include <QHash>

namespace varnel {

// A router call's URL read back: which entry it asked and with which (decoded) parameters.
struct RouterRequest
{
    enum class Kind
    {
        AddUser,
        DelUser,
        ListUsers,
        Other,
    };

    Kind kind = Kind::Other;
    QHash<QByteArray, QByteArray> params;

    static RouterRequest parse(QByteArrayView url);
    static QByteArray kindName(Kind kind);
    QByteArray param(const char* name) const { return params.value(QByteArray(name)); }
};

} // namespace varnel
