// The HTTP client's reading of a reply: status line, headers, a body by length, chunks or close.
#include "tests/fuzz/FuzzCheck.h"

#include "platform/Text8.h"
#include "platform/http/HttpReplyParser.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

using namespace varnel;

namespace {

using Status = HttpReplyParser::Status;

struct Outcome
{
    Status status;
    bool headerComplete;
    int statusCode;
    QByteArray body;
    bool bodyCut;
    QByteArray contentLength;
    QByteArray transferEncoding;
    bool hasConnection;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome outcomeOf(const HttpReplyParser& parser)
{
    return {parser.status(),
            parser.headerComplete(),
            parser.statusCode(),
            parser.body(),
            parser.bodyCut(),
            parser.header("content-length"),
            parser.header("TRANSFER-ENCODING"),
            parser.hasHeader("Connection")};
}

bool isTrimmed(QByteArrayView value)
{
    return trim8(value) == value;
}

void checkOutcome(const HttpReplyParser& parser, QByteArrayView reply, qsizetype maxBody)
{
    const QByteArray& body = parser.body();
    FUZZ_CHECK(body.size() <= reply.size());
    FUZZ_CHECK(body.size() <= maxBody);
    FUZZ_CHECK(parser.statusCode() >= 0 && parser.statusCode() <= 999);
    if (parser.bodyCut())
        FUZZ_CHECK(body.size() == maxBody && parser.status() == Status::Ok);
    if (!parser.headerComplete())
        FUZZ_CHECK(body.isEmpty() && parser.status() != Status::Ok);
    for (const QByteArrayView name : {"Content-Length", "Transfer-Encoding", "Connection", "Content-Type"})
        FUZZ_CHECK(isTrimmed(parser.header(name)));
    // A complete body framed by its length has exactly that length.
    const auto length = parseInt64(parser.header("Content-Length"));
    if (parser.status() == Status::Ok && length && !parser.hasHeader("Transfer-Encoding") &&
        !parser.bodyCut())
        FUZZ_CHECK(body.size() == *length);
}

} // namespace

// Input: one byte choosing the body bound, one byte choosing how the reply is cut into pieces, the reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype maxBody = data[0] < 128 ? HttpReplyParser::kDefaultMaxBodyBytes : data[0] - 128;
    std::uint32_t cut = data[1];
    const QByteArrayView reply(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    HttpReplyParser whole(maxBody);
    whole.feed(reply);
    checkOutcome(whole, reply, maxBody);

    // However the bytes arrive, the reading is the same.
    HttpReplyParser pieces(maxBody);
    for (qsizetype pos = 0; pos < reply.size();) {
        cut = cut * 1103515245u + 12345u;
        const qsizetype take = std::min<qsizetype>(1 + (cut >> 16) % 23, reply.size() - pos);
        const Status status = pieces.feed(reply.sliced(pos, take));
        FUZZ_CHECK(status == pieces.status());
        pos += take;
    }
    if (reply.isEmpty())
        pieces.feed({});
    FUZZ_CHECK(outcomeOf(pieces) == outcomeOf(whole));

    // A finished reading takes nothing more.
    const Outcome before = outcomeOf(whole);
    if (before.status != Status::Incomplete) {
        FUZZ_CHECK(whole.feed("HTTP/1.1 200 OK\r\n\r\nmore") == before.status);
        FUZZ_CHECK(whole.finish() == before.status);
        FUZZ_CHECK(outcomeOf(whole) == before);
    } else {
        // The peer closing completes only a body that runs until the close.
        const bool byLength = whole.hasHeader("Content-Length") && !whole.hasHeader("Transfer-Encoding");
        const Status finished = whole.finish();
        if (finished == Status::Ok) {
            FUZZ_CHECK(whole.headerComplete());
            FUZZ_CHECK(whole.body() == before.body);
        }
        if (!whole.headerComplete() || byLength)
            FUZZ_CHECK(finished == Status::Incomplete);
        checkOutcome(whole, reply, maxBody);
    }
    return 0;
}
