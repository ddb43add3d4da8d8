/*
 * Lets tests compare a file's content and permission bits, with fixed results in place of errors.
 */
#include "tests/support/FileProbe.h"

#include <QFile>

#include <sys/stat.h>

namespace varnel::test {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return file.readAll();
}

unsigned fileMode(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type but keeps set-id and sticky bits.
    return info.st_mode & 07777;
}

} // namespace varnel::test
