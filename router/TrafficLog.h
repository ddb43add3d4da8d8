#pragma once

#include "router/LogLineStore.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>

namespace varnel {

// One of the two logs the operator reads: an append-only sequence of text lines, every entry closed by
// the separator line. It keeps the newest kMaxLines lines holding at most kMaxBytes of text; older ones
// are dropped first, so no peer can grow it without bound, however long its lines.
class TrafficLog : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaxLines = 200000;
    static constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;

    explicit TrafficLog(QObject* parent = nullptr);

    // 71 hyphen-minus characters.
    static const QByteArray& separatorLine();

    // Appends text as lines (split at CR LF, lone CR or lone LF; empty text is one empty line), then the
    // separator line.
    void appendEntry(QByteArrayView text);

    qsizetype lineCount() const;
    qsizetype byteCount() const { return m_bytes; }
    QByteArray line(qsizetype index) const;

    // Every line ever appended has a number, counted from 0 and never reused: a view can hold numbers
    // instead of copies. The kept lines are those numbered firstLineNumber() to endLineNumber() - 1.
    qint64 firstLineNumber() const { return m_dropped; }
    qint64 endLineNumber() const { return m_dropped + qint64(m_lines.size()); }
    bool hasLineNumber(qint64 number) const
    {
        return number >= firstLineNumber() && number < endLineNumber();
    }
    // The line of that number; valid until the next append.
    QByteArrayView lineByNumber(qint64 number) const { return m_lines.at(qsizetype(number - m_dropped)); }
    QByteArrayList lines() const;
    QByteArray text() const; // every line followed by LF, for tests and tools

signals:
    // The lines numbered firstNumber to endNumber - 1 were just appended (the separator included); each
    // is in the log until the next append.
    void linesAppended(qint64 firstNumber, qint64 endNumber);

private:
    void dropOldest();

    LogLineStore m_lines;
    qsizetype m_bytes = 0;
    qint64 m_dropped = 0;
};

} // namespace varnel
