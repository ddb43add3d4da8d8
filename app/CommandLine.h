#pragma once

#include "server/SessionOptions.h"

#include <QStringList>

namespace varnel {

// Parses the arguments; prints --help / --version or a usage error and exits the process for those.
// Needs no application object: called before it, these need no display. Qt's own options are left
// for the application object.
SessionOptions parseCommandLine(const QStringList& arguments);

} // namespace varnel
