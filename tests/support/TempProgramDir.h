#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace varnel::test {

// A throw-away program directory with a www folder; removed with the object.
class TempProgramDir
{
public:
    TempProgramDir();

    bool isValid() const { return m_dir.isValid(); }
    // Ends with '/', like the program directory.
    QString path() const;
    QString wwwPath() const;
    // Writes bytes to a file below the program directory (folders are made as needed).
    void writeFile(const QString& relativePath, const QByteArray& bytes) const;
    // Copies the shipped www folder of the source tree into this program directory.
    void copyShippedWww() const;

private:
    QTemporaryDir m_dir;
};

// Where the build puts executables, and the source tree.
QString binDir();
QString sourceDir();

} // namespace varnel::test
