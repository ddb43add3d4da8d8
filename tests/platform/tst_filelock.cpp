#include "platform/FileLock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace varnel;
using namespace std::chrono_literals;

class TestFileLock : public QObject
{
    Q_OBJECT

private slots:
    void oneHolderAtATime()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral(".accounts.lock"));
        {
            const FileLock first(path);
            QVERIFY2(first.isLocked(), qPrintable(first.errorString()));
            QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser);
            // flock belongs to the open file, so a second open in this very process is refused too.
            const FileLock second(path, 30ms);
            QVERIFY(!second.isLocked());
            QVERIFY2(second.errorString().contains(path), qPrintable(second.errorString()));
        }
        // Nothing is left behind, and the next writer takes the lock at once.
        QVERIFY(!QFile::exists(path));
        const FileLock afterRelease(path, 0ms);
        QVERIFY2(afterRelease.isLocked(), qPrintable(afterRelease.errorString()));
    }

    void linkInPlaceOfTheLockFileIsRefused()
    {
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        const QString path = dir.filePath(QStringLiteral(".accounts.lock"));
        QVERIFY(QFile::link(elsewhere, path));
        const FileLock lock(path);
        QVERIFY(!lock.isLocked());
        QVERIFY(!QFile::exists(elsewhere));
    }
};

QTEST_GUILESS_MAIN(TestFileLock)
#include "tst_filelock.moc"
