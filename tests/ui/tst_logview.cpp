#include "router/TrafficLog.h"
#include "ui/LogView.h"

#include <QTest>

using namespace varnel;

namespace {

QString numbered(qsizetype i)
{
    return QStringLiteral("line %1").arg(i);
}

// The text the box must hold: the newest kMaxLines of everything it was given, one line a block.
QString newestLines(const QStringList& all)
{
    return all.mid(std::max<qsizetype>(0, all.size() - TrafficLog::kMaxLines)).join(QLatin1Char('\n'));
}

} // namespace

class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    // The box keeps the newest kMaxLines lines whatever the mix of what it held and what arrives.
    void keepsTheNewestLines_data()
    {
        QTest::addColumn<QStringList>("typed");        // the operator's own text before any line arrives
        QTest::addColumn<QList<qsizetype>>("batches"); // entries drawn in one batch each, two lines apiece

        const qsizetype full = TrafficLog::kMaxLines / 2;
        QTest::newRow("one batch over the bound") << QStringList() << QList<qsizetype>{full + 3};
        QTest::newRow("one batch of exactly the bound") << QStringList() << QList<qsizetype>{full};
        QTest::newRow("full, then a few") << QStringList() << QList<qsizetype>{full, 2};
        QTest::newRow("full, then the bound again") << QStringList() << QList<qsizetype>{full, full};
        QTest::newRow("nearly full, then many") << QStringList() << QList<qsizetype>{full - 5, full / 2};
        QTest::newRow("partly full, then more than the bound")
            << QStringList() << QList<qsizetype>{500, full + 3};
        QTest::newRow("typed line goes first")
            << QStringList{QStringLiteral("typed")} << QList<qsizetype>{full};
        QTest::newRow("typed empty lines count as lines")
            << QStringList{QString(), QString(), QString()} << QList<qsizetype>{full - 1};
        QTest::newRow("typed text all dropped")
            << QStringList{QStringLiteral("typed 1"), QStringLiteral("typed 2")}
            << QList<qsizetype>{full + 1};
    }

    void keepsTheNewestLines()
    {
        QFETCH(QStringList, typed);
        QFETCH(QList<qsizetype>, batches);

        TrafficLog log;
        LogView view(log);
        QStringList all = typed;
        if (!typed.isEmpty())
            view.setPlainText(typed.join(QLatin1Char('\n')));

        const QString separator = QString::fromLatin1(TrafficLog::separatorLine());
        qsizetype next = 0;
        for (const qsizetype entries : batches) {
            for (qsizetype i = 0; i < entries; ++i, ++next) {
                log.appendEntry(numbered(next).toLatin1());
                all << numbered(next) << separator;
            }
            view.flushPending();
            QCOMPARE(view.pendingCount(), 0);
        }

        QCOMPARE(view.blockCount(), int(std::min<qsizetype>(all.size(), TrafficLog::kMaxLines)));
        const QString expected = newestLines(all);
        QCOMPARE(view.lineText(0), expected.section(QLatin1Char('\n'), 0, 0));
        QVERIFY(view.toPlainText() == expected);
    }

    // Few but long lines: the box drops whole old lines until its text fits the character bound.
    void keepsTheTextWithinItsCharacterBound()
    {
        TrafficLog log;
        LogView view(log);
        view.setMaximumCharacters(1000);
        const QByteArray reply(300, 'x');
        for (int i = 0; i < 3; ++i) {
            log.appendEntry(QByteArray::number(i) + reply);
            view.flushPending();
        }
        const QString separator = QString::fromLatin1(TrafficLog::separatorLine());
        // Three entries of 372 characters (with line breaks) are too many: the oldest line goes.
        QCOMPARE(view.toPlainText(),
                 QStringList({separator, QStringLiteral("1") + QString(300, QLatin1Char('x')), separator,
                              QStringLiteral("2") + QString(300, QLatin1Char('x')), separator})
                     .join(QLatin1Char('\n')));
        // Lines that arrive in one batch are held to the bound before they are drawn.
        for (int i = 3; i < 9; ++i)
            log.appendEntry(QByteArray::number(i) + reply);
        view.flushPending();
        QVERIFY(view.characterCount() <= 1000);
        QVERIFY(view.toPlainText().endsWith(QStringLiteral("8") + QString(300, QLatin1Char('x')) +
                                            QLatin1Char('\n') + separator));
    }
};

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
