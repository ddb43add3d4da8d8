/*
 * Starts varnel-testserver the way a new user would and checks which folder it works in, what it
 * copies there and what it says when something is missing. One test runs the built program through
 * runBriefly with --dir. The others build an InstalledCopy, a temporary tree with the executable,
 * the shipped pages and an empty home, and start it with HOME and XDG_DATA_HOME under the test's
 * control, so that the tester's own data folder stays out of it. The runs are limited by
 * --duration and use the router address from refusedUrl, since only pages, messages and files on
 * disk matter here.
 */
#include "tests/support/FileProbe.h"
#include "tests/support/HttpProbe.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempProgramDir.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace varnel;
using namespace varnel::test;

namespace {

using Run = ProgramRun;

// One second of the test server with the shipped pages in dir, portal on a free loopback port.
Run runBriefly(const QString& programDir, bool headless,
               QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    QStringList args{QStringLiteral("--port"),       QString::number(freeLoopbackPort()),
                     QStringLiteral("--address"),    QStringLiteral("127.0.0.1"),
                     QStringLiteral("--router-url"), QString::fromLatin1(refusedUrl()),
                     QStringLiteral("--duration"),   QStringLiteral("1")};
    // With an empty programDir the option is left out and the program finds its folder itself.
    if (!programDir.isEmpty())
        args = QStringList{QStringLiteral("--dir"), programDir} + args;
    if (headless)
        args.append(QStringLiteral("--headless"));
    // Replaces whatever platform the passed environment names, so that the run with a window also
    // works on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return runProgram(QStringLiteral("varnel-testserver"), args, {}, env);
}

// Always headless and without a program folder, so the program has to choose one; a caller that
// wants a certain folder puts --dir in front. Each call asks for a free port again.
QStringList briefArgs()
{
    return {
        QStringLiteral("--headless"),      QStringLiteral("--port"),     QString::number(freeLoopbackPort()),
        QStringLiteral("--address"),       QStringLiteral("127.0.0.1"),  QStringLiteral("--router-url"),
        QString::fromLatin1(refusedUrl()), QStringLiteral("--duration"), QStringLiteral("1")};
}

// The relative paths of the files below folder, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files are listed too, so a hidden leftover in a copied folder makes a comparison with
    // the shipped pages fail.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(folder.size()));
    // QDirIterator promises no order; sorted lists of two folders can be compared directly.
    files.sort();
    return files;
}

// The test server as a package installs it: PREFIX/bin/varnel-testserver with no www/ beside it, the
// pages in PREFIX/share/varnel-testserver/www, and a home folder of its own.
class InstalledCopy
{
public:
    InstalledCopy()
    {
        // The folders must exist first, as QFile::copy does not create them. It does carry over
        // the permissions, which keeps the copied program executable.
        QDir root(m_root.path());
        root.mkpath(QStringLiteral("bin"));
        root.mkpath(QStringLiteral("home"));
        root.mkpath(QStringLiteral("share/varnel-testserver/www"));
        QFile::copy(binDir() + QStringLiteral("/varnel-testserver"), executable());
        const QString shipped = sourceDir() + QStringLiteral("/www");
        for (const QString& file : filesBelow(shipped))
            QFile::copy(shipped + file, shippedPages() + file);
    }

    QString path(const QString& relative) const { return m_root.filePath(relative); }
    QString executable() const { return path(QStringLiteral("bin/varnel-testserver")); }
    QString shippedPages() const { return path(QStringLiteral("share/varnel-testserver/www")); }
    QString home() const { return path(QStringLiteral("home")); }

    // HOME set to the copy's own, XDG_DATA_HOME set to xdg (unset when it is null).
    QProcessEnvironment environment(const QString& xdg = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        // The tester's own value would otherwise pass through from the system environment and lead
        // the program to a folder outside the copy.
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        // The test is for null, not for empty: a variable set to an empty text is a case of its
        // own and must reach the program that way.
        if (!xdg.isNull())
            env.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
        return env;
    }

    Run run(const QStringList& args, const QProcessEnvironment& env) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(executable(), args);
        Run result;
        // While it waits, QProcess also collects the output, so both streams can be read whole
        // afterwards. After 60 s the program is killed and the result returned without any output.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        // A crash becomes -1, so exitCode >= 0 tells a caller that the program ended by itself.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

private:
    // Deletes the whole tree with the object, so a process started from it has to end before the
    // copy goes out of scope.
    QTemporaryDir m_root;
};

} // namespace

// What a new user meets at the first start.
class TestFirstStart : public QObject
{
    Q_OBJECT

private slots:
    void missingAccountsFileIsSaidOnce_data()
    {
        QTest::addColumn<bool>("headless");
        QTest::newRow("window") << false;
        QTest::newRow("headless") << true;
    }
    void missingAccountsFileIsSaidOnce()
    {
        QFETCH(bool, headless);
        TempProgramDir dir;
        dir.copyShippedWww();
        const QByteArray path = (dir.path() + QStringLiteral("hsaccounts.txt")).toLocal8Bit();
        const QByteArray notice = "varnel-testserver: There is no accounts file \"" + path +
                                  "\", so every login is refused; write one with varnel-accounts example \"" +
                                  path + "\" and start again.\n";
        const Run without = runBriefly(dir.path(), headless);
        QCOMPARE(without.err.count(notice), 1);
        // The notice holds "accounts file" once, so a count of 1 over the whole output shows that
        // no other line speaks of it in different words.
        QCOMPARE(without.err.count("accounts file"), 1);

        // An accounts file, even one without a valid entry, is no reason to say anything.
        dir.writeFile(QStringLiteral("hsaccounts.txt"), "# none yet\n");
        const Run with = runBriefly(dir.path(), headless);
        QVERIFY2(!with.err.contains("accounts file"), with.err.constData());
        QVERIFY(with.exitCode >= 0);
    }

    // An installed program's folder is no place to write: it keeps its pages and accounts in the user's
    // data folder, filled with the shipped pages at the first start.
    void installedProgramUsesTheUserDataFolder_data()
    {
        QTest::addColumn<QString>("xdg"); // XDG_DATA_HOME, null for unset; "<root>" is the copy's root
        QTest::addColumn<QString>("expectedBase"); // relative to the copy's root
        QTest::newRow("XDG_DATA_HOME unset") << QString() << QStringLiteral("home/.local/share");
        QTest::newRow("XDG_DATA_HOME empty") << QStringLiteral("") << QStringLiteral("home/.local/share");
        // The XDG rules allow only absolute paths here, so a relative one is ignored and the
        // default below HOME applies, as for an unset or empty variable.
        QTest::newRow("XDG_DATA_HOME relative")
            << QStringLiteral("data") << QStringLiteral("home/.local/share");
        QTest::newRow("XDG_DATA_HOME absolute") << QStringLiteral("<root>/data") << QStringLiteral("data");
    }
    void installedProgramUsesTheUserDataFolder()
    {
        QFETCH(QString, xdg);
        QFETCH(QString, expectedBase);
        InstalledCopy copy;
        // The root is known only once the copy exists, so the row carries a marker. An empty name
        // makes path() return the root itself, which turns "<root>/data" into an absolute path.
        xdg.replace(QStringLiteral("<root>"), copy.path(QString()));
        // The program adds its own name to the base: home/.local/share leads to
        // home/.local/share/varnel-testserver in the copy's tree.
        const QString folder = copy.path(expectedBase + QStringLiteral("/varnel-testserver"));
        const Run run = copy.run(briefArgs(), copy.environment(xdg));
        QVERIFY2(!run.err.contains("Cannot"), run.err.constData());
        // The path in the notice shows which folder the program took as its own.
        QVERIFY2(
            run.err.contains("There is no accounts file \"" + folder.toLocal8Bit() + "/hsaccounts.txt\""),
            run.err.constData());
        // The names are compared before the contents, so a missing or an extra page is noticed as
        // well as a changed one.
        QCOMPARE(filesBelow(folder + QStringLiteral("/www")), filesBelow(copy.shippedPages()));
        for (const QString& file : filesBelow(copy.shippedPages()))
            QCOMPARE(fileBytes(folder + QStringLiteral("/www") + file),
                     fileBytes(copy.shippedPages() + file));
        // The accounts file belongs in this folder, so only its owner may list, read or enter it.
        QCOMPARE(fileMode(folder), 0700u);
        // Nothing beside the pages: no half copy left, nothing beside the executable.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("www")});
        QCOMPARE(QDir(copy.path(QStringLiteral("bin"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("varnel-testserver")});
    }

    // Later starts serve the pages as the user left them, with the accounts beside them.
    void laterStartsKeepTheUsersPages()
    {
        InstalledCopy copy;
        const QProcessEnvironment env = copy.environment();
        // This first start fills the data folder. Its verdict on the router does not matter, only
        // that the program did not crash or hang.
        QVERIFY(copy.run(briefArgs(), env).exitCode >= 0);
        const QString folder = copy.home() + QStringLiteral("/.local/share/varnel-testserver/");
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("www/hslogin.html")));
        {
            // The surrounding braces end the life of both files, which flushes and closes them
            // before the server starts.
            QFile page(folder + QStringLiteral("www/hslogin.html"));
            QVERIFY(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
            page.write("edited login page");
            QFile accounts(folder + QStringLiteral("hsaccounts.txt"));
            // Opening for writing creates an empty file. That is enough, since the notice is about
            // a missing file and not about one without accounts.
            QVERIFY(accounts.open(QIODevice::WriteOnly));
        }

        // Kept in a variable, unlike in briefArgs, because the probes below must connect to the
        // same port.
        const quint16 port = freeLoopbackPort();
        QProcess server;
        server.setProcessEnvironment(env);
        server.start(copy.executable(),
                     {QStringLiteral("--headless"), QStringLiteral("--start"), QStringLiteral("--port"),
                      QString::number(port), QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                      QStringLiteral("--router-url"), QString::fromLatin1(refusedUrl()),
                      QStringLiteral("--duration"), QStringLiteral("60")});
        QVERIFY(server.waitForStarted());
        // A started process is not yet a listening one, so the portal is asked again until it
        // answers, with 500 ms for each try. The server's 60 s outlast the 30 s allowed here.
        QVERIFY(QTest::qWaitFor([port] { return HttpProbe(port).get("/", 500).complete; }, 30000));
        const HttpAnswer page = HttpProbe(port).get("/platform?mac=m");
        // There is no need to sit out the full minute. Waiting for the end lets the rest of
        // standard error arrive before it is read below.
        server.kill();
        server.waitForFinished();
        QVERIFY2(page.body.startsWith("edited login page"), page.body.constData());
        QVERIFY2(!server.readAllStandardError().contains("accounts file"), "the accounts file was not found");
    }

    void missingShippedPagesStopStartUp()
    {
        InstalledCopy copy;
        // Takes away the source of the pages before the first start, so the data folder has
        // nothing to be filled from.
        QVERIFY(QDir(copy.path(QStringLiteral("share"))).removeRecursively());
        const Run run = copy.run(briefArgs(), copy.environment());
        const QString folder = copy.home() + QStringLiteral("/.local/share/varnel-testserver/");
        const QByteArray expected = "varnel-testserver: Cannot copy the pages to \"" +
                                    (folder + QStringLiteral("www")).toLocal8Bit() + "\": the folder \"" +
                                    copy.shippedPages().toLocal8Bit() + "\" they come from is missing.\n";
        QVERIFY2(run.err.contains(expected), run.err.constData());
        QCOMPARE(run.exitCode, 2);
        // A www/ left behind by the failed start could be taken at the next one for pages the user
        // wants to keep.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("www")));
    }

    // --dir is used as given, even without www/ in it, and a www/ beside the executable makes its folder
    // the program directory: in neither case is anything copied or written to the data folder.
    void chosenOrExecutableFolderIsNeverSeeded_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("--dir") << true;
        QTest::newRow("www beside the executable") << false;
    }
    void chosenOrExecutableFolderIsNeverSeeded()
    {
        QFETCH(bool, chosen);
        InstalledCopy copy;
        QTemporaryDir dir;
        QStringList args = briefArgs();
        // QTemporaryDir::path() has no slash at its end, and the file names below are appended
        // directly.
        QString programDir = dir.path() + QLatin1Char('/');
        if (chosen) {
            args = QStringList{QStringLiteral("--dir"), dir.path()} + args;
        } else {
            // The folder stays empty: its mere presence makes bin/ the program directory, and the
            // page missing from it brings out the message checked below.
            QVERIFY(QDir().mkpath(copy.path(QStringLiteral("bin/www"))));
            programDir = copy.path(QStringLiteral("bin/"));
        }
        const Run run = copy.run(args, copy.environment());
        // Neither folder holds hslogin.html, so the program names the path it tried and thereby
        // the folder it chose.
        QVERIFY2(run.err.contains("Cannot open file \"" + programDir.toLocal8Bit() + "www/hslogin.html\""),
                 run.err.constData());
        // The copy's home starts out empty, so a .local in it could only come from this run.
        QVERIFY(!QFileInfo::exists(copy.home() + QStringLiteral("/.local")));
        // Checked for --dir alone, because in the other case the test itself has made the www
        // folder.
        if (chosen)
            QVERIFY(!QFileInfo::exists(programDir + QStringLiteral("www")));
    }
};

// An application object without a GUI is enough: any window belongs to the started program, not to
// the test.
QTEST_GUILESS_MAIN(TestFirstStart)
#include "tst_first_start.moc"
