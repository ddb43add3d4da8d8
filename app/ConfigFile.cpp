/*
 * Rewrites each option line of a file as one "--name" or "--name=value" argument, stopping at the
 * first bad line; whether a name exists is left to the command-line parser.
 */
#include "app/ConfigFile.h"

#include <QFile>
#include <QRegularExpression>

namespace varnel {

// *error is written only on failure, so the caller passes an empty string and tests it afterwards.
QStringList configArguments(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("--config %1: %2").arg(path, file.errorString());
        return {};
    }
    static const QRegularExpression line(QStringLiteral("^([a-z][a-z-]*)(?:\\s*=\\s*|\\s+)?(.*)$"));
    QStringList arguments;
    int number = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        ++number;
        QString text = QString::fromLocal8Bit(raw);
        if (const qsizetype hash = text.indexOf(u'#'); hash >= 0)
            text.truncate(hash);
        // Also drops the carriage return of a CRLF file.
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        const QRegularExpressionMatch match = line.match(text);
        const QString name = match.captured(1);
        if (!match.hasMatch() || name == u"config" || name == u"help" || name == u"version") {
            *error = QStringLiteral("--config %1 line %2: not an option: %3")
                         .arg(path, QString::number(number), text);
            return {};
        }
        const QString value = match.captured(2);
        // Joined by "=", a value with blanks or a leading dash stays one argument: "dir /srv/my
        // files" becomes "--dir=/srv/my files".
        arguments.append(value.isEmpty() ? QStringLiteral("--") + name
                                         : QStringLiteral("--%1=%2").arg(name, value));
    }
    return arguments;
}

} // namespace varnel
