/*
 * Exercises the replacing and creating of whole files in a temporary folder, and judges each call
 * by its result and by what is then on disk. The cases cover a symbolic link at the path, the
 * permissions asked for, and a write that fails halfway. Each test makes its own folder, so no
 * state passes from one to the next.
 */
#include "platform/AtomicFile.h"
#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace varnel;

namespace {

// A file that cannot be opened reads as "<missing>", which a comparison can tell from an empty
// file.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file is closed when the helper returns, so the bytes are in place before the code under test
// looks at the path.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    // With a link at the path: Follow replaces what it leads to, Replace replaces the link itself.
    void linkAtThePath_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::newRow("follow") << true;
        QTest::newRow("replace") << false;
    }
    void linkAtThePath()
    {
        QFETCH(bool, follow);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        const QString path = dir.filePath(QStringLiteral("link"));
        write(target, "old");
        QVERIFY(QFile::link(target, path));
        const AtomicFile::Result result =
            AtomicFile::replace(path, "new", follow ? AtomicFile::Link::Follow : AtomicFile::Link::Replace);
        QVERIFY2(result.done(), qPrintable(result.reason));
        // Reading goes through a link, so this holds in both rows. The target's bytes and the link
        // check below tell the two modes apart.
        QCOMPARE(read(path), QByteArray("new"));
        QCOMPARE(read(target), follow ? QByteArray("new") : QByteArray("old"));
        QCOMPARE(QFileInfo(path).isSymLink(), follow);
    }

    void modeIsTheOneAskedFor_data()
    {
        QTest::addColumn<unsigned>("mode");
        QTest::newRow("private") << 0600u;
        QTest::newRow("readable") << 0644u;
    }
    void modeIsTheOneAskedFor()
    {
        QFETCH(unsigned, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        QVERIFY(AtomicFile::replace(path, "x", AtomicFile::Link::Replace, mode).done());
        const QFile::Permissions permissions = QFileInfo(path).permissions();
        // The bit 0004 is reading by others: 0644 has it and 0600 does not.
        QCOMPARE(bool(permissions & QFile::ReadOther), (mode & 0004) != 0);
        QVERIFY(permissions & QFile::WriteOwner);
        QVERIFY(!(permissions & QFile::WriteOther));
    }

    // A full disk: the write fails, the file at the path is unchanged, and no temporary file is left.
    void fullDiskKeepsTheFile_data()
    {
        QTest::addColumn<bool>("create");
        QTest::newRow("replace") << false;
        QTest::newRow("create") << true;
    }
    void fullDiskKeepsTheFile()
    {
        QFETCH(bool, create);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f"));
        if (!create)
            write(path, "old");
        AtomicFile::Result result;
        {
            // The 100 bytes written below exceed this limit of 16. The block ends the limit's life
            // before the results are checked.
            test::FileSizeLimit full(16);
            QVERIFY(full.isActive());
            result = create ? AtomicFile::create(path, QByteArray(100, 'n'))
                            : AtomicFile::replace(path, QByteArray(100, 'n'));
        }
        QCOMPARE(result.status, AtomicFile::Status::Failed);
        QVERIFY2(result.reason.startsWith(QStringLiteral("Cannot write \"") + path + QStringLiteral("\": ")),
                 qPrintable(result.reason));
        QCOMPARE(QFileInfo::exists(path), !create);
        if (!create)
            QCOMPARE(read(path), QByteArray("old"));
        // Hidden files are listed too, so a leftover with a leading dot would count. What may
        // remain is the old file, or nothing after a failed create.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), create ? 0 : 1);
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
