#include "core/ErrorReport.h"
#include "router/TrafficLog.h"
#include "ui/LogFindBar.h"
#include "ui/LogView.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTestEventList>

#include <csignal>

#include <sys/resource.h>

using namespace varnel;

namespace {

QString numbered(qsizetype i)
{
    return QStringLiteral("line %1").arg(i);
}

const QString kSeparator = QString::fromLatin1(TrafficLog::separatorLine());

// A log and its box, shown at about the size the window gives it.
struct ShownView
{
    TrafficLog log;
    LogView view{log};

    ShownView()
    {
        view.resize(600, 218);
        view.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&view); }
    void append(const QByteArray& entry, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            log.appendEntry(entry);
    }
    // A viewport point on the row where line starts, x pixels into it.
    QPoint pointOnLine(qsizetype line, int x = 20) const
    {
        const QRect at = view.cursorRect({line, 0});
        return {at.left() + x, at.center().y()};
    }
    bool lineVisible(qsizetype line) const { return !view.cursorRect({line, 0}).isNull(); }
};

// Counts the events of one type that reach a widget while it lives.
struct EventCounter : QObject
{
    QObject* watched;
    QEvent::Type type;
    int& count;
    EventCounter(QObject* object, QEvent::Type eventType, int& counter)
        : watched(object), type(eventType), count(counter)
    {
        watched->installEventFilter(this);
    }
    ~EventCounter() override { watched->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == watched && event->type() == type)
            ++count;
        return false;
    }
};

// Errors shown while it lives, instead of on standard error.
struct ErrorCatcher
{
    QStringList shown;
    ErrorCatcher()
    {
        ErrorReport::setSink([this](const QString& text) { shown.append(text); });
    }
    ~ErrorCatcher() { ErrorReport::setSink({}); }
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLogView : public QObject
{
    Q_OBJECT

private slots:
    // The box keeps at most kMaxLines lines whatever the mix of what it held and what arrives: the
    // operator's own lines, then the newest of the log's.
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
        QTest::newRow("typed line stays first")
            << QStringList{QStringLiteral("typed")} << QList<qsizetype>{full};
        QTest::newRow("typed empty lines count as lines")
            << QStringList{QString(), QString(), QString()} << QList<qsizetype>{full - 1};
        QTest::newRow("typed text stays, the oldest log lines go")
            << QStringList{QStringLiteral("typed 1"), QStringLiteral("typed 2")}
            << QList<qsizetype>{full + 1};
    }

    void keepsTheNewestLines()
    {
        QFETCH(QStringList, typed);
        QFETCH(QList<qsizetype>, batches);

        TrafficLog log;
        LogView view(log);
        QStringList all;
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

        QCOMPARE(view.blockCount(),
                 int(std::min<qsizetype>(typed.size() + all.size(), TrafficLog::kMaxLines)));
        QStringList expectedLines = typed;
        expectedLines += all.mid(std::max<qsizetype>(0, all.size() - (TrafficLog::kMaxLines - typed.size())));
        const QString expected = expectedLines.join(QLatin1Char('\n'));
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

    // Lines wait as a count while the box cannot be seen; shown, it brings them all in.
    void bringsNothingInWhileHidden()
    {
        TrafficLog log;
        QWidget otherPage;
        LogView view(log, &otherPage);
        for (int i = 0; i < 3000; ++i)
            log.appendEntry(numbered(i).toLatin1());
        QCoreApplication::processEvents();
        QCOMPARE(view.pendingCount(), 6000);
        QCOMPARE(view.blockCount(), 0);
        QVERIFY(!view.isBatchScheduled());

        otherPage.show();
        QTRY_COMPARE(view.pendingCount(), 0);
        QCOMPARE(view.blockCount(), 6000);
        QCOMPARE(view.lineText(5998), numbered(2999));
        QCOMPARE(view.toPlainText(), QString::fromLatin1(log.text()).chopped(1));
        QVERIFY(view.isAtEnd());
    }

    // A minimized window shows nothing either: the box waits until the window is restored.
    void bringsNothingInWhileMinimized()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append("before");
        QTRY_COMPARE(v.view.pendingCount(), 0);
        v.view.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(v.view.isMinimized());
        v.append("while minimized", 10);
        QCoreApplication::processEvents();
        QVERIFY(!v.view.isBatchScheduled());
        QCOMPARE(v.view.pendingCount(), 20);
        v.view.setWindowState(Qt::WindowNoState);
        QTRY_COMPARE(v.view.pendingCount(), 0);
        QCOMPARE(v.view.blockCount(), 22);
    }

    // Lines the log dropped while the box was hidden never show; the box keeps the log's newest lines.
    void catchesUpWithWhatTheLogStillHolds()
    {
        TrafficLog log;
        QWidget otherPage;
        LogView view(log, &otherPage);
        for (qsizetype i = 0; i < TrafficLog::kMaxLines / 2 + 10; ++i)
            log.appendEntry(numbered(i).toLatin1());
        QCOMPARE(view.pendingCount(), TrafficLog::kMaxLines);
        otherPage.show();
        QTRY_COMPARE(view.pendingCount(), 0);
        QCOMPARE(view.blockCount(), TrafficLog::kMaxLines);
        QCOMPARE(view.lineText(0), numbered(10));
        QCOMPARE(view.lineText(view.blockCount() - 1), kSeparator);
    }

    // A batch is drawn in a turn of its own after it was brought in: the scroll bar follows the new end and
    // the box repaints, with nothing but the event loop driving it.
    void drawsWhatABatchBroughtIn()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append("first", 40);
        QTRY_COMPARE(v.view.pendingCount(), 0);
        QTRY_VERIFY(v.view.verticalScrollBar()->maximum() > 0);
        QScrollBar* bar = v.view.verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());

        int paints = 0;
        EventCounter counter(v.view.viewport(), QEvent::Paint, paints);
        const int before = bar->maximum();
        v.append("second", 40);
        QTRY_COMPARE(v.view.pendingCount(), 0);
        QTRY_COMPARE(bar->maximum(), before + 80);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(v.view.isAtEnd());
        QTRY_VERIFY(paints > 0);
    }

    // Typing, line breaks and deletions with real keys change the box's text, never the log.
    void editing_data()
    {
        QTest::addColumn<QTestEventList>("events");
        QTest::addColumn<QString>("expected");
        const QString rest = QLatin1Char('\n') + kSeparator + QStringLiteral("\nbeta\n") + kSeparator;
        QTestEventList events;

        events.addKeyClicks(QStringLiteral("x y"));
        QTest::newRow("typed at the cursor") << events << QStringLiteral("x yalpha") + rest;
        events.clear();
        events.addKeyClick(Qt::Key_Right);
        events.addKeyClick(Qt::Key_Right);
        events.addKeyClick(Qt::Key_Return);
        QTest::newRow("enter breaks the line") << events << QStringLiteral("al\npha") + rest;
        events.clear();
        events.addKeyClick(Qt::Key_Down);
        events.addKeyClick(Qt::Key_Home);
        events.addKeyClick(Qt::Key_Backspace);
        QTest::newRow("backspace joins two lines") << events << QStringLiteral("alpha") + rest.mid(1);
        events.clear();
        events.addKeyClick(Qt::Key_End, Qt::ShiftModifier);
        events.addKeyClick(Qt::Key_Delete);
        QTest::newRow("shift selection deleted") << events << rest;
        events.clear();
        events.addKeyClick(Qt::Key_End);
        events.addKeyClick(Qt::Key_Delete);
        QTest::newRow("delete at the end joins") << events << QStringLiteral("alpha") + rest.mid(1);
        events.clear();
        events.addKeyClick(Qt::Key_A, Qt::ControlModifier);
        events.addKeyClicks(QStringLiteral("z"));
        QTest::newRow("select all, then type") << events << QStringLiteral("z");
        events.clear();
        events.addKeyClick(Qt::Key_End, Qt::ControlModifier);
        events.addKeyClick(Qt::Key_Left, Qt::ShiftModifier);
        events.addKeyClick(Qt::Key_Left, Qt::ShiftModifier);
        events.addKeyClick(Qt::Key_C, Qt::ControlModifier);
        events.addKeyClick(Qt::Key_Home, Qt::ControlModifier);
        events.addKeyClick(Qt::Key_V, Qt::ControlModifier);
        QTest::newRow("copy and paste") << events << QStringLiteral("--alpha") + rest;
    }
    void editing()
    {
        QFETCH(QTestEventList, events);
        QFETCH(QString, expected);
        ShownView v;
        QVERIFY(v.exposed());
        v.append("alpha");
        v.append("beta");
        v.view.flushPending();
        const QByteArray logged = v.log.text();
        v.view.setFocus();
        events.simulate(&v.view);
        QCOMPARE(v.view.toPlainText(), expected);
        QCOMPARE(v.log.text(), logged);
    }

    // While the operator types into a box that is being appended to, their line stays where it is.
    void typingKeepsTheCursorInView()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append("line", 100);
        v.view.flushPending();
        QVERIFY(v.view.isAtEnd());
        const qsizetype last = v.view.blockCount() - 1;
        QVERIFY(v.lineVisible(last));
        QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, v.pointOnLine(last));
        QCOMPARE(v.view.cursorPosition().line, last);
        QTest::keyClick(&v.view, Qt::Key_End);
        QTest::keyClicks(&v.view, QStringLiteral(" my note"));
        const LogView::Position typedAt = v.view.cursorPosition();

        v.append("more", 50);
        QTRY_COMPARE(v.view.pendingCount(), 0);
        QCOMPARE(v.view.cursorPosition(), typedAt);
        QVERIFY2(v.lineVisible(typedAt.line), qPrintable(QString::number(v.view.topLine())));
        QTest::keyClicks(&v.view, QStringLiteral("!"));
        QCOMPARE(v.view.lineText(typedAt.line), kSeparator + QStringLiteral(" my note!"));
        QVERIFY(v.view.toPlainText().endsWith(QStringLiteral("more\n") + kSeparator));
        // Scrolling to the end again follows the log once more.
        v.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        v.append("after", 5);
        QTRY_COMPARE(v.view.pendingCount(), 0);
        QVERIFY(v.view.isAtEnd());
    }

    // A line the operator changed stays theirs while the log moves on; the log keeps its own text.
    void typedTextStaysWhileTheLogDropsLines()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append("first");
        v.append("second");
        v.view.flushPending();
        v.view.setCursorPosition({2, 6});
        QTest::keyClicks(&v.view, QStringLiteral(" noted"));
        for (qsizetype i = 0; i < 1000; ++i)
            v.log.appendEntry(numbered(i).toLatin1());
        v.view.flushPending();
        QCOMPARE(v.view.lineText(2), QStringLiteral("second noted"));
        QCOMPARE(v.log.line(2), QByteArray("second"));
        QCOMPARE(v.view.blockCount(), 2004);
    }

    // Ctrl+F opens the find bar; Enter and F3 find forward, Shift+F3 backward, round the end;
    // case is ignored unless asked for; the match is selected and scrolled into view.
    void find_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<QList<int>>("keys");        // after Enter: F3 (+1) or Shift+F3 (-1) presses
        QTest::addColumn<QList<qsizetype>>("lines"); // the line selected after Enter and after each key
        // Entries "mac 0" ... "mac 1999", with "MAC=AA-BB" in entries 300 and 1500.
        QTest::newRow("ignores case")
            << QStringLiteral("mac=aa-bb") << false << QList<int>{1} << QList<qsizetype>{600, 3000};
        QTest::newRow("wraps at the end")
            << QStringLiteral("mac=aa") << false << QList<int>{1, 1} << QList<qsizetype>{600, 3000, 600};
        QTest::newRow("previous wraps at the start")
            << QStringLiteral("MAC=AA") << false << QList<int>{-1, -1} << QList<qsizetype>{600, 3000, 600};
        QTest::newRow("match case") << QStringLiteral("MAC=AA") << true << QList<int>{1}
                                    << QList<qsizetype>{600, 3000};
        QTest::newRow("match case finds nothing")
            << QStringLiteral("mac=aa") << true << QList<int>{} << QList<qsizetype>{-1};
    }
    void find()
    {
        QFETCH(QString, typed);
        QFETCH(bool, matchCase);
        QFETCH(QList<int>, keys);
        QFETCH(QList<qsizetype>, lines);
        ShownView v;
        QVERIFY(v.exposed());
        for (int i = 0; i < 2000; ++i)
            v.log.appendEntry(i == 300 || i == 1500 ? "mac " + QByteArray::number(i) + " MAC=AA-BB"
                                                    : "mac " + QByteArray::number(i));
        v.view.flushPending();
        v.view.setFocus();
        QTest::keyClick(&v.view, Qt::Key_F, Qt::ControlModifier);
        LogFindBar* bar = v.view.findBar();
        QVERIFY(bar && bar->isVisible());
        QTRY_VERIFY(bar->edit()->hasFocus());
        if (matchCase)
            QTest::mouseClick(bar->matchCase(), Qt::LeftButton, {},
                              QPoint(5, bar->matchCase()->height() / 2));
        QCOMPARE(bar->matchCase()->isChecked(), matchCase);
        QTest::keyClicks(bar->edit(), typed);
        QTest::keyClick(bar->edit(), Qt::Key_Return);

        auto check = [&](qsizetype line) {
            if (line < 0) {
                QVERIFY(!v.view.hasSelection());
                return;
            }
            QCOMPARE(v.view.anchorPosition().line, line);
            QCOMPARE(v.view.selectedText().compare(typed, Qt::CaseInsensitive), 0);
            QVERIFY2(v.lineVisible(line), qPrintable(QString::number(v.view.topLine())));
        };
        check(lines.at(0));
        // F3 works in the bar, and in the box once the bar is closed with Escape.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QWidget* target = i == 0 ? static_cast<QWidget*>(bar->edit()) : &v.view;
            if (i == 1) {
                QTest::keyClick(bar->edit(), Qt::Key_Escape);
                QVERIFY(!bar->isVisible());
                QVERIFY(v.view.hasFocus());
            }
            QTest::keyClick(target, Qt::Key_F3, keys.at(i) < 0 ? Qt::ShiftModifier : Qt::NoModifier);
            check(lines.at(i + 1));
        }
    }

    // Log lines of either code page and the operator's own lines are all searched, forward and back.
    void findReadsEveryKindOfLine()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append("ascii MAC=AA");
        v.append("caf\xe9 mac=aa");        // Windows-1252
        v.append("\xe2\x82\xac Mac=Aa x"); // UTF-8
        v.view.flushPending();
        v.view.setCursorPosition({5, kSeparator.size()});
        QTest::keyClick(&v.view, Qt::Key_Return);
        QTest::keyClicks(&v.view, QStringLiteral("typed maC=aA"));
        v.view.setCursorPosition({0, 0});
        const QList<LogView::Position> forward = {{0, 6}, {2, 5}, {4, 2}, {6, 6}, {0, 6}};
        for (const LogView::Position& expected : forward) {
            QVERIFY(v.view.find(QStringLiteral("mac=aa")));
            QCOMPARE(v.view.anchorPosition(), expected);
        }
        const QList<LogView::Position> backward = {{6, 6}, {4, 2}, {2, 5}, {0, 6}};
        for (const LogView::Position& expected : backward) {
            QVERIFY(v.view.find(QStringLiteral("MAC=AA"), true));
            QCOMPARE(v.view.anchorPosition(), expected);
        }
        QVERIFY(v.view.find(QStringLiteral("CAF\u00c9")));
        QCOMPARE(v.view.anchorPosition(), (LogView::Position{2, 0}));
        QVERIFY(v.view.find(QStringLiteral("Mac=Aa"), false, true));
        QCOMPARE(v.view.anchorPosition(), (LogView::Position{4, 2}));
        QVERIFY(!v.view.find(QStringLiteral("mac=ab")));
    }

    // "Save As..." from the box's context menu writes the box as it stands, as UTF-8, to the file the
    // operator picks; nothing is written unless they pick one.
    void saveAsFromTheContextMenu_data()
    {
        QTest::addColumn<bool>("operatorPicksAFile");
        QTest::newRow("file picked") << true;
        QTest::newRow("dialog cancelled") << false;
    }
    void saveAsFromTheContextMenu()
    {
        QFETCH(bool, operatorPicksAFile);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("requests.txt"));
        ShownView v;
        QVERIFY(v.exposed());
        v.append("GET /platform?mac=aa HTTP/1.1");
        v.append("caf\xe9");        // Windows-1252
        v.append("\xe2\x82\xac 5"); // UTF-8
        v.view.flushPending();
        v.view.setCursorPosition({0, 0});
        QTest::keyClicks(&v.view, QStringLiteral("note: "));
        int asked = 0;
        v.view.setFileChooser([&](QWidget*) {
            ++asked;
            return operatorPicksAFile ? path : QString();
        });

        // A right click: the press, then the menu request the window system sends with it.
        const QPoint at = v.pointOnLine(1);
        QTest::mouseClick(v.view.viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, v.view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(v.view.viewport(), &request);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = v.view.findChild<QMenu*>(QStringLiteral("LogMenu"))) && menu->isVisible());
        QAction* save = menu->findChild<QAction*>(QStringLiteral("SaveAs"));
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("Save As..."));
        ErrorCatcher errors;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(save).center());
        QTRY_COMPARE(asked, 1);
        QCOMPARE(errors.shown, QStringList());
        if (!operatorPicksAFile) {
            QVERIFY(QDir(dir.path()).isEmpty());
            return;
        }
        const QByteArray sep = TrafficLog::separatorLine();
        QCOMPARE(fileBytes(path), "note: GET /platform?mac=aa HTTP/1.1\n" + sep + "\ncaf\xc3\xa9\n" + sep +
                                      "\n\xe2\x82\xac 5\n" + sep + "\n");
    }

    // Without a chooser of its own the box asks with a file dialog, and the program goes on meanwhile.
    void saveAsAsksWithAFileDialog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("responses.txt"));
        ShownView v;
        QVERIFY(v.exposed());
        v.append("<Status>Logged In</Status>");
        v.view.flushPending();
        v.view.saveAs();
        auto* dialog = v.view.findChild<QFileDialog*>(QStringLiteral("SaveAsDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // Lines still arrive while the operator picks a file.
        v.append("later");
        QTRY_COMPARE(v.view.pendingCount(), 0);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QTest::keyClicks(name, path);
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_VERIFY(QFile::exists(path));
        QCOMPARE(fileBytes(path), "<Status>Logged In</Status>\n" + TrafficLog::separatorLine() + "\nlater\n" +
                                      TrafficLog::separatorLine() + "\n");
    }

    // A write that fails is shown in the error box; the box keeps its text and an earlier file stays.
    void failedSaveIsReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("diskFull"); // writes beyond a few bytes fail (a file size limit)
        QTest::newRow("folder missing") << QStringLiteral("missing/requests.txt") << false;
        QTest::newRow("a folder of that name") << QStringLiteral("folder") << false;
        QTest::newRow("the write fails midway") << QStringLiteral("earlier.txt") << true;
    }
    void failedSaveIsReported()
    {
        QFETCH(QString, name);
        QFETCH(bool, diskFull);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QString earlier = dir.filePath(QStringLiteral("earlier.txt"));
        {
            QFile file(earlier);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("an earlier save\n");
        }
        ShownView v;
        v.append(QByteArray(5000, 'k'));
        v.view.flushPending();
        v.view.setFileChooser([&](QWidget*) { return dir.filePath(name); });
        const QString before = v.view.toPlainText();
        ErrorCatcher errors;
        if (diskFull) {
            rlimit limit{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
            const rlimit saved = limit;
            limit.rlim_cur = 1000;
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
            v.view.saveAs();
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        } else {
            v.view.saveAs();
        }
        QCOMPARE(fileBytes(earlier), QByteArray("an earlier save\n"));
        QCOMPARE(errors.shown.size(), 1);
        QVERIFY2(
            errors.shown.at(0).startsWith(QStringLiteral("Cannot save the log to ") + dir.filePath(name)),
            qPrintable(errors.shown.at(0)));
        QCOMPARE(v.view.toPlainText(), before);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));
    }

    // A huge one-line reply stays whole in the box: shown, selected and saved, row by row to its end.
    void hugeLineIsKeptWhole()
    {
        ShownView v;
        QVERIFY(v.exposed());
        QByteArray huge(3 * 1024 * 1024, 'x');
        huge[0] = 'A';
        huge[huge.size() - 1] = 'Z';
        v.append(huge);
        v.append("after");
        v.view.flushPending();
        QCOMPARE(v.view.lineText(0).size(), huge.size());
        QVERIFY(!v.view.grab().isNull());
        v.view.setFocus();
        QTest::keyClick(&v.view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&v.view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(v.view.selectedText(), v.view.toPlainText());
        QVERIFY(v.view.selectedText().startsWith(QStringLiteral("A") + QString(1000, QLatin1Char('x'))));
        // Up from the end reaches the huge line's last row, its last piece, in view.
        QTest::keyClick(&v.view, Qt::Key_Up);
        QTest::keyClick(&v.view, Qt::Key_Up);
        QTest::keyClick(&v.view, Qt::Key_Up);
        QCOMPARE(v.view.cursorPosition().line, 0);
        QVERIFY(v.view.cursorPosition().column > huge.size() - LogView::kPieceCharacters);
        QVERIFY(!v.view.cursorRect(v.view.cursorPosition()).isNull());
        QVERIFY(!v.view.grab().isNull());
        QVERIFY(v.view.find(QStringLiteral("z")));
        QCOMPARE(v.view.anchorPosition(), (LogView::Position{0, huge.size() - 1}));
    }
};

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
