// The operator at work in a log box while the log runs on: following the end and the held cue, undo,
// word moves, a held line that the log's bound drops, Find's match below the bar, and "show the reply"
// from the Router checks page.

#include "checks/RouterChecks.h"
#include "core/AccountTable.h"
#include "core/TSettings.h"
#include "router/RouterCalls.h"
#include "router/RouterRequest.h"
#include "router/TrafficLog.h"
#include "tests/support/FakeRouter.h"
#include "tests/ui/ChecksWindowFixture.h"
#include "ui/ChecksPage.h"
#include "ui/ErrorBox.h"
#include "ui/FindingsModel.h"
#include "ui/LogFindBar.h"
#include "ui/LogHeldCue.h"
#include "ui/LogView.h"
#include "ui/TForm1.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTestEventList>

using namespace varnel;
using varnel::test::FakeRouter;

namespace {

// Used both to fill the log and to work out expected lines, so the two cannot drift apart.
QByteArray numbered(qint64 i)
{
    return "line " + QByteArray::number(i);
}

// A log and its box, shown at the size the window gives it, with the focus in the box.
struct ShownView
{
    // Must stay declared before `view`, which is built from it; members are destroyed in reverse,
    // so the log also outlives its view.
    TrafficLog log;
    LogView view{log};

    ShownView()
    {
        view.resize(929, 218);
        view.show();
        view.activateWindow();
        view.setFocus();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&view); }
    // Entries "line N", each followed by its separator line.
    void append(int entries)
    {
        const qint64 first = log.endLineNumber() / 2;
        for (int i = 0; i < entries; ++i)
            log.appendEntry(numbered(first + i));
        // Brings the new lines into the view now, so a test can check it right after the call.
        view.flushPending();
    }
    // Gives a point in viewport coordinates, `x` pixels right of the line's start and halfway down
    // its row. The line has to be in view for a click there to land on it.
    QPoint pointOnLine(qsizetype line, int x = 20) const
    {
        const QRect at = view.cursorRect({line, 0});
        return {at.left() + x, at.center().y()};
    }
    // A missing cue counts as not shown.
    bool cueShown() const { return view.heldCue() && view.heldCue()->isVisible(); }
};

const QString kSeparator = QString::fromLatin1(TrafficLog::separatorLine());

using WindowFixture = varnel::test::ChecksWindowFixture;

} // namespace

// Tests that use ShownView start from an empty log, so entry N sits at row 2N and its separator at
// row 2N + 1 until the log's bound drops lines.
class TestLogOperator : public QObject
{
    Q_OBJECT

private slots:
    // A box that the operator clicked into holds still and says so; reaching the end by any means
    // follows the log again.
    void followsAgainAtTheEnd_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Ctrl+End") << QStringLiteral("ctrl+end");
        QTest::newRow("End on the last line") << QStringLiteral("end");
        QTest::newRow("Down on the last line") << QStringLiteral("down");
        QTest::newRow("the wheel") << QStringLiteral("wheel");
        QTest::newRow("the scroll bar") << QStringLiteral("bar");
        QTest::newRow("the cue") << QStringLiteral("cue");
    }
    void followsAgainAtTheEnd()
    {
        QFETCH(QString, how);
        ShownView v;
        QVERIFY(v.exposed());
        v.append(100);
        QVERIFY(v.view.isFollowing());
        QVERIFY(!v.cueShown());

        // The line below the top one is in view, and far enough from the end that the click cannot
        // count as reaching it.
        QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, v.pointOnLine(v.view.topLine() + 1));
        QVERIFY(!v.view.isFollowing());
        QVERIFY(v.cueShown());
        const qsizetype held = v.view.topLine();
        v.append(20);
        // Forty lines came in and the top line did not move, which is what holding means here.
        QCOMPARE(v.view.topLine(), held);
        QVERIFY(!v.view.isAtEnd());

        if (how == u"ctrl+end") {
            QTest::keyClick(&v.view, Qt::Key_End, Qt::ControlModifier);
        } else if (how == u"end" || how == u"down") {
            // The keys are to be tried from the last line, so it is first scrolled into view. The
            // click on it then makes the box hold again, which leaves the key as the only thing
            // that can resume following.
            v.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
            const qsizetype last = v.view.blockCount() - 1;
            QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, v.pointOnLine(last, 3));
            QVERIFY(!v.view.isFollowing());
            QTest::keyClick(&v.view, how == u"end" ? Qt::Key_End : Qt::Key_Down);
        } else if (how == u"wheel") {
            // One wheel notch down per pass. The limit of 20 ends the loop if the view never
            // reaches the end, and the checks after the branches then fail.
            for (int i = 0; i < 20 && !v.view.isAtEnd(); ++i) {
                const QPoint at = v.view.viewport()->rect().center();
                QWheelEvent wheel(at, v.view.viewport()->mapToGlobal(at), {}, {0, -120}, Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(v.view.viewport(), &wheel);
            }
        } else if (how == u"bar") {
            QScrollBar* bar = v.view.verticalScrollBar();
            // The point is three pixels above a square as high as the bar is wide, the room an
            // arrow button takes at the bottom, so the click falls at the lower end of the groove
            // and pages down.
            for (int i = 0; i < 100 && !v.view.isAtEnd(); ++i)
                QTest::mouseClick(bar, Qt::LeftButton, {},
                                  {bar->width() / 2, bar->height() - bar->width() - 3});
        } else {
            QTest::mouseClick(v.view.heldCue(), Qt::LeftButton);
        }
        QVERIFY(v.view.isAtEnd());
        QVERIFY(v.view.isFollowing());
        QVERIFY(!v.cueShown());
        v.append(20);
        QVERIFY(v.view.isAtEnd());
        // 100 + 20 + 20 entries are numbered 0 to 139. The last row is a separator, so the newest
        // entry's text is one row above it.
        QCOMPARE(v.view.lineText(v.view.blockCount() - 2), QString::fromLatin1(numbered(139)));
    }

    // Scrolling away from the end holds the box as well, and the cue shows it.
    void scrollingUpHolds()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append(100);
        const QPoint at = v.view.viewport()->rect().center();
        // A positive delta is one notch up, enough to leave the end.
        QWheelEvent wheel(at, v.view.viewport()->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(v.view.viewport(), &wheel);
        QVERIFY(!v.view.isAtEnd());
        QVERIFY(v.cueShown());
        const qsizetype top = v.view.topLine();
        // Ten more lines would shift the top line if the box were still following.
        v.append(5);
        QCOMPARE(v.view.topLine(), top);
    }

    // Ctrl+Z undoes the operator's own edits, a run of typing at once; the log's lines come back.
    void undo_data()
    {
        QTest::addColumn<QTestEventList>("events");
        QTest::addColumn<int>("undos");
        QTest::addColumn<QString>("expected");
        // One arg() call fills both places, since QString replaces every occurrence of the
        // lowest-numbered marker.
        const QString all = QStringLiteral("line 0\n%1\nline 1\n%1").arg(kSeparator);

        QTestEventList replaceAll;
        replaceAll.addKeyClick(Qt::Key_A, Qt::ControlModifier);
        replaceAll.addKeyClick(Qt::Key_X);
        QTest::newRow("Ctrl+A and a key") << replaceAll << 1 << all;

        QTestEventList typing;
        typing.addKeyClick(Qt::Key_Home, Qt::ControlModifier);
        typing.addKeyClick(Qt::Key_End);
        typing.addKeyClicks(QStringLiteral(" ok"));
        typing.addKeyClick(Qt::Key_Backspace);
        QTest::newRow("a run of typing is one step") << typing << 1 << all;

        QTestEventList twoSteps = typing;
        twoSteps.addKeyClick(Qt::Key_Down);
        twoSteps.addKeyClick(Qt::Key_Home);
        twoSteps.addKeyClicks(QStringLiteral("> "));
        QTest::newRow("typing elsewhere is a step of its own")
            << twoSteps << 1 << QStringLiteral("line 0 o\n%1\nline 1\n%1").arg(kSeparator);
        QTest::newRow("and both undo") << twoSteps << 2 << all;
        // Only two steps exist; the other three key presses must change nothing.
        QTest::newRow("more undos than edits") << twoSteps << 5 << all;

        // Gives three steps: "x" over everything, the line break, then "y". Two undos take back
        // "y" and the break and stop at "x".
        QTestEventList paste = replaceAll;
        paste.addKeyClick(Qt::Key_Return);
        paste.addKeyClicks(QStringLiteral("y"));
        QTest::newRow("line break, then typing") << paste << 2 << QStringLiteral("x");
    }
    void undo()
    {
        QFETCH(QTestEventList, events);
        QFETCH(int, undos);
        QFETCH(QString, expected);
        ShownView v;
        QVERIFY(v.exposed());
        v.append(2);
        const QByteArray logged = v.log.text();
        events.simulate(&v.view);
        // Guards against a row whose keys had no effect, which would otherwise pass without any
        // undo.
        QVERIFY(v.view.toPlainText() != expected);
        for (int i = 0; i < undos; ++i)
            QTest::keyClick(&v.view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v.view.toPlainText(), expected);
        // Edits and undos belong to the view; the log's own text must be the same as before them.
        QCOMPARE(v.log.text(), logged);
    }

    // Undoing a replace brings back the log's lines themselves: later lines still arrive after them, and
    // Find reads them.
    void undoneReplaceIsTheLogAgain()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append(50);
        QTest::keyClick(&v.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&v.view, Qt::Key_Delete);
        QCOMPARE(v.view.blockCount(), 1);
        v.append(1);
        QTest::keyClick(&v.view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(v.view.blockCount(), 102);
        QCOMPARE(v.view.lineText(0), QStringLiteral("line 0"));
        QCOMPARE(v.view.lineText(100), QStringLiteral("line 50"));
        QVERIFY(v.view.find(QStringLiteral("line 49")));
        // Entry 49 is at row 2 * 49 = 98, and the match starts at its first column.
        QCOMPARE(v.view.anchorPosition(), (LogView::Position{98, 0}));
    }

    // Ctrl+Left and Ctrl+Right move by words, Shift selecting; across line ends.
    void wordMoves_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<LogView::Position>("expected");
        QTest::addColumn<QString>("selected");
        // A move to the right also passes the spaces after a word: from "GET" it lands on column
        // 4, at the slash.
        QTest::newRow("right") << int(Qt::Key_Right) << 1 << false << LogView::Position{0, 4} << QString();
        QTest::newRow("right over punctuation")
            << int(Qt::Key_Right) << 3 << false << LogView::Position{0, 13} << QString();
        // The stops are 4, 5, 13, 14, 17, 18, 20, 21, 24, 28, 29, 30, 31 and 32, the end of the
        // line. The fifteenth move crosses to the next line.
        QTest::newRow("right to the next line")
            << int(Qt::Key_Right) << 15 << false << LogView::Position{1, 0} << QString();
        QTest::newRow("select right")
            << int(Qt::Key_Right) << 2 << true << LogView::Position{0, 5} << QStringLiteral("GET /");
        QTest::newRow("left from the next line")
            << int(Qt::Key_Left) << 1 << false << LogView::Position{0, 32} << QString();
        QTest::newRow("left twice") << int(Qt::Key_Left) << 2 << false << LogView::Position{0, 31}
                                    << QString();
        // The first move crosses the line end to column 32, the next two pass "1" and ".". The
        // selection therefore holds the line break as well as ".1".
        QTest::newRow("select left") << int(Qt::Key_Left) << 3 << true << LogView::Position{0, 30}
                                     << QStringLiteral(".1\n");
    }
    void wordMoves()
    {
        QFETCH(int, key);
        QFETCH(int, times);
        QFETCH(bool, shift);
        QFETCH(LogView::Position, expected);
        QFETCH(QString, selected);
        ShownView v;
        QVERIFY(v.exposed());
        v.log.appendEntry("GET /platform?mac=AA:BB HTTP/1.1");
        v.view.flushPending();
        // Moves to the right start at the head of the request line, moves to the left at the head
        // of the separator line below it.
        v.view.setCursorPosition(key == Qt::Key_Right ? LogView::Position{0, 0} : LogView::Position{1, 0});
        const Qt::KeyboardModifiers modifiers =
            Qt::ControlModifier | (shift ? Qt::ShiftModifier : Qt::NoModifier);
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&v.view, Qt::Key(key), modifiers);
        QCOMPARE(v.view.cursorPosition(), expected);
        QCOMPARE(v.view.selectedText(), selected);
    }

    // A line the operator clicked leaves the log's bound under a flood: the view and the cursor stay on
    // the oldest line kept, the cue says so, and what they type there is kept through the next flood.
    void heldLineLeavesTheBound()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append(100);
        QTest::keyClick(&v.view, Qt::Key_Home, Qt::ControlModifier);
        QTest::mouseClick(v.view.viewport(), Qt::LeftButton, {}, v.pointOnLine(4));
        QCOMPARE(v.view.cursorPosition().line, 4);
        // kMaxLines / 2 entries fill the whole bound with two lines each, so all of the first 200
        // lines go, the clicked one among them.
        v.append(TrafficLog::kMaxLines / 2);
        QCOMPARE(v.view.blockCount(), TrafficLog::kMaxLines);
        QCOMPARE(v.view.topLine(), 0);
        // The clicked line is gone, so the cursor moves to the start of the oldest line kept and
        // not to some other line that now has number 4.
        QCOMPARE(v.view.cursorPosition(), (LogView::Position{0, 0}));
        QVERIFY(v.cueShown());
        QVERIFY2(v.view.heldCue()->text().contains(QStringLiteral("left the log")),
                 qPrintable(v.view.heldCue()->text()));

        QTest::keyClicks(&v.view, QStringLiteral("seen here: "));
        const QString typed = v.view.lineText(0);
        QVERIFY(typed.startsWith(QStringLiteral("seen here: line ")));
        // Again enough to push out every line of the log that was in the box, but the typed line
        // has to stay.
        v.append(TrafficLog::kMaxLines / 2);
        QCOMPARE(v.view.lineText(0), typed);
        // "seen here: " has 11 characters, so the cursor is still just behind the typed text.
        QCOMPARE(v.view.cursorPosition(), (LogView::Position{0, 11}));
        QCOMPARE(v.view.topLine(), 0);
        QCOMPARE(v.view.blockCount(), TrafficLog::kMaxLines);
        // The kept line takes the row of the log's oldest one and the total stays at the bound, so
        // box and log agree again from row 1 on.
        QCOMPARE(v.view.lineText(1), QString::fromLatin1(v.log.line(1)));
        QTest::keyClicks(&v.view, QStringLiteral("!"));
        QVERIFY(v.view.lineText(0).startsWith(QStringLiteral("seen here: !line ")));
    }

    // Lines the operator typed on stay, in their order, at the top of the box while the log's lines
    // around them go; a following box goes on following.
    void typedLinesOutliveTheirNeighbours()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append(100);
        v.view.setCursorPosition({10, 6});
        QTest::keyClicks(&v.view, QStringLiteral(" first note"));
        v.view.setCursorPosition({20, 7});
        QTest::keyClicks(&v.view, QStringLiteral(" second note"));
        QTest::keyClick(&v.view, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(v.view.isFollowing());
        // Twice the bound in lines, so nothing of the first 100 entries is left but the two edited
        // ones.
        v.append(TrafficLog::kMaxLines);
        QCOMPARE(v.view.lineText(0), QStringLiteral("line 5 first note"));
        QCOMPARE(v.view.lineText(1), QStringLiteral("line 10 second note"));
        // The two kept lines take rows 0 and 1 out of the bound, and the log's own lines go on
        // from row 2.
        QCOMPARE(v.view.lineText(2), QString::fromLatin1(v.log.line(2)));
        QCOMPARE(v.view.blockCount(), TrafficLog::kMaxLines);
        QVERIFY(v.view.isAtEnd());
        QVERIFY(!v.cueShown());
    }

    // A match that Find selects on the box's top row is shown whole below the find bar.
    void findsBelowTheBar()
    {
        ShownView v;
        QVERIFY(v.exposed());
        v.append(100);
        QTest::keyClick(&v.view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&v.view, Qt::Key_F, Qt::ControlModifier);
        LogFindBar* bar = v.view.findBar();
        QVERIFY(bar && bar->isVisible());
        for (const QString& text : {QStringLiteral("line 0"), QStringLiteral("line 40")}) {
            // keyClicks() adds to what is in the field, so the previous search text has to go
            // first.
            bar->edit()->setText(QString());
            QTest::keyClicks(bar->edit(), text);
            QTest::keyClick(bar->edit(), Qt::Key_Return);
            QCOMPARE(v.view.selectedText(), text);
            const QRect match = v.view.cursorRect(v.view.anchorPosition());
            QVERIFY(!match.isNull());
            // cursorRect() counts from the viewport, the bar's geometry from the widget around it.
            // Adding the viewport's position brings both into the same coordinates.
            const QRect shown = match.translated(v.view.viewport()->pos());
            QVERIFY2(shown.top() >= bar->geometry().bottom(),
                     qPrintable(QStringLiteral("%1 %2").arg(shown.top()).arg(bar->geometry().bottom())));
        }
        QTest::keyClick(bar->edit(), Qt::Key_Escape);
        // The viewport gives up room at the top while the bar is open; closing the bar must put it
        // back directly below the frame.
        QCOMPARE(v.view.viewport()->y(), v.view.frameWidth());
    }

    // A double-click on a finding shows its reply in "Raw http and xml" from the entry's first line at
    // the top, and the box holds it there while further replies arrive.
    void showTheReplyFromItsFirstLine()
    {
        WindowFixture f;
        // Reply 5 is the sixth call, which is why the table is searched for "listusers #6". Its
        // body has several lines, and the others have their number in one.
        for (int i = 0; i < 40; ++i)
            f.list(
                FakeRouter::xmlReply(i == 5 ? "<L>\nfifth\n</L>" : "<L>" + QByteArray::number(i) + "</L>"));
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        auto* memo = f.form->findChild<LogView*>(QStringLiteral("Memo_Responses"));
        // The log page is opened and seen at its end first, so the later jump has to move it away
        // from there.
        f.tabs()->setCurrentIndex(1);
        memo->flushPending();
        QVERIFY(memo->isAtEnd());
        f.tabs()->setCurrentIndex(2);
        f.form->checksPage()->model()->flushPending();
        QTableView* table = f.form->checksPage()->table();
        const int call = FindingsModel::section(FindingsModel::Column::Call);
        int row = 0;
        // The row is looked up by the text in its call column, so the test does not depend on the
        // order of the findings.
        while (row < table->model()->rowCount() &&
               table->model()->index(row, call).data().toString() != u"listusers #6")
            ++row;
        QVERIFY(row < table->model()->rowCount());
        const QModelIndex index = table->model()->index(row, call);
        // visualRect() gives a usable place to click only for a row that is scrolled into view.
        table->scrollTo(index);
        const QPoint at = table->visualRect(index).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.tabs()->currentIndex(), 1);
        QVERIFY(memo->selectedText().contains(QStringLiteral("fifth")));
        // The selection starts at the entry's first line, and that line must be the top row, not
        // merely somewhere in view.
        QCOMPARE(memo->topLine(), memo->anchorPosition().line);
        QVERIFY(memo->heldCue() && memo->heldCue()->isVisible());
        const qsizetype top = memo->topLine();
        f.list(FakeRouter::xmlReply("<L>later</L>"));
        memo->flushPending();
        // A further reply has reached the box, and the shown entry must not have moved.
        QCOMPARE(memo->topLine(), top);
    }
};

QTEST_MAIN(TestLogOperator)
#include "tst_logoperator.moc"
