#pragma once

#include <QString>
#include <QStringList>

namespace varnel {

// The options of a --config file as command-line arguments: one option a line, "NAME" or "NAME VALUE"
// (or "NAME=VALUE"), the long option names without their dashes; blank lines and text after '#' are
// ignored. A file that cannot be read, a line that names no option or a --config inside sets *error.
QStringList configArguments(const QString& path, QString* error);

} // namespace varnel
