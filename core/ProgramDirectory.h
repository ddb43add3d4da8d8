#pragma once

#include <QString>

namespace varnel {

// The program directory, ending in '/': the given folder when there is one, else the folder of the
// running executable. Needs a QCoreApplication for the latter.
QString programDirectory(const QString& chosenFolder = QString());

} // namespace varnel
