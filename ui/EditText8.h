#pragma once

#include <QByteArray>
#include <QString>

namespace varnel {

// The 8-bit text of what the operator typed into an edit: Windows-1252 when every character has a byte
// there, otherwise UTF-8 (which the window decodes back as UTF-8 for display).
QByteArray eightBitFromEdit(const QString& text);

} // namespace varnel
