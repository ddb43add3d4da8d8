#pragma once

#include <QString>

namespace varnel {

// A refusal of the accounts tool: the message goes to standard error and the exit status is 2.
struct Refusal
{
    QString message;
};

} // namespace varnel
