#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace varnel {

// A failure the program reports as an "error": it carries the exact message text shown to the operator.
// Thrown inside our code and caught only at the listener hook, window and timer handlers, and start-up.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()) {}

    QString text() const { return QString::fromUtf8(what()); }
};

// "'%s' is not a valid integer value" with the offending text in place of %s.
Error invalidIntegerError(const QByteArray& text);

// The error box's text: a full stop is appended when the last character sorts after '.'.
QString withFullStop(const QString& text);

} // namespace varnel
