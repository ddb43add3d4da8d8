#include "core/ErrorReport.h"
#include "ui/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace varnel;

namespace {

// Finds message boxes from the outside, since a test has no pointer to the one that ErrorBox
// opens. Visibility is the test for "open": a closed box that is not yet deleted is still a
// top-level widget and must not be counted.
QList<QMessageBox*> openBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

// A presenter that keeps every box open until the test closes it.
struct HeldPresenter
{
    QStringList shown;
    // Grows by one with each presenter call, in step with `shown`, and nothing is removed, so the
    // last element belongs to the latest box.
    std::vector<std::function<void()>> closers;
    ErrorBox::Presenter presenter()
    {
        // The lambda keeps a pointer to this struct, so the struct must stay where it is while a
        // box can still be opened through it.
        return [this](const QString& text, std::function<void()> closed) {
            shown.append(text);
            closers.push_back(std::move(closed));
        };
    }
    void closeLatest() { closers.back()(); }
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in `_data` fills the table for
// the slot of the same name, which then runs once per row.
class TestErrorBox : public QObject
{
    Q_OBJECT

private slots:
    void oneAtATimeInOrder()
    {
        QWidget window;
        ErrorBox box(&window);
        HeldPresenter held;
        box.setPresenter(held.presenter());
        box.show(QStringLiteral("first."));
        box.show(QStringLiteral("second."));
        box.show(QStringLiteral("third."));
        QCOMPARE(held.shown, QStringList{QStringLiteral("first.")});
        QVERIFY(box.isOpen());
        // One text is showing and does not count as waiting, so three calls leave two.
        QCOMPARE(box.waitingCount(), std::size_t{2});
        held.closeLatest();
        QCOMPARE(held.shown, (QStringList{QStringLiteral("first."), QStringLiteral("second.")}));
        held.closeLatest();
        // The two closes dismiss "second." and "third."; the first of them is also what brings
        // "third." up.
        held.closeLatest();
        QCOMPARE(held.shown.size(), 3);
        QCOMPARE(held.shown.last(), QStringLiteral("third."));
        QVERIFY(!box.isOpen());
        // A box after all were closed opens at once.
        box.show(QStringLiteral("fourth."));
        QCOMPARE(held.shown.last(), QStringLiteral("fourth."));
    }

    void waitingErrorsAreBounded()
    {
        QWidget window;
        ErrorBox box(&window);
        HeldPresenter held;
        box.setPresenter(held.presenter());
        const int extra = 7;
        // One text shows, kMaxWaiting wait, and the last `extra` of them find the queue full.
        for (int i = 0; i < int(ErrorBox::kMaxWaiting) + 1 + extra; ++i)
            box.show(QStringLiteral("error %1").arg(i));
        QCOMPARE(box.waitingCount(), ErrorBox::kMaxWaiting);
        QCOMPARE(box.droppedCount(), extra);
        while (box.isOpen())
            held.closeLatest();
        QCOMPARE(held.shown.size(), int(ErrorBox::kMaxWaiting) + 1);
        // Texts 1 to kMaxWaiting were the ones queued behind "error 0", so ending on that number
        // proves that the newest texts are dropped, not the oldest.
        QCOMPARE(held.shown.last(), QStringLiteral("error %1").arg(ErrorBox::kMaxWaiting));
    }

    // A repeat of a text that is showing or waiting is counted on that box; other texts keep their order.
    void repeatsAreCountedOnTheirBox()
    {
        QWidget window;
        ErrorBox box(&window);
        HeldPresenter held;
        box.setPresenter(held.presenter());
        for (const char* text : {"A.", "A.", "B.", "A.", "B.", "C.", "B."})
            box.show(QString::fromLatin1(text));
        // The presenter is called once per box and not again for a repeat, so `shown` keeps the
        // text as it was at opening, while shownText() carries the running count.
        QCOMPARE(held.shown, QStringList{QStringLiteral("A.")});
        QCOMPARE(box.shownText(), QStringLiteral("A. (3 times)"));
        QCOMPARE(box.waitingCount(), std::size_t{2});
        held.closeLatest();
        // The three B's were merged while waiting, so this box opens with its count already in the
        // text.
        QCOMPARE(held.shown.last(), QStringLiteral("B. (3 times)"));
        QCOMPARE(box.shownText(), QStringLiteral("B. (3 times)"));
        held.closeLatest();
        QCOMPARE(held.shown.last(), QStringLiteral("C."));
        held.closeLatest();
        QVERIFY(!box.isOpen());
        QCOMPARE(box.shownText(), QString());
        // Once dismissed, the same text opens a box of its own and counts afresh.
        box.show(QStringLiteral("A."));
        QCOMPARE(held.shown.last(), QStringLiteral("A."));
        QCOMPARE(held.shown.size(), 4);
    }

    void repeatsOfWaitingErrorsAreNotDropped()
    {
        QWidget window;
        ErrorBox box(&window);
        HeldPresenter held;
        box.setPresenter(held.presenter());
        // Fills the box exactly: "error 0" shows and kMaxWaiting others wait, so one more new text
        // would be dropped.
        for (int i = 0; i <= int(ErrorBox::kMaxWaiting); ++i)
            box.show(QStringLiteral("error %1").arg(i));
        QCOMPARE(box.waitingCount(), ErrorBox::kMaxWaiting);
        box.show(QStringLiteral("error 7"));
        box.show(QStringLiteral("error 0"));
        QCOMPARE(box.droppedCount(), 0);
        QCOMPARE(box.waitingCount(), ErrorBox::kMaxWaiting);
        QCOMPARE(box.shownText(), QStringLiteral("error 0 (2 times)"));
        while (held.shown.last() != QStringLiteral("error 7 (2 times)") && box.isOpen())
            held.closeLatest();
        // Boxes 0 to 7 were presented, eight in all: the repeat raised the count of "error 7" but
        // left its place in the queue.
        QCOMPARE(held.shown.size(), 8);
    }

    void sinkOfErrorReportWhileItLives()
    {
        HeldPresenter held;
        {
            QWidget window;
            ErrorBox box(&window);
            box.setPresenter(held.presenter());
            box.installAsErrorReportSink();
            ErrorReport::show(QStringLiteral("Cannot open file \"/x/www/hslogin.html\". No such file"));
            // The report came in without a final full stop, and the box shows it with one.
            QCOMPARE(held.shown,
                     QStringList{QStringLiteral("Cannot open file \"/x/www/hslogin.html\". No such file.")});
            held.closeLatest();
        }
        // Gone with its box: errors go back to standard error, and nothing calls the old box.
        ErrorReport::show(QStringLiteral("after"));
        // `held` is declared outside the inner block so that it can still be read here; a size of
        // 1 shows that "after" did not reach it.
        QCOMPARE(held.shown.size(), 1);
    }

    // The real box opens without a nested event loop, so this test goes on while it is open.
    void criticalMessageBoxWithOneOkButton()
    {
        // Differs from the window title set below, so the title check can tell which of the two
        // the box uses.
        QCoreApplication::setApplicationName(QStringLiteral("varnel-testserver"));
        QWidget window;
        window.setWindowTitle(QStringLiteral("Varnel - Test server"));
        window.show();
        ErrorBox box(&window);
        box.show(QStringLiteral("Port in use."));
        box.show(QStringLiteral("Second."));
        QTRY_COMPARE(openBoxes().size(), 1);
        QMessageBox* shown = openBoxes().first();
        QCOMPARE(shown->icon(), QMessageBox::Critical);
        QCOMPARE(shown->windowTitle(), window.windowTitle());
        QCOMPARE(shown->text(), QStringLiteral("Port in use."));
        QCOMPARE(shown->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shown->buttons().size(), 1);
        shown->button(QMessageBox::Ok)->click();
        QTRY_COMPARE(openBoxes().size(), 1);
        // The count of one is also true while the first box stands, so the wait for the second box
        // rests on its text.
        QTRY_COMPARE(openBoxes().first()->text(), QStringLiteral("Second."));
        openBoxes().first()->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(openBoxes().isEmpty());
        QVERIFY(!box.isOpen());
    }

    // A click on the main window lets the manager activate it; the box takes the activation back, so
    // Enter (or Escape) from the keyboard still answers it.
    void keysReachTheBoxAfterTheWindowIsActivated_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        // Ok is the only button, and QMessageBox then takes it as the escape button too, so both
        // keys answer the box.
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void keysReachTheBoxAfterTheWindowIsActivated()
    {
        QFETCH(int, key);
        QWidget window;
        window.setWindowTitle(QStringLiteral("Varnel - Test server"));
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ErrorBox box(&window);
        box.show(QStringLiteral("Cannot listen on port 80: The address is protected."));
        QTRY_COMPARE(openBoxes().size(), 1);
        QMessageBox* shown = openBoxes().first();
        // The box must hold the focus before the spy starts, so that the first change recorded is
        // the one away from it.
        QTRY_COMPARE(QGuiApplication::focusWindow(), shown->windowHandle());
        // What the manager does on a click on the window: the click, then the activation.
        QSignalSpy focusMoved(qApp, &QGuiApplication::focusWindowChanged);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 150));
        window.activateWindow();
        QTRY_VERIFY(!focusMoved.isEmpty());
        // Proves that the main window really got the focus. Without this, a box that had never
        // lost it would pass the next check too.
        QCOMPARE(focusMoved.first().first().value<QWindow*>(), window.windowHandle());
        QTRY_COMPARE(QGuiApplication::focusWindow(), shown->windowHandle());
        // Sent to whichever window has the focus, as a real keyboard would, and not to the box by
        // pointer.
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key(key));
        QTRY_VERIFY(openBoxes().isEmpty());
        QVERIFY(!box.isOpen());
    }

    // The operator sees the count on the box that is open and dismisses a repeated fault once.
    void openMessageBoxCountsRepeats()
    {
        QWidget window;
        window.show();
        ErrorBox box(&window);
        for (int i = 0; i < 3; ++i)
            box.show(QStringLiteral("'12abc' is not a valid integer value."));
        QTRY_COMPARE(openBoxes().size(), 1);
        QCOMPARE(openBoxes().first()->text(),
                 QStringLiteral("'12abc' is not a valid integer value. (3 times)"));
        openBoxes().first()->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(openBoxes().isEmpty());
        QVERIFY(!box.isOpen());
        // The two repeats were added to the open box and took no place in the queue.
        QCOMPARE(box.waitingCount(), std::size_t{0});
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
