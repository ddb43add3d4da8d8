#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

namespace varnel::test {

// What one of the built programs did when run to its end.
struct ProgramRun
{
    int exitCode = -1; // -1 when it did not start, crashed or had to be killed
    QByteArray out;
    QByteArray err;
};

// Runs <program> from the build's bin folder with args, input on its standard input, and env;
// kills it after a minute.
ProgramRun runProgram(const QString& program, const QStringList& args, const QByteArray& input = {},
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

} // namespace varnel::test
