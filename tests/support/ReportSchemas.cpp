/*
 * Checks report files by running outside validators and turning each run into a text that is empty
 * on success. Both public functions go through runTool() and problemOf(); the JSON one first looks
 * for a Python interpreter that can import jsonschema. A tool that cannot run yields an error
 * text, so it is never mistaken for a valid report.
 */
#include "tests/support/ReportSchemas.h"

#include "tests/support/TempProgramDir.h"

#include <QProcess>
#include <QStringList>

namespace varnel::test {

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    // Validators may print to either channel; merged, their messages reach the caller in one text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // The second wait is skipped when the start failed; either failure ends in exit code -1 with
    // the reason as output.
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {-1, program + QStringLiteral(": ") + process.errorString()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Debian's python3-jsonschema installs for the system's python3, which may not be first on the path.
QString pythonWithJsonSchema()
{
    // The import itself is the test, since an interpreter may exist without the module. Empty when
    // neither one has it.
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        if (runTool(python, {QStringLiteral("-c"), QStringLiteral("import jsonschema")}).exitCode == 0)
            return python;
    }
    return {};
}

QString problemOf(const ToolRun& run)
{
    // A failed run that printed nothing still needs a text, because an empty one means valid.
    return run.exitCode == 0      ? QString()
           : run.output.isEmpty() ? QStringLiteral("the validator failed")
                                  : run.output;
}

} // namespace

QString junitSchemaProblem(const QString& path)
{
    const QString schema = sourceDir() + QStringLiteral("/tests/schemas/junit-10.xsd");
    return problemOf(runTool(QStringLiteral("xmllint"),
                             {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, path}));
}

QString jsonSchemaProblem(const QString& path)
{
    const QString python = pythonWithJsonSchema();
    if (python.isEmpty())
        return QStringLiteral("python3-jsonschema is missing: scripts/deps test installs it");
    const QString schema = sourceDir() + QStringLiteral("/docs/findings-report.schema.json");
    // The paths go in as arguments, sys.argv[1] and sys.argv[2], so they need no quoting inside
    // the script. A violation raises an exception, which gives a non-zero exit and a traceback as
    // the problem text.
    return problemOf(
        runTool(python, {QStringLiteral("-c"),
                         QStringLiteral("import json, sys, jsonschema\n"
                                        "schema = json.load(open(sys.argv[1]))\n"
                                        "jsonschema.Draft202012Validator.check_schema(schema)\n"
                                        "jsonschema.validate(json.load(open(sys.argv[2])), schema,\n"
                                        "    format_checker=jsonschema.FormatChecker())\n"),
                         schema, path}));
}

} // namespace varnel::test
