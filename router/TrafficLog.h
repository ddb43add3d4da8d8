#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>

#include <deque>

namespace varnel {

// One of the two logs the operator reads: an append-only sequence of text lines, every entry closed by
// the separator line. It keeps the newest MaxLines lines; older ones are dropped first.
class TrafficLog : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype MaxLines = 200000;

    explicit TrafficLog(QObject* parent = nullptr);

    // 71 hyphen-minus characters.
    static const QByteArray& separatorLine();

    // Appends text as lines (split at CR LF, lone CR or lone LF; empty text is one empty line), then the
    // separator line.
    void appendEntry(QByteArrayView text);

    qsizetype lineCount() const;
    QByteArray line(qsizetype index) const;
    QByteArrayList lines() const;
    QByteArray text() const; // every line followed by LF, for tests and tools

signals:
    // The lines just appended, in order (the separator included).
    void linesAppended(const QByteArrayList& lines);

private:
    std::deque<QByteArray> m_lines;
};

} // namespace varnel
