#include "core/ProgramDirectory.h"

#include <QCoreApplication>
#include <QDir>

namespace varnel {

QString programDirectory(const QString& chosenFolder)
{
    const QString folder =
        chosenFolder.isEmpty() ? QCoreApplication::applicationDirPath() : QDir(chosenFolder).absolutePath();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace varnel
