/*
 * Runs the real varnel-testserver program as a child process and judges it by its exit code,
 * standard output and standard error. Help and version requests must succeed and bad options must
 * fail with code 2, both without a display. Options read from a --config file go through the same
 * checks, and a start-up failure has to be reported with or without a window. Most tests are
 * tables of arguments with a piece of the expected text.
 */
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempProgramDir.h"

#include <QProcess>
#include <QTest>

using namespace varnel;

namespace {

using Run = test::ProgramRun;

// The test server with no display at all: neither a platform plugin choice nor an X or Wayland display.
Run runWithoutDisplay(const QStringList& args)
{
    // Works on a copy of the environment, so the test process keeps its own variables and
    // everything else still reaches the child. With these three names gone, a program that tried
    // to open a window would have no display to use.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    return test::runProgram(QStringLiteral("varnel-testserver"), args, {}, env);
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void printsAndExitsWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");

        // The expected text only has to occur somewhere in the output, so the rest of the help can
        // change without breaking these cases.
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")}
                                << QByteArray("Usage: varnel-testserver [options]");
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << QByteArray("--router-url <URL>");
        QTest::newRow("--help-all") << QStringList{QStringLiteral("--help-all")}
                                    << QByteArray("Usage: varnel-testserver [options]");
        // A help request counts wherever it stands after valid options. A bad option before it
        // still wins, as the last case of the bad option table shows.
        QTest::newRow("--help after other options")
            << QStringList{QStringLiteral("--port"), QStringLiteral("8080"), QStringLiteral("--help")}
            << QByteArray("--start");
        // Qt's own options are the application object's, and do not count as bad ones.
        QTest::newRow("Qt option before --help")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--help")}
            << QByteArray("Usage: varnel-testserver [options]");
        // VARNEL_VERSION is a string macro, joined with its neighbours at compile time, so the
        // test follows the version it is built with.
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")}
                                   << QByteArray("varnel-testserver " VARNEL_VERSION "\n");
    }

    void printsAndExitsWithoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        const Run run = runWithoutDisplay(args);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(out), run.out.constData());
        // An empty error stream also rules out warnings, such as Qt complaining about a platform
        // it cannot load.
        QVERIFY2(run.err.isEmpty(), run.err.constData());
    }

    void badOptionExitsTwoWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");

        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--bogus")} << QByteArray("Unknown option 'bogus'");
        // The option is the last argument, so nothing is left to serve as its value.
        QTest::newRow("missing value")
            << QStringList{QStringLiteral("--port")} << QByteArray("Missing value after '--port'");
        QTest::newRow("port 0") << QStringList{QStringLiteral("--port"), QStringLiteral("0")}
                                << QByteArray("--port takes a port number from 1 to 65535");
        // Uses the --port=VALUE form, so both ways of giving a value are covered, each just
        // outside one end of the range.
        QTest::newRow("port too big") << QStringList{QStringLiteral("--port=65536")}
                                      << QByteArray("--port takes a port number from 1 to 65535");
        // The value starts with a digit, so a parser that stops at the first bad character would
        // take it as 5. The whole text has to be a number.
        QTest::newRow("interval not a number")
            << QStringList{QStringLiteral("--interval"), QStringLiteral("5s")}
            << QByteArray("--interval takes a whole number of seconds");
        QTest::newRow("positional argument")
            << QStringList{QStringLiteral("extra")} << QByteArray("unexpected argument 'extra'");
        const QByteArray interval = "--interval takes a whole number of seconds from 1 to 1000";
        // 0 and 1001 are the nearest values outside the range. These are proper numbers, so the
        // message is compared up to and including its limits.
        for (const char* value : {"0", "-5", "1001"})
            QTest::addRow("interval %s", value)
                << QStringList{QStringLiteral("--interval"), QString::fromLatin1(value)} << interval;
        const QByteArray url = "--router-url takes http://HOST[:PORT][/PATH] with a port from 1 to 65535";
        // One broken part per address: another scheme, no host, port 0, port 65536, no scheme, and
        // a user name before the host.
        for (const char* value : {"ftp://127.0.0.1", "http://", "http://127.0.0.1:0",
                                  "http://127.0.0.1:65536", "127.0.0.1:9001", "http://user@127.0.0.1"})
            QTest::addRow("router url %s", value)
                << QStringList{QStringLiteral("--router-url"), QString::fromLatin1(value)} << url;
        QTest::newRow("report folder missing")
            << QStringList{QStringLiteral("--report"), QStringLiteral("/nonexistent-folder/r.json")}
            << QByteArray("The report's folder \"/nonexistent-folder\" does not exist");
        QTest::newRow("report of no format")
            << QStringList{QStringLiteral("--report"), QStringLiteral("r.txt")}
            << QByteArray("The report \"r.txt\" must end in .xml (JUnit) or .json");
        // Two reports are allowed, but only of different formats, so the second .json file is
        // refused.
        QTest::newRow("two JSON reports")
            << QStringList{QStringLiteral("--report"), QStringLiteral("a.json"), QStringLiteral("--report"),
                           QStringLiteral("b.json")}
            << QByteArray("--report is given at most twice: once a .xml file, once a .json file");
        // The first name in the list is valid. The message must name the misspelt one alone, which
        // shows that the list is split and checked name by name.
        QTest::newRow("unknown check")
            << QStringList{QStringLiteral("--checks"), QStringLiteral("time-left,time-lfet")}
            << QByteArray("--checks: no check is called \"time-lfet\"");
        QTest::newRow("reply time 0") << QStringList{QStringLiteral("--reply-time-ms"), QStringLiteral("0")}
                                      << QByteArray("--reply-time-ms takes a whole number of milliseconds");
        QTest::newRow("negative share")
            << QStringList{QStringLiteral("--time-left-share"), QStringLiteral("-1")}
            << QByteArray("--time-left-share takes a percentage from 0 to 1000");
        QTest::newRow("grace not a number")
            << QStringList{QStringLiteral("--time-limit-grace"), QStringLiteral("soon")}
            << QByteArray("--time-limit-grace takes a number of seconds from 0 to 86400");
        // Stops after the colon, leaving the system's own reason for the failure out of the
        // comparison.
        QTest::newRow("config missing")
            << QStringList{QStringLiteral("--config"), QStringLiteral("/nonexistent-folder/run.conf")}
            << QByteArray("--config /nonexistent-folder/run.conf: ");
        QTest::newRow("bad option before --help")
            << QStringList{QStringLiteral("--bogus"), QStringLiteral("--help")}
            << QByteArray("Unknown option 'bogus'");
    }

    void badOptionExitsTwoWithoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        const Run run = runWithoutDisplay(args);
        // Code 2 tells a usage error from success. The message and the hint go to standard error,
        // and standard output stays empty, so a script reading it gets no stray text.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
        QVERIFY(run.err.contains("Try 'varnel-testserver --help'."));
        QVERIFY(run.out.isEmpty());
    }

    // A --config file's options are options like the command line's: checked the same way, and its
    // lines name options only.
    void configFileOptionsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("message");
        // Lines starting with # are skipped, and an option is written without its dashes:
        // "interval 0" is checked like --interval 0 and gets the same message.
        QTest::newRow("bad value") << QByteArray("# CI\ninterval 0\n")
                                   << QByteArray("--interval takes a whole number of seconds from 1 to 1000");
        QTest::newRow("unknown option")
            << QByteArray("headless\nbogus 1\n") << QByteArray("Unknown option 'bogus'");
        // With the dashes the line is not taken as an option at all, and the error gives its line
        // number and text.
        QTest::newRow("not an option")
            << QByteArray("--interval 5\n") << QByteArray("line 1: not an option: --interval 5");
        QTest::newRow("config in config") << QByteArray("\n\nconfig other.conf\n")
                                          << QByteArray("line 3: not an option: config other.conf");
    }
    void configFileOptionsAreChecked()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, message);
        // Has to stay alive until the program has finished, since the program reads run.conf from
        // it. The path is joined without a separator, so dir.path() must end in a slash.
        test::TempProgramDir dir;
        dir.writeFile(QStringLiteral("run.conf"), config);
        const Run run =
            runWithoutDisplay({QStringLiteral("--config"), dir.path() + QStringLiteral("run.conf")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), run.err.constData());
    }

    // A failed start-up step is an error line of the program's own on both paths; without a window the
    // run stops there.
    void startUpErrorIsAnErrorLine_data()
    {
        QTest::addColumn<bool>("headless");
        QTest::newRow("window") << false;
        QTest::newRow("headless") << true;
    }
    void startUpErrorIsAnErrorLine()
    {
        QFETCH(bool, headless);
        test::TempProgramDir dir; // www/ without its templates
        // Every option here is valid, so the run gets past the option checks and fails only at the
        // missing template. The free port and the refusing router address keep the test apart from
        // real services.
        QStringList args = {QStringLiteral("--dir"),        dir.path(),
                            QStringLiteral("--port"),       QString::number(test::freeLoopbackPort()),
                            QStringLiteral("--address"),    QStringLiteral("127.0.0.1"),
                            QStringLiteral("--router-url"), QString::fromLatin1(test::refusedUrl()),
                            QStringLiteral("--interval"),   QStringLiteral("1"),
                            QStringLiteral("--duration"),   QStringLiteral("1")};
        if (headless)
            args.append(QStringLiteral("--headless"));
        // The window path needs some Qt platform; the offscreen one lets it run on a machine
        // without a display.
        QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
        offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Run run = headless ? runWithoutDisplay(args)
                                 : test::runProgram(QStringLiteral("varnel-testserver"), args, {}, offscreen);
        // The whole line is compared: the program's name, the path in the local 8-bit encoding and
        // the system's reason, closed with a full stop.
        const QByteArray expected = "varnel-testserver: Cannot open file \"" +
                                    (dir.path() + QStringLiteral("www/hslogin.html")).toLocal8Bit() +
                                    "\". No such file or directory.\n";
        QVERIFY2(run.err.contains(expected), run.err.constData());
        // Only the headless run ends because of the error, so only there does the exit code say
        // anything about it.
        if (headless)
            QCOMPARE(run.exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
