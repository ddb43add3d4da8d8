/*
 * Provides a temporary program directory that tests fill with files of their own or with the
 * shipped www folder. File writes go through writeFile(), which makes missing folders and aborts
 * the test program if a file cannot be opened.
 */
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace varnel::test {

TempProgramDir::TempProgramDir()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("www"));
}

QString TempProgramDir::path() const
{
    // The slash is part of the path, so callers append file names directly.
    return m_dir.path() + QLatin1Char('/');
}

QString TempProgramDir::wwwPath() const
{
    return path() + QStringLiteral("www");
}

void TempProgramDir::writeFile(const QString& relativePath, const QByteArray& bytes) const
{
    const QString full = path() + relativePath;
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(full));
    file.write(bytes);
}

void TempProgramDir::copyShippedWww() const
{
    const QString from = sourceDir() + QStringLiteral("/www");
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(file));
        // The part after the source folder keeps its leading slash: with /src/www as source,
        // /src/www/css/a.css is written to www/css/a.css.
        writeFile(QStringLiteral("www") + file.mid(from.size()), source.readAll());
    }
}

QString binDir()
{
    // The build has to define this macro as a string literal, and VARNEL_SOURCE_DIR below as well.
    return QStringLiteral(VARNEL_BIN_DIR);
}

QString sourceDir()
{
    return QStringLiteral(VARNEL_SOURCE_DIR);
}

} // namespace varnel::test
