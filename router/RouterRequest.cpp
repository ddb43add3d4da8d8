#include "router/RouterRequest.h"

#include "platform/Text8.h"

namespace varnel {

namespace {

QByteArray percentDecode(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
            hexDigitValue(text[i + 2]) >= 0) {
            out += char(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

RouterRequest RouterRequest::parse(QByteArrayView url)
{
    RouterRequest call;
    const qsizetype question = url.indexOf('?');
    const QByteArrayView path = question < 0 ? url : url.first(question);
    if (path.endsWith("/adduser"))
        call.kind = Kind::AddUser;
    else if (path.endsWith("/deluser"))
        call.kind = Kind::DelUser;
    else if (path.endsWith("/listusers"))
        call.kind = Kind::ListUsers;
    if (question < 0)
        return call;
    const QByteArrayView query = url.sliced(question + 1);
    qsizetype start = 0;
    while (start <= query.size()) {
        qsizetype end = query.indexOf('&', start);
        if (end < 0)
            end = query.size();
        const QByteArrayView pair = query.sliced(start, end - start);
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            call.params.insert(pair.first(equals).toByteArray(), percentDecode(pair.sliced(equals + 1)));
        start = end + 1;
    }
    return call;
}

QByteArray RouterRequest::kindName(Kind kind)
{
    switch (kind) {
    case Kind::AddUser:
        return QByteArrayLiteral("adduser");
    case Kind::DelUser:
        return QByteArrayLiteral("deluser");
    case Kind::ListUsers:
        return QByteArrayLiteral("listusers");
    case Kind::Other:
        break;
    }
    return QByteArrayLiteral("other");
}

} // namespace varnel
