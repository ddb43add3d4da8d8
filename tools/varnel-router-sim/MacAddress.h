#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace varnel::routersim {

// Six pairs of hex digits separated by ':' or '-', in either letter case, as upper case with '-'
// ("0a:1b:2c:3d:4e:5f" -> "0A-1B-2C-3D-4E-5F"); nothing when the text is no such MAC.
std::optional<QByteArray> normaliseMac(QByteArrayView text);

// A dotted-quad IPv4 address or an IPv6 address.
bool isIpAddress(QByteArrayView text);

} // namespace varnel::routersim
