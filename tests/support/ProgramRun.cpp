/*
 * Runs a built program to its end and returns its exit code and both output channels; failing to
 * start or to finish in time gives the default result, without output.
 */
#include "tests/support/ProgramRun.h"

#include "tests/support/TempProgramDir.h"

#include <QProcess>

namespace varnel::test {

ProgramRun runProgram(const QString& program, const QStringList& args, const QByteArray& input,
                      const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(binDir() + QLatin1Char('/') + program, args);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // A program that reads its input to end of file would wait forever without this.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    ProgramRun run;
    // The exit code means something only after a normal exit, so a crash becomes -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace varnel::test
