#pragma once

#include <QByteArrayView>

namespace varnel {

// The Content-Type of a static document, chosen by its file name's extension (ASCII case ignored);
// "application/octet-stream" for anything unknown.
QByteArrayView contentTypeForFile(QByteArrayView fileName);

} // namespace varnel
