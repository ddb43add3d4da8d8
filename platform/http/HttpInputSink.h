#pragma once

#include "platform/http/HttpRequestParser.h"

#include <QByteArray>

namespace varnel {

// What the input side of a connection (HttpConnectionInput) asks of the connection it reads for.
class HttpInputSink
{
public:
    enum class Mode
    {
        Parse,   // requests are answered now
        Buffer,  // the connection is busy (a hook, queued output): input only waits
        Discard, // the connection closes after its answer: input is drained and dropped
    };

    virtual Mode inputMode() const = 0;
    // Whether to go on reading: the socket is open and its peer has not ended its side.
    virtual bool inputOpen() const = 0;
    virtual bool inHook() const = 0;
    virtual bool memoryShort() const = 0;
    // True when the turn has run out; the connection has then asked for a further one.
    virtual bool yieldTurn() = 0;
    // The input's buffers have changed size.
    virtual void account() = 0;
    virtual void onRequest(HttpRequestParser::Request request) = 0;
    virtual void onBadRequest(const QByteArray& version, int status) = 0;
    virtual void onPeerClosed() = 0;
    // The input cannot go on (a read failed or a bound was passed): close without an answer.
    virtual void onInputFailed() = 0;
    // The input has been worked through for now; headUnfinished tells whether part of a request waits.
    virtual void onInputSettled(bool headUnfinished) = 0;

protected:
    ~HttpInputSink() = default;
};

} // namespace varnel
