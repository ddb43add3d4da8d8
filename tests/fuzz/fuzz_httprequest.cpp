// The listener's intake of browser requests: request lines, headers, pipelined requests on one connection.
#include "tests/fuzz/FuzzCheck.h"

#include "platform/http/HttpRequestParser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>

using namespace varnel;

namespace {

using Parser = HttpRequestParser;

struct Request
{
    QByteArray method, path, params, version;
    bool keepAlive;
    bool bodyUnframed;
    friend bool operator==(const Request&, const Request&) = default;
};

struct Connection
{
    QList<Request> requests;
    Parser::Status last = Parser::Status::Incomplete;
    int errorStatus = 0;
    qsizetype consumed = 0;
    friend bool operator==(const Connection&, const Connection&) = default;
};

bool hasControl(QByteArrayView text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            return true;
    }
    return false;
}

bool hasLowerOrBlank(QByteArrayView text)
{
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || c == ' ')
            return true;
    }
    return false;
}

void checkRequest(const Request& r, QByteArrayView stream)
{
    FUZZ_CHECK(!hasLowerOrBlank(r.method) && !hasLowerOrBlank(r.version));
    FUZZ_CHECK(!r.version.isEmpty());
    FUZZ_CHECK(!r.path.contains('?') && !r.path.contains(' ') && !r.params.contains(' '));
    for (const QByteArray* text : {&r.method, &r.path, &r.params, &r.version})
        FUZZ_CHECK(!hasControl(*text));
    // Only the two versions that define the header can turn keep-alive on.
    if (r.keepAlive)
        FUZZ_CHECK(r.version == "HTTP/1.0" || r.version == "HTTP/1.1");
    const QByteArray target = r.params.isEmpty() ? r.path : r.path + '?' + r.params;
    FUZZ_CHECK(stream.contains(target));
}

// Feeds the stream as a connection does: append what arrived, parse, drop what was consumed, and after
// each request start the next one on the bytes left over.
Connection serve(QByteArrayView stream, std::uint32_t cut, bool inPieces)
{
    Connection result;
    Parser parser;
    QByteArray buffer;
    qsizetype pos = 0;
    while (pos < stream.size() || pos == 0) {
        qsizetype take = stream.size() - pos;
        if (inPieces) {
            cut = cut * 1103515245u + 12345u;
            take = std::min<qsizetype>(1 + (cut >> 16) % 29, take);
        }
        buffer.append(stream.sliced(pos, take));
        pos += take;
        for (;;) {
            qsizetype consumed = -1;
            const Parser::Status status = parser.parse(buffer, consumed);
            FUZZ_CHECK(consumed >= 0 && consumed <= buffer.size());
            buffer.remove(0, consumed);
            result.consumed += consumed;
            result.last = status;
            if (status == Parser::Status::Bad) {
                result.errorStatus = parser.errorStatus();
                FUZZ_CHECK(result.errorStatus == 400 || result.errorStatus == 414 ||
                           result.errorStatus == 431);
                qsizetype again = -1;
                FUZZ_CHECK(parser.parse(buffer, again) == Parser::Status::Bad && again == 0);
                return result;
            }
            if (status == Parser::Status::Incomplete) {
                // Every complete line is used up: what is left is part of one line, within the limit.
                FUZZ_CHECK(!buffer.contains('\n'));
                FUZZ_CHECK(buffer.size() <= Parser::kMaxLineLength + 1);
                break;
            }
            qsizetype again = -1;
            FUZZ_CHECK(parser.parse(buffer, again) == Parser::Status::Ok && again == 0);
            const Parser::Request& r = parser.request();
            result.requests.append({r.method, r.path, r.params, r.version, r.keepAlive, r.bodyUnframed});
            FUZZ_CHECK(parser.version() == r.version);
            const Parser::Request taken = parser.takeRequest();
            FUZZ_CHECK(taken.path == result.requests.last().path &&
                       taken.params == result.requests.last().params);
            parser.reset();
            FUZZ_CHECK(parser.errorStatus() == 0);
        }
        if (stream.isEmpty())
            break;
    }
    return result;
}

} // namespace

// Input: one byte choosing how the stream is cut into pieces, then the bytes a browser sends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView stream(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const Connection whole = serve(stream, 0, false);
    FUZZ_CHECK(whole.consumed <= stream.size());
    for (const Request& r : whole.requests)
        checkRequest(r, stream);
    // However the bytes arrive, the same requests come out.
    FUZZ_CHECK(serve(stream, data[0], true) == whole);
    return 0;
}
