#pragma once

#include <QByteArray>
#include <QString>

namespace varnel::test {

// A file's bytes, or "<missing>" when it cannot be read, so a file that is gone compares unequal to any
// content.
QByteArray fileBytes(const QString& path);

// The permission bits of a file (0 when it does not exist).
unsigned fileMode(const QString& path);

} // namespace varnel::test
