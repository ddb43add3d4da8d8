#pragma once

#include "tools/varnel-router-sim/HttpRequestReader.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace varnel::routersim {

class RouterSimHandler;
struct SimReply;

// One accepted connection: reads one request, answers it and closes. Deletes itself when done.
class SimConnection : public QObject
{
    Q_OBJECT

public:
    // A peer that sends nothing, or does not take its answer, is cut off after this.
    static constexpr int kIdleLimitMs = 10000;
    // How long input that follows the request is read and dropped before the close.
    static constexpr int kLingerMs = 1000;

    using LogSink = std::function<void(const QByteArray& line)>;

    SimConnection(QTcpSocket* socket, RouterSimHandler& handler, LogSink log, QObject* parent);

signals:
    void finished();

private:
    void readAvailable();
    void answer(const SimReply& reply, const QByteArray& requestText);
    void send(const SimReply& reply);
    void close();
    void finish();

    QTcpSocket* m_socket;
    RouterSimHandler& m_handler;
    LogSink m_log;
    HttpRequestReader m_reader;
    QTimer m_idle;
    QTimer m_linger;
    bool m_answered = false;
    bool m_finished = false;
};

} // namespace varnel::routersim
