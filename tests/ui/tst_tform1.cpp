/*
 * Builds the main window in memory with recording callbacks in place of the portal, then drives it
 * with mouse, keyboard and focus events and checks what the operator would see. Input goes through
 * the real widgets to the action callbacks or straight into the settings, while log entries travel
 * the other way, from the traffic logs into the text boxes. Errors thrown by a callback end up as
 * texts in a list instead of a dialog. Positions and sizes are given at 96 dpi and scaled before
 * comparison. Tests that depend on focus or painting first show the window and wait until it is
 * active or exposed. One test starts this same program again, because screen size and scale factor
 * are fixed when the application object is created.
 */
#include "core/AccountTable.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "core/TSettings.h"
#include "router/ManualLogout.h"
#include "router/RouterCalls.h"
#include "router/TrafficLog.h"
#include "tests/support/AccountFixture.h"
#include "tests/support/FakeRouter.h"
#include "tests/ui/OperatorScreen.h"
#include "tests/ui/Readability.h"
#include "ui/AccountGrid.h"
#include "ui/AccountGridDelegate.h"
#include "ui/DpiScale.h"
#include "ui/ErrorBox.h"
#include "ui/LogView.h"
#include "ui/SpinEdit.h"
#include "ui/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QtMath>

#include <map>

using namespace varnel;

namespace {

// Holds a form together with what it works on and a record of what it did. The callbacks and the
// error presenter capture this, so a fixture must stay where it was built and must not be moved.
struct FormFixture
{
    TSettings settings;
    AccountTable table;
    TrafficLog requestLog;
    TrafficLog responseLog;
    // The callbacks append here before they throw, so a failed action is listed as well as a
    // successful one, in the order they were called.
    QStringList calls;
    QStringList shownErrors;
    QString startFailure; // when set, startPortal throws it
    // Declared last so that it is destroyed first: the settings, the table, the logs and the lists
    // the callbacks write to are still alive while the window is taken down.
    std::unique_ptr<TForm1> form;

    FormFixture()
    {
        // A path under /nonexistent keeps any accounts stored on the machine out of the table, so
        // rows hold only what a test puts there.
        table.LoadAccountTable(QStringLiteral("/nonexistent/hsaccounts.txt"));
        TForm1Actions actions;
        actions.startPortal = [this] {
            calls.append(QStringLiteral("start"));
            if (!startFailure.isEmpty())
                throw Error(startFailure);
        };
        actions.stopPortal = [this] { calls.append(QStringLiteral("stop")); };
        // Row 6 stands for a logout that fails. The call is recorded first, so the test with row 6
        // expects both the call and the error text.
        actions.logout = [this](int row) {
            calls.append(QStringLiteral("logout %1").arg(row));
            if (row == 6)
                throw Error(QStringLiteral("Logout failed"));
        };
        // The value 13 makes the handler throw. Typing "13" passes through 1 first, which
        // succeeds, so one input exercises a good call and a failing one.
        actions.applyInterval = [this](qint32 seconds) {
            calls.append(QStringLiteral("interval %1").arg(seconds));
            if (seconds == 13)
                throw Error(QStringLiteral("Unlucky"));
        };
        actions.localeChanged = [this] { calls.append(QStringLiteral("locale")); };
        form = std::make_unique<TForm1>(settings, table, requestLog, responseLog, std::move(actions));
        // Takes the place of the dialog: the text is stored and the box is told in the same call
        // that it was closed, so no test waits for someone to press a button.
        form->errorBox().setPresenter([this](const QString& text, std::function<void()> closed) {
            shownErrors.append(text);
            closed();
        });
        // Sends errors caught outside the form's own handlers to the same box, and so into
        // shownErrors; errorsOfOtherHandlersReachTheBox depends on this.
        form->errorBox().installAsErrorReportSink();
    }

    // Finds a descendant at any depth by type and object name. It does not return null: a wrong
    // name or type aborts the whole program through qFatal. Tests that should fail in one data row
    // only call findChild themselves and check the result with QVERIFY.
    template <typename T> T* child(const char* name) const
    {
        T* found = form->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QPushButton* button() const { return child<QPushButton>("Button1"); }
    SpinEdit* spin() const { return child<SpinEdit>("Spin_Seconds"); }
    // Delivers a focus-out event straight to the widget, so it works on a window that was never
    // shown, and the real focus does not move. The reason is Tab because the spin edit treats
    // moving to another control differently from a switch to another window.
    void leave(QWidget* widget) const
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(widget, &out);
    }
};

// Paints with the grid's own delegate and keeps the font and rectangle the grid gave each cell.
class RecordingDelegate : public AccountGridDelegate
{
public:
    using AccountGridDelegate::AccountGridDelegate;
    // Notes the option as the grid passed it in, before the base class draws. A cell painted more
    // than once keeps its latest font and rectangle.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painted[{index.column(), index.row()}] = {option.font, option.rect};
        AccountGridDelegate::paint(painter, option, index);
    }
    // The key is column first, then row, the reverse of QModelIndex order. It is mutable because
    // paint is const. Cells that were not painted have no entry, so a lookup must check for end().
    mutable std::map<std::pair<int, int>, std::pair<QFont, QRect>> painted;
};

// A page of the page control, inside its scroll area.
QString pageName(const QTabWidget* pages, int index)
{
    // A page that is missing, is no scroll area or holds no widget gives an empty name, so the
    // caller's comparison fails with a readable message instead of crashing on a null pointer.
    auto* scroll = qobject_cast<QScrollArea*>(pages->widget(index));
    return scroll && scroll->widget() ? scroll->widget()->objectName() : QString();
}

// Turns a rectangle given at 96 dpi into one for the widget's dpi. Position and size are scaled
// separately, just as the expected values are written, so right and bottom edges follow from the
// scaled left, top, width and height.
QRect at96(const QWidget* w, int left, int top, int width, int height)
{
    return {dpiScaled(w, left), dpiScaled(w, top), dpiScaled(w, width), dpiScaled(w, height)};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// for the test it is named after, which then runs once per row. No window is carried over from one
// test to the next, so a test can be run alone or moved.
class TestTForm1 : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row, so the application name is in place
    // before a form is built.
    void init() { QCoreApplication::setApplicationName(QStringLiteral("varnel-testserver")); }

    void window()
    {
        FormFixture f;
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Varnel - Test server"));
        QCOMPARE(f.form->size(), QSize(dpiScaled(f.form.get(), 1128), dpiScaled(f.form.get(), 512)));
        // Read before the window is shown, since a window manager may place a visible window
        // elsewhere.
        QCOMPARE(f.form->pos(), QPoint(0, 0));
        QCOMPARE(f.form->font().pointSize(), 8);
        // The window background must have the same colour as a button face, whatever palette the
        // style brings.
        QCOMPARE(f.form->palette().color(QPalette::Window), f.form->palette().color(QPalette::Button));
        auto* pages = f.child<QTabWidget>("PageControl1");
        QCOMPARE(pages->count(), 2);
        // The object names do not follow the tab order: TabSheet2 is the page at index 0 and
        // TabSheet1 the one at index 1. Tests that switch pages by index rely on this.
        QCOMPARE(pageName(pages, 0), QStringLiteral("TabSheet2"));
        QCOMPARE(pages->tabText(0), QStringLiteral("Visual"));
        QCOMPARE(pageName(pages, 1), QStringLiteral("TabSheet1"));
        QCOMPARE(pages->tabText(1), QStringLiteral("Raw http and xml"));
        QCOMPARE(pages->currentIndex(), 0);
    }

    // One row per control: object name, the page that must be its direct parent, place and text. A
    // control with no text of its own, such as the grid, expects an empty string.
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QRect>("geometry"); // at 96 dpi; an empty size: a label sized to its text
        QTest::addColumn<QString>("text");
        const QString visual = QStringLiteral("TabSheet2");
        const QString raw = QStringLiteral("TabSheet1");
        QTest::newRow("Button1") << "Button1" << visual << QRect(56, 24, 75, 25) << "Start Server";
        // Width and height 0 mark a label whose size comes from its text and font; only its
        // position is compared with the table.
        QTest::newRow("redir label") << "Label_RedirPath" << visual << QRect(56, 67, 0, 0) << "Redir Path";
        QTest::newRow("Edit_RedirPath")
            << "Edit_RedirPath" << visual << QRect(56, 83, 121, 21) << "/platform";
        QTest::newRow("Label3") << "Label3" << visual << QRect(216, 67, 0, 0) << "Router URL";
        QTest::newRow("Edit_RouterURL")
            << "Edit_RouterURL" << visual << QRect(216, 83, 225, 21) << VARNEL_DEFAULT_ROUTER_URL;
        QTest::newRow("Label2") << "Label2" << visual << QRect(56, 112, 0, 0) << "Login Path";
        QTest::newRow("Edit_LoginPath") << "Edit_LoginPath" << visual << QRect(56, 125, 121, 21) << "/login";
        QTest::newRow("Label1") << "Label1" << visual << QRect(56, 160, 0, 0) << "Users";
        QTest::newRow("Label7") << "Label7" << visual << QRect(944, 160, 0, 0) << "*0 = unlimited";
        QTest::newRow("StringGrid1") << "StringGrid1" << visual << QRect(56, 176, 1049, 257) << QString();
        QTest::newRow("Label6") << "Label6" << visual << QRect(926, 440, 0, 0)
                                << "Interval update grid (sec)";
        QTest::newRow("Spin_Seconds") << "Spin_Seconds" << visual << QRect(992, 456, 57, 22) << "5";
        QTest::newRow("Label4") << "Label4" << raw << QRect(56, 8, 0, 0) << "Requests";
        QTest::newRow("Memo_Requests") << "Memo_Requests" << raw << QRect(56, 24, 929, 218) << QString();
        QTest::newRow("Label5") << "Label5" << raw << QRect(56, 243, 0, 0) << "Responses";
        QTest::newRow("Memo_Responses") << "Memo_Responses" << raw << QRect(56, 259, 929, 218) << QString();
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, page);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        FormFixture f;
        // Looked up without the fixture's child helper, so that a missing control fails its own
        // row and the others still run.
        auto* widget = f.form->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget()->objectName(), page);
        const QWidget* form = f.form.get();
        // QRect::isEmpty is true for the 0 x 0 entries. For those the size must equal the size
        // hint, since a fixed number would hold for one font only.
        if (geometry.isEmpty()) {
            QCOMPARE(widget->pos(), at96(form, geometry.left(), geometry.top(), 0, 0).topLeft());
            QCOMPARE(widget->size(), widget->sizeHint());
        } else {
            QCOMPARE(widget->geometry(),
                     at96(form, geometry.left(), geometry.top(), geometry.width(), geometry.height()));
        }
        // Stays null when no cast below matches, which is the case for the grid. A null and an
        // empty QString compare equal, so the same expected value also serves the empty logs.
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(widget))
            shown = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            shown = edit->text();
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            shown = button->text();
        else if (auto* memo = qobject_cast<LogView*>(widget))
            shown = memo->toPlainText();
        QCOMPARE(shown, text);
    }

    // The MAC that "Delete" sends and the client's address are read whole in their 100 px columns, measured
    // with the font the grid paints them in.
    void addressesFitTheirCells_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        // The two ways of writing a MAC are measured separately: both have 17 characters, but
        // hyphens and colons, and capitals and small letters, differ in width.
        QTest::newRow("MAC, hyphens")
            << int(AccountTable::Column::Mac) << QStringLiteral("AA-BB-CC-00-11-22");
        QTest::newRow("MAC, colons") << int(AccountTable::Column::Mac) << QStringLiteral("aa:bb:cc:00:11:01");
        QTest::newRow("IPv4, longest") << int(AccountTable::Column::Ip) << QStringLiteral("255.255.255.255");
        QTest::newRow("IPv4") << int(AccountTable::Column::Ip) << QStringLiteral("100.100.100.200");
    }
    void addressesFitTheirCells()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        FormFixture f;
        const int row = 3;
        f.table.setCell(static_cast<AccountTable::Column>(column), row, text.toLatin1());
        // The view does not take ownership of a delegate, so the grid is given as its parent to
        // have it deleted along with the grid.
        auto* recorder = new RecordingDelegate(f.form->grid());
        f.form->grid()->setItemDelegate(recorder);
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        // repaint draws at once, unlike update, so the recorder has its entries before the lookup
        // that follows.
        f.form->grid()->viewport()->repaint();
        const auto painted = recorder->painted.find({column, row});
        QVERIFY(painted != recorder->painted.end());
        const auto& [font, rect] = painted->second;
        QCOMPARE(font.pointSize(), 8);
        QCOMPARE(rect.width(), dpiScaled(f.form.get(), 100));
        // Only the left indent is taken off the cell's width; text may run up to the right edge.
        // The needed width is rounded up, so 90.2 px counts as 91 and a partly cut last pixel is a
        // failure.
        const int room = rect.width() - AccountGridDelegate::kTextLeft;
        const int needed = qCeil(QFontMetricsF(font).horizontalAdvance(text));
        // The message names the family QFontInfo resolved, not the one asked for, so a substitute
        // font on a machine without the condensed face can be recognised from the failure text.
        QVERIFY2(needed <= room,
                 qPrintable(QStringLiteral("%1 needs %2 px of %3 in %4 (scripts/deps installs the "
                                           "condensed face)")
                                .arg(text)
                                .arg(needed)
                                .arg(room)
                                .arg(QFontInfo(font).family())));
    }

    // Every label shows its whole text without reaching into another control of its page.
    void labelsKeepToTheirPlace()
    {
        FormFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        // Inside this loop pageName is the page's object name and hides the function of the same
        // name above.
        for (const char* pageName : {"TabSheet2", "TabSheet1"}) {
            // Direct children only: their geometries share the page's coordinates and can be
            // compared, while inner parts such as a view's scroll bars use coordinates of their
            // own.
            const QList<QWidget*> controls =
                f.child<QWidget>(pageName)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            const QRect page = f.child<QWidget>(pageName)->rect();
            for (QWidget* control : controls) {
                auto* label = qobject_cast<QLabel*>(control);
                if (!label)
                    continue;
                // A label smaller than its size hint would cut its text off; a larger one could
                // hide an overlap problem behind empty space.
                QCOMPARE(label->size(), label->sizeHint());
                QVERIFY2(page.contains(label->geometry()), qPrintable(label->objectName()));
                // Rectangles that merely touch share no pixel and do not intersect. Two labels are
                // compared twice, once from each side, which costs nothing and needs no special
                // case.
                for (QWidget* other : controls) {
                    QVERIFY2(
                        other == label || !label->geometry().intersects(other->geometry()),
                        qPrintable(label->objectName() + QStringLiteral(" overlaps ") + other->objectName()));
                }
            }
        }
    }

    // Walks the focus chain, a closed ring that also holds inner widgets and the controls of the
    // page not in view. Filtering by name leaves the eight controls, and starting at the grid
    // fixes where the ring is cut, so the result can be compared as a list.
    void tabOrder()
    {
        FormFixture f;
        const QStringList order = {QStringLiteral("StringGrid1"),    QStringLiteral("Edit_RedirPath"),
                                   QStringLiteral("Edit_LoginPath"), QStringLiteral("Edit_RouterURL"),
                                   QStringLiteral("Spin_Seconds"),   QStringLiteral("Button1"),
                                   QStringLiteral("Memo_Requests"),  QStringLiteral("Memo_Responses")};
        QStringList seen;
        QWidget* start = f.child<QWidget>("StringGrid1");
        QWidget* w = start;
        // The body runs before the test because the walk starts on the very widget that ends it; a
        // plain while loop would stop at once.
        do {
            if (order.contains(w->objectName()) && !seen.contains(w->objectName()))
                seen.append(w->objectName());
            w = w->nextInFocusChain();
        } while (w != start);
        QCOMPARE(seen, order);
    }

    // Real Tab presses through the window, as the keyboard sends them: each moves the focus on in the tab
    // order of its page, the logs included; Shift+Tab goes back.
    void tabKeysWalkTheTabOrder_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Visual") << 0
                                << QStringList{
                                       QStringLiteral("StringGrid1"),    QStringLiteral("Edit_RedirPath"),
                                       QStringLiteral("Edit_LoginPath"), QStringLiteral("Edit_RouterURL"),
                                       QStringLiteral("Spin_Seconds"),   QStringLiteral("Button1")};
        QTest::newRow("Raw http and xml")
            << 1 << QStringList{QStringLiteral("Memo_Requests"), QStringLiteral("Memo_Responses")};
    }
    void tabKeysWalkTheTabOrder()
    {
        QFETCH(int, page);
        QFETCH(QStringList, order);
        FormFixture f;
        // The page is chosen before the window is shown, so the controls to be walked are visible
        // and can take the focus.
        f.child<QTabWidget>("PageControl1")->setCurrentIndex(page);
        f.requestLog.appendEntry("GET / HTTP/1.1");
        // The boxes bring lines in only while they are visible, so on the Visual page the entry
        // would stay pending. Flushing puts text in the box on both pages and gives the later
        // comparison something to detect a change in.
        f.child<LogView>("Memo_Requests")->flushPending();
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        f.child<QWidget>(order.first().toLatin1().constData())->setFocus(Qt::OtherFocusReason);
        // Yields an empty name when no widget has the focus, so a lost focus shows up as a failed
        // comparison.
        const auto focused = [] {
            return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        };
        QTRY_COMPARE(focused(), order.first());
        const QString requestsBefore = f.child<LogView>("Memo_Requests")->toPlainText();
        // The keys go to the window, not to a widget, so Qt passes each one to whatever has the
        // focus at that moment. Starting at 1 is right because the first control already has it.
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab);
            QCOMPARE(focused(), order.at(i));
        }
        // The focus is on the last control here, so the way back starts one before it. With six
        // controls i runs from 4 down to 0; with the two logs there is just the one step to 0.
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focused(), order.at(i));
        }
        // Tab leaves the last control of the page too, and no key typed a tab into a log.
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        // One more step back from the first control must leave it, so the focus is not trapped on
        // the page's controls.
        QVERIFY(focused() != order.first());
        QCOMPARE(f.child<LogView>("Memo_Requests")->toPlainText(), requestsBefore);
        QVERIFY(f.child<LogView>("Memo_Responses")->toPlainText().isEmpty());
    }

    // Ctrl+Tab stays the page control's key: from a log it turns to the other page and types nothing.
    void ctrlTabInALogTurnsThePage()
    {
        FormFixture f;
        auto* pages = f.child<QTabWidget>("PageControl1");
        // Index 1 is the page with the logs. From there Ctrl+Tab wraps round to index 0, as there
        // are just two pages.
        pages->setCurrentIndex(1);
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        auto* memo = f.child<LogView>("Memo_Requests");
        memo->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), memo);
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(pages->currentIndex(), 0);
        QVERIFY(memo->toPlainText().isEmpty());
    }

    // A Tab press that brings the focus to the grid shows it around the current row; focus elsewhere, the
    // grid looks as before, and the other rows never change.
    void tabIntoTheGridShowsTheFocusOnItsRow()
    {
        FormFixture f;
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        AccountGrid* grid = f.form->grid();
        // This edit follows the grid in the tab order, so a single Shift+Tab reaches the grid and
        // a single Tab leaves it again.
        f.child<QWidget>("Edit_RedirPath")->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(f.child<QWidget>("Edit_RedirPath")->hasFocus());
        // The reference picture, taken while the focus is on the edit. Both later pictures are
        // compared with it pixel by pixel.
        const QImage unfocused = grid->viewport()->grab().toImage();
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(grid->hasFocus());
        const QImage focused = grid->viewport()->grab().toImage();
        // Joins the cells of column 1 and of the last column into one rectangle spanning the row;
        // column 0 is left out.
        const QRect row = grid->visualRect(grid->model()->index(1, 1)) |
                          grid->visualRect(grid->model()->index(1, AccountTable::kColumnCount - 1));
        // Leaves two pixels on each side for a cue drawn around the row and not only inside it. A
        // change anywhere beyond that fails with its coordinates.
        const QRect outer = row.adjusted(-2, -2, 2, 2);
        int changed = 0;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                if (focused.pixel(x, y) == unfocused.pixel(x, y))
                    continue;
                QVERIFY2(outer.contains(x, y), qPrintable(QStringLiteral("changed at %1,%2").arg(x).arg(y)));
                ++changed;
            }
        }
        // Lines along the top and bottom alone are not enough. For a row of 1000 x 20 they give
        // 2000 changed pixels, which is not more than 2 * 1000, while a closed one-pixel frame
        // gives 2036.
        QVERIFY(changed > 2 * row.width());
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab);
        QVERIFY(!grid->hasFocus());
        // Once the focus has gone, the grid must match the first picture exactly, so no trace of
        // the cue may remain.
        QCOMPARE(grid->viewport()->grab().toImage(), unfocused);
    }

    // The window opens with the grid focused, and the cue around its current row is seen at once: at
    // least 3:1 against the row and against the grid, under the style's palette and a dark one. The Down
    // key takes the cue to the next row.
    void focusCueIsSeenFromTheStart_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::newRow("default") << QStringLiteral("default");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    void focusCueIsSeenFromTheStart()
    {
        QFETCH(QString, palette);
        // Must come before the fixture: the form is then built under this palette and destroyed
        // before the scope ends.
        test::PaletteScope scope(palette);
        FormFixture f;
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        AccountGrid* grid = f.form->grid();
        // No test code sets the focus here; the grid has to receive it from the window's own
        // opening.
        QTRY_VERIFY(grid->hasFocus());
        const auto rowRect = [grid](int row) {
            return grid->visualRect(grid->model()->index(row, 1)) |
                   grid->visualRect(grid->model()->index(row, AccountTable::kColumnCount - 1));
        };
        // Returns an empty string when the cue is visible enough, otherwise a description of the
        // first failure. It returns text because QVERIFY contains a plain return and cannot be
        // used in a lambda with a result.
        const auto checkCue = [&](const QImage& image, int row) -> QString {
            const QRect r = rowRect(row);
            // Sampled a few pixels in from the lower left corner, inside the frame the cue
            // occupies and away from the text, to get the row's plain background.
            const QColor rowColour = image.pixelColor(r.left() + 3, r.bottom() - 2);
            // The row used for comparison must not be the one being checked, hence 6 when the
            // checked row is 5. Rows 1 and 2 are both compared with row 5.
            const QRect other = rowRect(row == 5 ? 6 : 5);
            const QColor gridColour = image.pixelColor(other.left() + 3, other.bottom() - 2);
            // Makes sure both samples really hit plain background. Had one landed on text or on a
            // line, the contrast figures below would mean nothing.
            if (rowColour != grid->palette().color(QPalette::Active, QPalette::Highlight) ||
                gridColour != grid->palette().color(QPalette::Active, QPalette::Base))
                return QStringLiteral("row %1 is %2 in a grid of %3")
                    .arg(row)
                    .arg(rowColour.name(), gridColour.name());
            // The row's outermost pixels and the line around them, all the way round.
            for (const QRect ring : {r, r.adjusted(-1, -1, 1, 1)}) {
                // The middle of each side is sampled on two rings, the row's edge and one pixel
                // outside it, which makes eight points. The cue therefore has to be two pixels
                // thick and closed on all four sides.
                for (const QPoint p :
                     {QPoint(r.center().x(), ring.top()), QPoint(r.center().x(), ring.bottom()),
                      QPoint(ring.left(), r.center().y()), QPoint(ring.right(), r.center().y())}) {
                    const QColor cue = image.pixelColor(p);
                    const double againstRow = test::contrastOf(cue, rowColour);
                    const double againstGrid = test::contrastOf(cue, gridColour);
                    // Both ratios must reach 3. A cue with 5:1 against the grid but 2:1 against
                    // the highlighted row still fails.
                    if (againstRow < 3 || againstGrid < 3)
                        return QStringLiteral("row %1 at %2,%3: %4 is %5:1 on the row, %6:1 on the grid")
                            .arg(row)
                            .arg(p.x())
                            .arg(p.y())
                            .arg(cue.name())
                            .arg(againstRow)
                            .arg(againstGrid);
                }
            }
            return QString();
        };
        const QImage atStart = grid->viewport()->grab().toImage();
        QString problem = checkCue(atStart, 1);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The cue is checked again on row 2, which shows that it belongs to the current row and is
        // not painted at a fixed place.
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Down);
        QCOMPARE(grid->currentRow(), 2);
        const QImage moved = grid->viewport()->grab().toImage();
        problem = checkCue(moved, 2);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QRect first = rowRect(1);
        // The line above row 1 carried the cue before and must be plain again. It is compared with
        // the pixel one row height plus one further up: with a top of 50 and a height of 20, y 49
        // is held against y 28.
        QCOMPARE(moved.pixelColor(first.center().x(), first.top() - 1),
                 moved.pixelColor(first.center().x(), first.top() - 2 - first.height()));
    }

    // Two instances tell their portals apart in the corner of the tab bar, on every page.
    void portalAddressInTheTabBarCorner()
    {
        // Two forms in one process stand for two running instances.
        FormFixture first;
        FormFixture second;
        first.form->setPortalAddress(QStringLiteral("127.0.0.1"), 8080);
        second.form->setPortalAddress(QStringLiteral("0.0.0.0"), 80);
        for (FormFixture* f : {&first, &second}) {
            f->form->show();
            QVERIFY(QTest::qWaitForWindowExposed(f->form.get()));
        }
        // The titles are the same, so the corner label is what tells the windows apart.
        QCOMPARE(first.form->windowTitle(), second.form->windowTitle());
        QCOMPARE(first.child<QLabel>("Label_Portal")->text(), QStringLiteral("Portal 127.0.0.1:8080"));
        QCOMPARE(second.child<QLabel>("Label_Portal")->text(), QStringLiteral("Portal 0.0.0.0:80"));
        auto* pages = first.child<QTabWidget>("PageControl1");
        auto* label = first.child<QLabel>("Label_Portal");
        QTabBar* bar = pages->tabBar();
        for (int page = 0; page < pages->count(); ++page) {
            // The tab is clicked as the operator would do it, and the label is examined again on
            // each page in case a page change hides or moves it.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
            QCOMPARE(pages->currentIndex(), page);
            QVERIFY(label->isVisible());
            // Label and tab bar are mapped into the form's coordinates first, because a widget's
            // own geometry is relative to its parent.
            const QRect at(label->mapTo(first.form.get(), QPoint(0, 0)), label->size());
            QVERIFY(first.form->rect().contains(at));
            QVERIFY(!QRect(bar->mapTo(first.form.get(), QPoint(0, 0)), bar->size()).intersects(at));
            // A label narrower than its text would cut off the port, the part that may be all that
            // differs.
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        }
    }

    // Where the screen is smaller than the layout (a 1280 x 1024 screen at scale 1.5 and 2), the window
    // opens at the screen's size with scroll bars over the unchanged layout; Tab brings every control into
    // view. Runs in a process of its own, on that screen.
    void smallScreenScrollsOverTheLayout_data()
    {
        QTest::addColumn<QByteArray>("scale");
        QTest::newRow("1.5") << QByteArray("1.5");
        QTest::newRow("2") << QByteArray("2");
    }
    void smallScreenScrollsOverTheLayout()
    {
        QFETCH(QByteArray, scale);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform takes its screens from the configuration file. Platform and scale
        // are read when the application object is created, so changing them for this running
        // process would have no effect.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=" VARNEL_SOURCE_DIR
                                                                     "/tests/ui/screen-1280x1024.json"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        // Tells the child to run the test it would otherwise skip.
        env.insert(QStringLiteral("VARNEL_SMALL_SCREEN"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // With both channels merged, the messages below can show everything the child printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("onTheSmallScreen")});
        // Also false when the child could not be started, so that case fails here and not in the
        // output check.
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // A skipped test also ends with exit code 0. Asking for the PASS line makes sure the child
        // really ran the checks and did not just skip them.
        QVERIFY2(output.contains("PASS   : TestTForm1::onTheSmallScreen()"), output.constData());
    }
    // In an ordinary run of the whole program this is skipped; it does its work only in the child
    // process started by the test above.
    void onTheSmallScreen()
    {
        if (qEnvironmentVariableIsEmpty("VARNEL_SMALL_SCREEN"))
            QSKIP("run by smallScreenScrollsOverTheLayout");
        FormFixture f;
        const QSize room = f.form->screen()->availableGeometry().size();
        const QSize layout = at96(f.form.get(), 0, 0, 1128, 512).size();
        // A precondition, not the behaviour under test: 1280 pixels are about 853 units at scale
        // 1.5 and 640 at scale 2, both below the layout's 1128. On a wider screen the remaining
        // checks would prove nothing.
        QVERIFY2(room.width() < layout.width(), qPrintable(QString::number(room.width())));
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        QVERIFY(f.form->frameGeometry().width() <= room.width() &&
                f.form->frameGeometry().height() <= room.height());
        // The window's frame has to fit as well, so its share is subtracted: with 640 available
        // and a frame adding 4, the inside must be 636 wide.
        QCOMPARE(f.form->width(), room.width() - (f.form->frameGeometry().width() - f.form->width()));
        auto* scroll = f.child<QScrollArea>("ScrollArea_TabSheet2");
        // Waited for, because scroll bars appear only once the layout has been worked out for the
        // new size.
        QTRY_VERIFY(scroll->horizontalScrollBar()->isVisible());
        // The page control, its tab bar and the portal's address in its corner stay within the window.
        QCOMPARE(f.child<QTabWidget>("PageControl1")->size(), f.form->size());
        const QWidget* portal = f.child<QWidget>("Label_Portal");
        QVERIFY(f.form->rect().contains(QRect(portal->mapTo(f.form.get(), QPoint(0, 0)), portal->size())));
        // The controls keep their full-size places; the page is scrolled, not squeezed.
        QCOMPARE(f.child<QWidget>("StringGrid1")->geometry(), at96(f.form.get(), 56, 176, 1049, 257));
        QCOMPARE(f.child<QWidget>("Spin_Seconds")->geometry(), at96(f.form.get(), 992, 456, 57, 22));
        // Tab from the grid walks the page: each control is scrolled into view, the spin edit too.
        QTRY_VERIFY(f.form->grid()->hasFocus());
        for (const char* name :
             {"Edit_RedirPath", "Edit_LoginPath", "Edit_RouterURL", "Spin_Seconds", "Button1"}) {
            QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab);
            QWidget* control = f.child<QWidget>(name);
            QVERIFY2(control->hasFocus(),
                     qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                            : QString()));
            // Mapped into the viewport, so the rectangle reflects how far the page is scrolled at
            // this moment. The control must be visible as a whole, not just touch the visible
            // part.
            const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
            QVERIFY2(
                scroll->viewport()->rect().contains(shown),
                qPrintable(
                    QStringLiteral("%1 at %2,%3").arg(QLatin1String(name)).arg(shown.x()).arg(shown.y())));
        }
    }

    void memosShowTheLogsAsOperatorText()
    {
        FormFixture f;
        for (const char* name : {"Memo_Requests", "Memo_Responses"}) {
            auto* memo = f.child<LogView>(name);
            // The logs accept typing, which is why the tests about Tab and Ctrl+Tab check that no
            // character ends up in them.
            QVERIFY(!memo->isReadOnly());
            QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            // The box's line limit is tied to the log's own constant, so changing one without the
            // other fails here.
            QCOMPARE(memo->maximumLineCount(), TrafficLog::kMaxLines);
        }
    }

    // The caption names what the next click will do, so after a successful start it reads "Stop
    // Server". Three clicks cover start, stop and starting again after a stop.
    void threeClicksToggle()
    {
        FormFixture f;
        QStringList captions;
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(f.button(), Qt::LeftButton);
            captions.append(f.button()->text());
        }
        QCOMPARE(captions, (QStringList{QStringLiteral("Stop Server"), QStringLiteral("Start Server"),
                                        QStringLiteral("Stop Server")}));
        QCOMPARE(f.calls,
                 (QStringList{QStringLiteral("start"), QStringLiteral("stop"), QStringLiteral("start")}));
        QVERIFY(f.shownErrors.isEmpty());
    }

    // When the start callback throws, the caption must not change, so the next click is again a
    // start and not a stop. The error text is shown with a full stop added at its end.
    void failedStartIsReported()
    {
        FormFixture f;
        f.startFailure = QStringLiteral("Cannot listen on port 80: Address in use");
        QTest::mouseClick(f.button(), Qt::LeftButton);
        QCOMPARE(f.button()->text(), QStringLiteral("Start Server"));
        QCOMPARE(f.shownErrors, QStringList{QStringLiteral("Cannot listen on port 80: Address in use.")});
        // The window carries on: the next click starts again.
        f.startFailure.clear();
        QTest::mouseClick(f.button(), Qt::LeftButton);
        QCOMPARE(f.button()->text(), QStringLiteral("Stop Server"));
        QCOMPARE(f.calls, (QStringList{QStringLiteral("start"), QStringLiteral("start")}));
    }

    // Each keystroke applies the value typed so far, in range or not, and the correction waits
    // until the edit is left: 0 becomes 5 and 2000 becomes 1000. The 1 on the way to 13 is not
    // corrected, since otherwise 13 could not be typed.
    void spinChangesApplyTheInterval_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<qint32>("seconds");
        QTest::newRow("0, then 5 on leaving")
            << QStringLiteral("0") << QStringList{QStringLiteral("interval 0"), QStringLiteral("interval 5")}
            << 5;
        QTest::newRow("2000, then 1000 on leaving")
            << QStringLiteral("2000")
            << QStringList{QStringLiteral("interval 2"), QStringLiteral("interval 20"),
                           QStringLiteral("interval 200"), QStringLiteral("interval 2000"),
                           QStringLiteral("interval 1000")}
            << 1000;
        QTest::newRow("an error in the handler is shown, the edit goes on")
            << QStringLiteral("13")
            << QStringList{QStringLiteral("interval 1"), QStringLiteral("interval 13")} << 13;
    }
    void spinChangesApplyTheInterval()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, calls);
        QFETCH(qint32, seconds);
        FormFixture f;
        // The edit starts with "5"; selecting it makes the first key replace it. Without this,
        // typing 0 would add to the old digit.
        f.spin()->selectAll();
        QTest::keyClicks(f.spin(), typed);
        f.leave(f.spin());
        QCOMPARE(f.calls, calls);
        // Holds for 13 too: the setting keeps the typed value although the handler threw.
        QCOMPARE(f.settings.Seconds, seconds);
        QCOMPARE(f.shownErrors,
                 typed == QStringLiteral("13") ? QStringList{QStringLiteral("Unlucky.")} : QStringList{});
    }

    // A pause typed as "0" lasts while the operator works in another program, and ends when the operator
    // moves on to another control of the window.
    void pauseLastsWhileAnotherWindowIsActive()
    {
        FormFixture f;
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        f.spin()->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), f.spin());
        f.spin()->selectAll();
        QTest::keyClick(f.form->windowHandle(), Qt::Key_0);
        QCOMPARE(f.spin()->text(), QStringLiteral("0"));

        // A second top-level window in this process takes the place of another program; activating
        // it takes the focus away from the spin edit through a window change, not through Tab.
        QWidget browser;
        browser.setWindowTitle(QStringLiteral("another program"));
        browser.show();
        browser.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&browser));
        QVERIFY(!f.spin()->hasFocus());
        // The edit has lost the focus, yet 0 must stay: a pause that ended here would resume the
        // updates while the operator is away.
        QCOMPARE(f.spin()->text(), QStringLiteral("0"));
        QCOMPARE(f.settings.Seconds, 0);

        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        // Activating the window again returns the focus to the spin edit, and coming back must not
        // correct the value either.
        QTRY_COMPARE(QApplication::focusWidget(), f.spin());
        QCOMPARE(f.spin()->text(), QStringLiteral("0"));
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.button());
        QCOMPARE(f.spin()->text(), QStringLiteral("5"));
        // Exactly two calls: 0 when typed and 5 on moving to the button. Switching windows in
        // between added none.
        QCOMPARE(f.calls, (QStringList{QStringLiteral("interval 0"), QStringLiteral("interval 5")}));
        QCOMPARE(f.settings.Seconds, 5);
    }

    // Closing counts as leaving the edit: 2000 is still being edited when the window closes and
    // must be stored as 1000.
    void closingTheWindowEndsThePause()
    {
        FormFixture f;
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        f.spin()->setFocus(Qt::MouseFocusReason);
        f.spin()->selectAll();
        QTest::keyClicks(f.spin(), QStringLiteral("2000"));
        f.form->close();
        QCOMPARE(f.spin()->text(), QStringLiteral("1000"));
        QCOMPARE(f.settings.Seconds, 1000);
    }

    // Unlike closing, destroying the form must not correct the value through the callback. The
    // focused edit holds 0, so a late focus-out would show up as an added "interval 5".
    void destroyingTheWindowCallsNoHandler()
    {
        FormFixture f;
        f.form->show();
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        f.spin()->setFocus(Qt::MouseFocusReason);
        f.spin()->selectAll();
        QTest::keyClicks(f.spin(), QStringLiteral("0"));
        f.form.reset();
        QCOMPARE(f.calls, QStringList{QStringLiteral("interval 0")});
    }

    // Row 6 is the one for which the fixture's logout throws, so both outcomes pass through the
    // same menu steps.
    void deleteLogsOutTheRowUnderTheRightClick_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("row 4") << 4 << QStringList{};
        QTest::newRow("row 6, logout fails") << 6 << QStringList{QStringLiteral("Logout failed.")};
    }
    void deleteLogsOutTheRowUnderTheRightClick()
    {
        QFETCH(int, row);
        QFETCH(QStringList, errors);
        FormFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        AccountGrid* grid = f.form->grid();
        // Starting from row 1, neither 4 nor 6 is current yet, so the later check proves that the
        // right click itself selected the row.
        QCOMPARE(f.form->currentRow(), 1);
        const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
        QTest::mousePress(grid->viewport(), Qt::RightButton, {}, at);
        auto* menu = f.child<QMenu>("PopupMenu1");
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(f.form->currentRow(), row);
        auto* remove = f.child<QAction>("Delete1");
        QCOMPARE(remove->text(), QStringLiteral("Delete"));
        QCOMPARE(menu->actions(), QList<QAction*>{remove});
        // The action is triggered directly, which leaves the popup open, so it is closed by hand
        // afterwards.
        remove->trigger();
        menu->close();
        QCOMPARE(f.calls, QStringList{QStringLiteral("logout %1").arg(row)});
        QCOMPARE(f.shownErrors, errors);
    }

    // Counterpart to the right click: the row becomes current, but the menu stays hidden.
    void leftClickOpensNoMenu()
    {
        FormFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        AccountGrid* grid = f.form->grid();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(4, 2)).center());
        QCOMPARE(f.form->currentRow(), 4);
        QVERIFY(!f.child<QMenu>("PopupMenu1")->isVisible());
    }

    // "Delete" on row 3; while the router is asked, the operator clicks row 5. The reply is row 3's.
    void logoutKeepsItsRowWhenTheCurrentRowMoves()
    {
        // Built from the real router calls and logout code instead of the fixture, because the
        // question is which row is used after waiting for an answer.
        test::FakeRouter router;
        // Holding the reply keeps the logout unfinished until releaseHeld is called, which leaves
        // time to move the current row.
        router.setMode(test::FakeRouter::Mode::Hold);
        router.enqueueReply(test::FakeRouter::xmlReply(
            "<DelUser><Status>Logged Out</Status><Bandwidth>7</Bandwidth></DelUser>"));
        TSettings settings;
        settings.RouterURL = router.url();
        TrafficLog requests, responses;
        RouterCalls calls(settings, requests, responses);
        test::AccountFixture accounts;
        accounts.online(3, "192.0.2.3");
        accounts.online(5, "192.0.2.5");
        ManualLogout logout(accounts.table, calls);
        TForm1Actions actions;
        actions.logout = [&](int row) { logout.Delete1Click(row); };
        TForm1 form(settings, accounts.table, requests, responses, actions);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        AccountGrid* grid = form.grid();
        grid->setCurrentRow(3);
        // Runs when the request has arrived and the logout is still waiting for its reply: first
        // the current row moves to 5, then the reply is let go. The opposite order could finish
        // the logout before the click.
        connect(&router, &test::FakeRouter::requestReceived, this, [&] {
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(5, 2)).center());
            router.releaseHeld();
        });
        form.findChild<QAction*>(QStringLiteral("Delete1"))->trigger();
        QCOMPARE(form.currentRow(), 5);
        QCOMPARE(router.paths().size(), 1);
        QVERIFY(router.paths().at(0).contains("ipaddr=192.0.2.3&"));
        QCOMPARE(accounts.table.cell(AccountTable::Column::Status, 3), QByteArray(" Offline"));
        QCOMPARE(accounts.table.cell(AccountTable::Column::Status, 5), QByteArray(" Online"));
        // 7 below 300000000, the Bandwidth in the reply, so the amount was booked on row 3. Row 5
        // must keep its round figure, although it was current when the reply came.
        QCOMPARE(accounts.table.GetQuotaTally(3), qint64(299999993));
        QCOMPARE(accounts.table.GetQuotaTally(5), qint64(100000000));
    }

    void resizingMovesOnlyThePageControl()
    {
        FormFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        auto* pages = f.child<QTabWidget>("PageControl1");
        QTRY_COMPARE(pages->size(), f.form->size());
        // Taken from both pages, so the page not in view is checked too. The order of this list
        // and of the saved rectangles must stay the same, as they are compared by index.
        QList<QWidget*> controls;
        for (QWidget* page : {f.child<QWidget>("TabSheet1"), f.child<QWidget>("TabSheet2")})
            controls += page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QList<QRect> before;
        for (QWidget* control : controls)
            before.append(control->geometry());
        // Smaller than the layout, the page shows scroll bars over its controls.
        auto* scroll = f.child<QScrollArea>("ScrollArea_TabSheet2");
        for (const QSize size : {QSize(1400, 700), QSize(600, 300)}) {
            f.form->resize(size);
            QTRY_COMPARE(pages->size(), size);
            QCOMPARE(pages->pos(), QPoint(0, 0));
            // Width alone decides for both scroll bars, which works because each size is either
            // larger or smaller than 1128 x 512 in both directions. A size such as 1400 x 300
            // would need separate conditions.
            const bool smaller = size.width() < 1128;
            QTRY_COMPARE(scroll->horizontalScrollBar()->isVisible(), smaller);
            QTRY_COMPARE(scroll->verticalScrollBar()->isVisible(), smaller);
            for (qsizetype i = 0; i < controls.size(); ++i)
                QCOMPARE(controls[i]->geometry(), before[i]);
        }
    }

    void editsWriteThroughToTheSettings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("redirect path") << "Edit_RedirPath"
                                       << " /portal " << QByteArray(" /portal ");
        QTest::newRow("login path, windows-1252") << "Edit_LoginPath"
                                                  << "/caf\u00e9\u20ac" << QByteArray("/caf\xe9\x80");
        QTest::newRow("router url, outside windows-1252") << "Edit_RouterURL"
                                                          << "http://\u0109" << QByteArray("http://\xc4\x89");
        QTest::newRow("emptied") << "Edit_RouterURL"
                                 << "" << QByteArray();
    }
    void editsWriteThroughToTheSettings()
    {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(QByteArray, stored);
        FormFixture f;
        auto* edit = f.form->findChild<QLineEdit*>(name);
        QVERIFY(edit);
        // Copied before the edit is touched, so the comparison at the end can show a write to the
        // wrong field.
        const TSettings before = f.settings;
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        edit->insert(typed); // what typing or a paste does
        // Picks the field that belongs to the edit. A name that is neither of the two paths falls
        // through to RouterURL, so a row for a new edit needs a branch here.
        QByteArray TSettings::*field = name == QStringLiteral("Edit_RedirPath")   ? &TSettings::RedirPath
                                       : name == QStringLiteral("Edit_LoginPath") ? &TSettings::LoginPath
                                                                                  : &TSettings::RouterURL;
        QCOMPARE(f.settings.*field, stored);
        // The other settings are untouched.
        TSettings expected = before;
        expected.*field = stored;
        QCOMPARE(f.settings.RedirPath, expected.RedirPath);
        QCOMPARE(f.settings.LoginPath, expected.LoginPath);
        QCOMPARE(f.settings.RouterURL, expected.RouterURL);
        QCOMPARE(f.settings.Seconds, expected.Seconds);
    }

    void editsStartWithTheSettings()
    {
        TSettings settings;
        settings.RedirPath = QByteArrayLiteral("/caf\xe9");
        settings.Seconds = 30;
        AccountTable table;
        TrafficLog requests, responses;
        int intervals = 0;
        TForm1Actions actions;
        actions.applyInterval = [&](qint32) { ++intervals; };
        TForm1 form(settings, table, requests, responses, actions);
        QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("Edit_RedirPath"))->text(),
                 QStringLiteral("/caf\u00e9"));
        QCOMPARE(form.findChild<SpinEdit*>(QStringLiteral("Spin_Seconds"))->text(), QStringLiteral("30"));
        // Filling the edits must not write back changed bytes, nor count as a change by the
        // operator: the interval callback has not run although 30 differs from the usual 5.
        QCOMPARE(settings.RedirPath, QByteArray("/caf\xe9"));
        QCOMPARE(intervals, 0);
    }

    void logLinesShowAfterTheBatch()
    {
        FormFixture f;
        // The boxes bring lines in only while they can be seen.
        f.form->show();
        f.child<QTabWidget>("PageControl1")->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        auto* requests = f.child<LogView>("Memo_Requests");
        auto* responses = f.child<LogView>("Memo_Responses");
        f.requestLog.appendEntry("GET /platform?mac=aa HTTP/1.1");
        f.requestLog.appendEntry("caf\xe9");
        f.responseLog.appendEntry("<Status>Logged In</Status>");
        // Drawn in one batch, not line by line.
        QVERIFY(requests->toPlainText().isEmpty());
        const QString separator = QString::fromLatin1(TrafficLog::separatorLine());
        // Each entry is followed by a separator line. Two entries therefore make four lines, and
        // the count of 4 below also rules out an empty line at the end.
        QTRY_COMPARE(requests->toPlainText(), QStringLiteral("GET /platform?mac=aa HTTP/1.1\n") + separator +
                                                  QStringLiteral("\ncaf\u00e9\n") + separator);
        QTRY_COMPARE(responses->toPlainText(), QStringLiteral("<Status>Logged In</Status>\n") + separator);
        QCOMPARE(requests->blockCount(), 4);
    }

    void logViewFollowsTheEndOnlyAtTheEnd()
    {
        FormFixture f;
        f.form->show();
        auto* pages = f.child<QTabWidget>("PageControl1");
        pages->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        auto* memo = f.child<LogView>("Memo_Requests");
        QScrollBar* bar = memo->verticalScrollBar();
        // With a separator after each entry, this adds far more lines than the box can show, so
        // there is something to scroll.
        for (int i = 0; i < 200; ++i)
            f.requestLog.appendEntry("line " + QByteArray::number(i));
        // Waits for the batch to be drawn; until then the scroll bar's range does not yet cover
        // the new lines.
        QTRY_VERIFY(memo->pendingCount() == 0);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        f.requestLog.appendEntry("more");
        QTRY_VERIFY(memo->pendingCount() == 0);
        QCOMPARE(bar->value(), bar->maximum());

        // Stands for an operator reading further up. New text must arrive at the end without
        // moving the view, so the bar stays at 3.
        bar->setValue(3);
        f.requestLog.appendEntry("while reading above");
        QTRY_VERIFY(memo->pendingCount() == 0);
        QVERIFY(memo->toPlainText().endsWith(QStringLiteral("while reading above\n") +
                                             QString::fromLatin1(TrafficLog::separatorLine())));
        QCOMPARE(bar->value(), 3);
    }

    void localeChangeIsPassedOn()
    {
        FormFixture f;
        // Sent straight to the form, so the system's locale need not change for the callback to
        // run.
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(f.form.get(), &change);
        QCOMPARE(f.calls, QStringList{QStringLiteral("locale")});
    }

    void errorsOfOtherHandlersReachTheBox()
    {
        FormFixture f;
        // The result is false because the function threw. The error did not come from one of the
        // form's own actions, yet it reaches the form's box through the sink installed by the
        // fixture.
        QVERIFY(!runReportingErrors([] { throw Error(QStringLiteral("Tick failed")); }));
        QCOMPARE(f.shownErrors, QStringList{QStringLiteral("Tick failed.")});
    }
};

// Creates the QApplication and runs the slots, or just those named on the command line, which is
// how the child process gets to onTheSmallScreen. The moc output is included below because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestTForm1)
#include "tst_tform1.moc"
