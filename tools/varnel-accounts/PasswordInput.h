#pragma once

#include "tools/varnel-accounts/SecretBytes.h"

#include <QByteArray>

namespace varnel {

// Reads the password: the first line of standard input, its line end removed; on a terminal it is asked
// for twice without echo. Throws Refusal when there is none, it is too long, or the two differ.
void readPassword(SecretBytes& password);

// A fresh random password that is easy to read off a terminal.
QByteArray randomPassword();

} // namespace varnel
