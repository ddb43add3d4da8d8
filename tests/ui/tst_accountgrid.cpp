/*
 * Tests the account grid as a shown widget over a real account table: its sizes, mouse and key
 * rules, text decoding, tooltips and drawn pixels. GridFixture fills the table and shows the grid;
 * a test then sends events and asks for the selection, or grabs a picture and compares pixels. Row
 * 0 and column 0 are the fixed cells with headers and numbers, so account rows start at 1. Tests
 * of the cells' drawing clear the focus before the grab, because the focus frame would change
 * pixels around the current row.
 */
#include "core/AccountTable.h"
#include "ui/AccountGrid.h"
#include "ui/AccountGridModel.h"
#include "ui/DpiScale.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace varnel;

namespace {

// Pixels that stand out from the cell's background: the ink of its text.
QRect inkBox(const QImage& image, const QRect& area, const QColor& background)
{
    // Stays a null rectangle when nothing stands out, which callers rule out with isValid() before
    // they measure.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The sum of the three channel differences, from 0 to 765.
            const int distance = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                                 qAbs(c.blue() - background.blue());
            // Black on white differs by 765 and counts; a faint smoothed pixel such as grey 200 on
            // white differs by 165 and does not.
            if (distance > 200)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// How many pixels of two pictures of the same widget differ on a rectangle's edges (two pixels either
// side of them) and how many outside the rectangle and its edges.
struct Changes
{
    int onEdges = 0;
    int outside = 0;
};
// Both pictures must have the same size, since the loops run over the first and read the second at
// the same points. Changes well inside the rectangle are counted in neither field.
Changes changesAround(const QImage& a, const QImage& b, const QRect& rect)
{
    Changes changes;
    // For a rectangle from x 10 to 109, outer spans 8 to 111 and inner 12 to 107, so the edge
    // bands are 8 to 11 and 108 to 111.
    const QRect outer = rect.adjusted(-2, -2, 2, 2);
    const QRect inner = rect.adjusted(2, 2, -2, -2);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            const QPoint p(x, y);
            if (!outer.contains(p))
                ++changes.outside;
            else if (!inner.contains(p))
                ++changes.onEdges;
        }
    }
    return changes;
}

// The members depend on each other in this order: the grid refers to the table and the model
// tester to the grid's model, so the declarations must not be swapped.
struct GridFixture
{
    AccountTable table;
    AccountGrid grid{table};
    // Checks every change the model signals against the item model rules while the test runs.
    QAbstractItemModelTester modelTester{grid.model(),
                                         QAbstractItemModelTester::FailureReportingMode::QtTest};

    GridFixture()
    {
        // The path does not exist, so no account file of the machine can influence the test; the
        // accounts come from the loop below.
        table.LoadAccountTable(QStringLiteral("/nonexistent/hsaccounts.txt"));
        // Starts at 1 to leave the header row as the load made it.
        for (int row = 1; row < AccountTable::kRowCount; ++row) {
            // The leading blank is part of the stored text: row 2 holds " USER2", which
            // noCellEditorEver() expects unchanged.
            table.setCell(AccountTable::Column::User, row, " USER" + QByteArray::number(row));
            table.setCell(AccountTable::Column::Quota, row, QByteArrayLiteral(" 100000000"));
            table.setCell(AccountTable::Column::Time, row, QByteArrayLiteral(" 3600"));
        }
        // Taller than its rows, so there are points below row 7 that hit no cell.
        grid.resize(dpiScaled(&grid, 1049), dpiScaled(&grid, 257));
        grid.show();
    }

    // A cell's rectangle in the coordinates of the grabbed grid.
    QRect cellRect(int column, int row) const
    {
        // visualRect() counts from the viewport, while a grab of the whole grid starts at the
        // widget's corner, so the viewport's position is added.
        return grid.visualRect(grid.model()->index(row, column)).translated(grid.viewport()->pos());
    }
    QPoint cellCentre(int column, int row) const
    {
        // Left in viewport coordinates, because the mouse events are sent to the viewport.
        return grid.visualRect(grid.model()->index(row, column)).center();
    }
    QPoint belowLastRow() const
    {
        // Column 3 is as good as any account column here; the point lies 30 pixels under its last
        // cell, in the space the fixture's height leaves free.
        const QRect last = grid.visualRect(grid.model()->index(AccountTable::kRowCount - 1, 3));
        return {last.center().x(), last.bottom() + 30};
    }
    void press(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers = {})
    {
        // Press and release at one point make a plain click without any drag.
        QTest::mousePress(grid.viewport(), button, modifiers, at);
        QTest::mouseRelease(grid.viewport(), button, modifiers, at);
    }
    QList<int> selectedRows() const
    {
        // Each selected row is represented by its index in column 1, the first column that is not
        // fixed.
        QList<int> rows;
        for (const QModelIndex& index : grid.selectionModel()->selectedRows(1))
            rows.append(index.row());
        // The selection model promises no row order, so the rows are sorted to compare with plain
        // lists.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

} // namespace

// Every private slot is a test case of its own, except those ending in _data, which supply the
// rows for the slot of the same name. Cases share no state, as each builds its own table and grid.
class TestAccountGrid : public QObject
{
    Q_OBJECT

private slots:
    void startsOnRowOneSelected()
    {
        // Nothing has been clicked or typed yet, so this is the selection that loading and showing
        // leave behind.
        GridFixture f;
        QCOMPARE(f.grid.currentRow(), 1);
        QCOMPARE(f.selectedRows(), QList<int>{1});
    }

    void modelKeepsTheItemModelRules()
    {
        AccountTable table;
        AccountGridModel model(table);
        // Attached before the load, so the signals of the load are checked as well.
        const QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        table.LoadAccountTable(QStringLiteral("/nonexistent/hsaccounts.txt"));
        QCOMPARE(model.rowCount(), AccountTable::kRowCount);
        QCOMPARE(model.columnCount(), AccountTable::kColumnCount);
        // The fixed row and column are written too, as the model has to report changes there by
        // the same rules.
        for (int row = 0; row < AccountTable::kRowCount; ++row) {
            for (int column = 0; column < AccountTable::kColumnCount; ++column)
                table.setCell(static_cast<AccountTable::Column>(column), row,
                              "cell " + QByteArray::number(row * 100 + column));
        }
        // Row 7 and column 9 were filled with 7 * 100 + 9, so a mix-up of row and column would
        // show another number.
        QCOMPARE(model.index(7, 9).data().toString(), QStringLiteral("cell 709"));
        // A second load replaces cells that are already filled; it has to keep the rules and the
        // size as the first did.
        table.LoadAccountTable(QStringLiteral("/nonexistent/hsaccounts.txt"));
        QCOMPARE(model.rowCount(), AccountTable::kRowCount);
    }

    void sizesFollowTheTable()
    {
        AccountTable table;
        AccountGrid grid(table);
        // Before the load column 0 is as wide as the others; the load narrows it. Without scaling
        // that is 101 pixels here and 21 below.
        QCOMPARE(grid.columnWidth(0), dpiScaled(&grid, 100) + 1);
        table.LoadAccountTable(QStringLiteral("/nonexistent/hsaccounts.txt"));
        // Every section holds its cell and one grid line.
        QCOMPARE(grid.columnWidth(0), dpiScaled(&grid, 20) + 1);
        QCOMPARE(grid.rowHeight(0), dpiScaled(&grid, 20) + 1);
        // Column 0 and row 0 have sizes of their own, checked above, so both loops start at 1.
        for (int column = 1; column < AccountTable::kColumnCount; ++column)
            QCOMPARE(grid.columnWidth(column), dpiScaled(&grid, 100) + 1);
        for (int row = 1; row < AccountTable::kRowCount; ++row)
            QCOMPARE(grid.rowHeight(row), dpiScaled(&grid, 16) + 1);
        // The cell's rectangle leaves out the grid line: 100 by 16 in sections of 101 by 17
        // without scaling.
        QCOMPARE(grid.visualRect(grid.model()->index(3, 9)).size(),
                 QSize(dpiScaled(&grid, 100), dpiScaled(&grid, 16)));
        // Fixed sections cannot be dragged to another size, so the measured sizes hold for good.
        QCOMPARE(grid.horizontalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
        QCOMPARE(grid.verticalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
        QVERIFY(!grid.horizontalHeader()->sectionsMovable());
    }

    void cellsAreReadFromTheTable_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        // The leading blank must reach the view; trimming it would shift the drawn text.
        QTest::newRow("ascii with its blank") << QByteArray(" 3600") << QStringLiteral(" 3600");
        // A lone byte E9 is not valid UTF-8 and is read as Windows-1252; the bytes C3 A9 in the
        // next row are valid UTF-8. Both have to show the same letter.
        QTest::newRow("windows-1252") << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
        QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
        QTest::newRow("emptied") << QByteArray() << QString();
    }
    void cellsAreReadFromTheTable()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        GridFixture f;
        // Made after the fixture has filled the table, so it counts only the one change below.
        QSignalSpy changed(f.grid.model(), &QAbstractItemModel::dataChanged);
        f.table.setCell(AccountTable::Column::Device, 3, stored);
        QCOMPARE(changed.count(), 1);
        const QModelIndex index = f.grid.model()->index(3, int(AccountTable::Column::Device));
        // The signal must name exactly the changed cell, not a larger area; its first argument is
        // the top left index.
        QCOMPARE(changed.first().at(0).toModelIndex(), index);
        QCOMPARE(index.data().toString(), shown);
    }

    void mouseRule_data()
    {
        // The last two columns hold the expected outcome: the current row after the click, and
        // whether the popup is requested.
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<int>("column"); // -1: below the last row
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<bool>("menu");
        // Clicks on fixed cells or on no cell leave row 1 current and open no menu, whichever
        // button is used.
        QTest::newRow("right on the header row") << Qt::RightButton << 4 << 0 << 1 << false;
        QTest::newRow("left on the header row") << Qt::LeftButton << 4 << 0 << 1 << false;
        QTest::newRow("right on the number column") << Qt::RightButton << 0 << 4 << 1 << false;
        QTest::newRow("left on the number column") << Qt::LeftButton << 0 << 4 << 1 << false;
        QTest::newRow("right below row 7") << Qt::RightButton << -1 << -1 << 1 << false;
        QTest::newRow("left below row 7") << Qt::LeftButton << -1 << -1 << 1 << false;
        // On an account row all three buttons move the current row, but only the right one asks
        // for the menu.
        QTest::newRow("right on row 4") << Qt::RightButton << 3 << 4 << 4 << true;
        QTest::newRow("left on row 4") << Qt::LeftButton << 3 << 4 << 4 << false;
        QTest::newRow("middle on row 4") << Qt::MiddleButton << 3 << 4 << 4 << false;
        // The row does not change here, so the request must not depend on a change of the current
        // row.
        QTest::newRow("right on row 1, the current one") << Qt::RightButton << 9 << 1 << 1 << true;
    }
    void mouseRule()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(int, currentRow);
        QFETCH(bool, menu);
        GridFixture f;
        QSignalSpy popup(&f.grid, &AccountGrid::popupRequested);
        // A negative column stands for the point under the last row, where there is no cell to
        // take the centre of.
        const QPoint at = column < 0 ? f.belowLastRow() : f.cellCentre(column, row);
        // Confirms before the click that the point hits the intended cell. The result holds the
        // column as x and the row as y, and -1 for both when no cell is hit.
        QCOMPARE(f.grid.cellAt(at), column < 0 ? QPoint(-1, -1) : QPoint(column, row));
        f.press(button, at);
        QCOMPARE(f.grid.currentRow(), currentRow);
        // Selection and current row have to agree in all these cases, also where the click was
        // ignored.
        QCOMPARE(f.selectedRows(), QList<int>{currentRow});
        QCOMPARE(popup.count(), menu ? 1 : 0);
    }

    void pressOnAnotherRowMakesItTheOnlySelection_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void pressOnAnotherRowMakesItTheOnlySelection()
    {
        QFETCH(Qt::MouseButton, button);
        GridFixture f;
        // A click on row 2 and a shift click on row 4 select the range from 2 to 4, which the
        // press below then has to replace.
        f.press(Qt::LeftButton, f.cellCentre(2, 2));
        f.press(Qt::LeftButton, f.cellCentre(2, 4), Qt::ShiftModifier);
        QCOMPARE(f.selectedRows(), (QList<int>{2, 3, 4}));
        // A press on a row of the selection that is not current: it becomes current and alone.
        f.press(button, f.cellCentre(5, 3));
        QCOMPARE(f.grid.currentRow(), 3);
        QCOMPARE(f.selectedRows(), QList<int>{3});
    }

    void dragSelectsSeveralRowsButNeverTheFixedOnes()
    {
        GridFixture f;
        QWidget* viewport = f.grid.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, f.cellCentre(3, 5));
        // The event is built by hand to carry the left button as held down; that makes the move a
        // drag.
        const auto move = [&](QPoint to) {
            QMouseEvent event(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &event);
        };
        // Moves upward from row 5 and stops at row 2 before it enters the header row, so row 1 is
        // never touched.
        move(f.cellCentre(3, 3));
        move(f.cellCentre(3, 2));
        move(f.cellCentre(3, 0)); // over the header row
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, f.cellCentre(3, 0));
        // The header row is passed over without effect: the range still ends at row 2, the last
        // account row under the pointer.
        QCOMPARE(f.selectedRows(), (QList<int>{2, 3, 4, 5}));
        QCOMPARE(f.grid.currentRow(), 2);
    }

    void keysNeverReachTheFixedCells()
    {
        GridFixture f;
        f.grid.setFocus();
        // Row 1 is the first account row, so one step up would enter the header row.
        QTest::keyClick(&f.grid, Qt::Key_Up);
        QCOMPARE(f.grid.currentRow(), 1);
        // Home and then Left both aim at the number column; the current column has to stay at 1 or
        // above.
        QTest::keyClick(&f.grid, Qt::Key_Home);
        QTest::keyClick(&f.grid, Qt::Key_Left);
        QVERIFY(f.grid.currentIndex().column() >= 1);
        // Shows that the keys do work, since a grid that ignored them would pass the checks above.
        QTest::keyClick(&f.grid, Qt::Key_Down);
        QCOMPARE(f.grid.currentRow(), 2);
    }

    // Moving through the rows by key shows the style's focus frame around the current row, and nowhere
    // else: the cells keep their drawing; the frame goes when the focus does.
    void focusFrameAroundTheCurrentRow()
    {
        GridFixture f;
        f.grid.activateWindow();
        // A widget gets the keyboard focus only in an active window, so the test waits for that
        // first.
        QVERIFY(QTest::qWaitForWindowActive(&f.grid));
        f.grid.setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(f.grid.hasFocus());
        // The keys go to the window rather than straight to the widget, on the route that real key
        // presses take.
        QTest::keyClick(f.grid.windowHandle(), Qt::Key_Down);
        QTest::keyClick(f.grid.windowHandle(), Qt::Key_Down);
        QCOMPARE(f.grid.currentRow(), 3);
        const QImage focused = f.grid.viewport()->grab().toImage();
        f.grid.clearFocus();
        QVERIFY(!f.grid.hasFocus());
        const QImage unfocused = f.grid.viewport()->grab().toImage();
        // In the viewport's coordinates: the view's frame has a focus look of its own.
        const QAbstractItemModel* model = f.grid.model();
        // The union of the first and last account cells spans the whole row, without the number
        // column.
        const QRect row = f.grid.visualRect(model->index(3, 1)) |
                          f.grid.visualRect(model->index(3, AccountTable::kColumnCount - 1));
        const Changes changes = changesAround(focused, unfocused, row);
        // A frame has a top and a bottom edge, each about as long as the row, so a closed one
        // changes more than twice the width in pixels; a mark on a single cell would not get
        // there.
        QVERIFY2(changes.onEdges > 2 * row.width(), qPrintable(QString::number(changes.onEdges)));
        QCOMPARE(changes.outside, 0);
        // The same focus has to give the same picture again, pixel for pixel.
        f.grid.setFocus(Qt::OtherFocusReason);
        QCOMPARE(f.grid.viewport()->grab().toImage(), focused);
    }

    // A text the cell cannot hold ends in an ellipsis, and the pointer over it shows it whole; a text that
    // fits is drawn as it is, with no tooltip.
    void cutCellEndsInAnEllipsisWithATooltip()
    {
        GridFixture f;
        // Too wide for a column of 100 pixels, while the user name below fits.
        const QString device = QStringLiteral("hotspot-building-12-floor3");
        const QString user = QStringLiteral("USER2");
        f.table.setCell(AccountTable::Column::Device, 2, device.toLatin1());
        f.table.setCell(AccountTable::Column::User, 2, user.toLatin1());
        f.grid.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.grid));
        f.grid.clearFocus();
        const QImage image = f.grid.viewport()->grab().toImage();
        // Paints the text the way the cell should and compares every pixel. Font and palette come
        // from the grid and the format from the grab, so only a different drawing can make them
        // differ.
        const auto drawnAs = [&](int column, const QString& text) {
            const QRect cell = f.grid.visualRect(f.grid.model()->index(2, column));
            QImage expected(cell.size(), image.format());
            // The Active colours are the right ones because the window was activated above.
            expected.fill(f.grid.palette().color(QPalette::Active, QPalette::Base));
            QPainter painter(&expected);
            painter.setFont(f.grid.font());
            painter.setPen(f.grid.palette().color(QPalette::Active, QPalette::Text));
            // The text starts 2 pixels in from the left and the top; the right and bottom edges
            // are not moved.
            const QRect textRect = QRect(QPoint(0, 0), cell.size()).adjusted(2, 2, 0, 0);
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
            painter.end();
            return image.copy(cell) == expected;
        };
        const int deviceColumn = int(AccountTable::Column::Device);
        const int userColumn = int(AccountTable::Column::User);
        // The text may use the column's 100 pixels less the 2 on its left, so it is cut to 98
        // without scaling.
        const QString elided =
            f.grid.fontMetrics().elidedText(device, Qt::ElideRight, dpiScaled(&f.grid, 100) - 2);
        // Makes sure that the text really was cut in this font; otherwise the comparison below
        // would not test the ellipsis.
        QVERIFY2(elided.endsWith(QChar(0x2026)) && elided.size() < device.size(), qPrintable(elided));
        QVERIFY(drawnAs(deviceColumn, elided));
        QVERIFY(drawnAs(userColumn, user));

        // Tooltips come and go with a delay, so both checks repeat until they hold or time out.
        QTest::mouseMove(f.grid.viewport(), f.cellCentre(deviceColumn, 2));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), device);
        QTest::mouseMove(f.grid.viewport(), f.cellCentre(userColumn, 2));
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // A quota too wide for its column keeps its last digits where the right alignment puts them and
    // loses its first ones to an ellipsis; the tooltip shows it whole.
    void cutRightAlignedCellKeepsItsEnd()
    {
        GridFixture f;
        // A blank and thirty digits, far more than the column can show.
        const QString quota = QStringLiteral(" 123456789012345678901234567890");
        f.table.setCell(AccountTable::Column::Quota, 4, quota.toLatin1());
        f.grid.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.grid));
        f.grid.clearFocus();
        const int column = int(AccountTable::Column::Quota);
        const QRect cell = f.grid.visualRect(f.grid.model()->index(4, column));
        const QFontMetrics metrics(f.grid.font());
        // The ellipsis goes on the left, and 5 pixels are kept free on the right.
        const QString shown = metrics.elidedText(quota, Qt::ElideLeft, cell.width() - 5);
        QVERIFY2(shown.startsWith(QChar(0x2026)) && shown.endsWith(QStringLiteral("7890")),
                 qPrintable(shown));
        // A fixed format is used here; the grab is converted to it before the two are compared.
        QImage expected(cell.size(), QImage::Format_ARGB32_Premultiplied);
        expected.fill(f.grid.palette().color(QPalette::Active, QPalette::Base));
        QPainter painter(&expected);
        painter.setFont(f.grid.font());
        painter.setPen(f.grid.palette().color(QPalette::Active, QPalette::Text));
        const int width = metrics.horizontalAdvance(shown);
        // In a cell 100 wide, a text 90 wide starts at 100 - 90 - 5 = 5 and fills 5 to 94, which
        // leaves 5 pixels free. The rectangle is one pixel wider and clipping is off, so the last
        // glyph is not cut.
        painter.drawText(QRect(cell.width() - width - 5, 0, width + 1, cell.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, shown);
        painter.end();
        const QImage image = f.grid.viewport()->grab().toImage().convertToFormat(expected.format());
        QCOMPARE(image.copy(cell), expected);

        QTest::mouseMove(f.grid.viewport(), cell.center());
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), quota);
    }

    void noCellEditorEver()
    {
        GridFixture f;
        const QPoint at = f.cellCentre(1, 2);
        // Double click, F2 and typing are the usual ways to open an editor in an item view.
        QTest::mouseDClick(f.grid.viewport(), Qt::LeftButton, {}, at);
        QTest::keyClick(&f.grid, Qt::Key_F2);
        QTest::keyClicks(&f.grid, QStringLiteral("x"));
        // An open editor would be a child widget of the viewport.
        QVERIFY(f.grid.viewport()->findChildren<QWidget*>().isEmpty());
        QCOMPARE(f.table.cell(1, 2), QByteArray(" USER2"));
    }

    // Quota and time cells of the account rows: the text's last pixel 5 px before the column's right edge,
    // its top on the cell's top edge; in the selection colours when the row is selected.
    void rightAlignedCells_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("selected");
        // Row 1 is the one selected from the start and row 3 is not, so no click is needed for
        // either case.
        QTest::newRow("quota, unselected row") << int(AccountTable::Column::Quota) << 3 << false;
        QTest::newRow("time, unselected row") << int(AccountTable::Column::Time) << 3 << false;
        QTest::newRow("quota, selected row") << int(AccountTable::Column::Quota) << 1 << true;
        QTest::newRow("time, selected row") << int(AccountTable::Column::Time) << 1 << true;
    }
    void rightAlignedCells()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(bool, selected);
        GridFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        f.grid.clearFocus(); // the cells' own drawing, without the focus cue over row 1
        const QImage image = f.grid.grab().toImage();
        const QRect cell = f.cellRect(column, row);
        const QPalette palette = f.grid.palette();
        // The Active colours are expected even though the grid has lost the focus.
        const QColor background =
            palette.color(QPalette::Active, selected ? QPalette::Highlight : QPalette::Base);
        const QColor ink =
            palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
        // Two opposite corners in the background colour show that the whole cell was painted and
        // that no text reaches them.
        QCOMPARE(image.pixelColor(cell.right(), cell.bottom()), background);
        QCOMPARE(image.pixelColor(cell.left(), cell.top()), background);

        const QRect box = inkBox(image, cell, background);
        QVERIFY(box.isValid());
        // One pixel of tolerance, since a glyph's ink need not fill its advance width exactly.
        QVERIFY2(qAbs(box.right() - (cell.right() - 5)) <= 1,
                 qPrintable(QStringLiteral("ink ends at %1, cell at %2").arg(box.right()).arg(cell.right())));
        const QString text = QString::fromLatin1(f.table.cell(column, row));
        const QFontMetrics metrics(f.grid.font());
        // The tight rectangle counts from the baseline, so its top is negative: an ascent of 12
        // and a top of -9 put the ink 3 pixels below the top of the line.
        const int inkTopBelowLineTop = metrics.ascent() + metrics.tightBoundingRect(text).top();
        QVERIFY2(qAbs(box.top() - (cell.top() + inkTopBelowLineTop)) <= 1,
                 qPrintable(QStringLiteral("ink top %1, cell top %2").arg(box.top()).arg(cell.top())));
        // The left-aligned drawing underneath was covered.
        QVERIFY(box.left() > cell.left() + 2 + metrics.horizontalAdvance(QLatin1Char(' ')) + 1);
        // The strongest ink is the text colour of the row's colours.
        QColor strongest = background;
        // The same distance as in inkBox(), now looking for its maximum. Smoothed edge pixels are
        // mixes of both colours; only the core of a stroke carries the pure text colour.
        int best = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                const int d = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                              qAbs(c.blue() - background.blue());
                if (d > best) {
                    best = d;
                    strongest = c;
                }
            }
        }
        QCOMPARE(strongest, ink);
    }

    // Every other cell: text 2 px right of the left edge and 2 px below the top edge, the headers of the
    // quota and time columns included.
    void leftAlignedCells_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        // The headers of the right-aligned columns are listed because the alignment rule must stop
        // at the account rows.
        QTest::newRow("quota header") << int(AccountTable::Column::Quota) << 0;
        QTest::newRow("time header") << int(AccountTable::Column::Time) << 0;
        QTest::newRow("user cell") << int(AccountTable::Column::User) << 3;
        QTest::newRow("row number") << int(AccountTable::Column::Number) << 3;
    }
    void leftAlignedCells()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        GridFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        f.grid.clearFocus(); // the cells' own drawing, without the focus cue over row 1
        const QImage image = f.grid.grab().toImage();
        const QRect cell = f.cellRect(column, row);
        // The fixed cells' look may shade toward its edges; the text lies well inside.
        const QRect inner = cell.adjusted(1, 1, -2, -2);
        // Taken from the picture and not from the palette, because fixed cells have a look of
        // their own; the text does not reach this corner.
        const QColor background = image.pixelColor(inner.right(), inner.bottom());
        const QRect box = inkBox(image, inner, background);
        QVERIFY(box.isValid());
        const QString text = QString::fromLatin1(f.table.cell(column, row));
        const QFontMetrics metrics(f.grid.font());
        // The leading blank has no ink: the first glyph starts one blank's advance after the origin.
        const QString ink = text.trimmed();
        const QRect tight = metrics.tightBoundingRect(ink);
        // With the cell at x 100 and a blank 4 wide, " USER3" has its first glyph's origin at 100
        // + 2 + 4 = 106; the tight rectangle adds that glyph's own offset.
        const int origin = cell.left() + 2 + metrics.horizontalAdvance(text.left(text.indexOf(ink)));
        QVERIFY2(qAbs(box.left() - (origin + tight.left())) <= 1,
                 qPrintable(QStringLiteral("ink left %1, cell left %2").arg(box.left()).arg(cell.left())));
        // The 2 pixels from the cell's top edge are what sets these cells apart from the
        // right-aligned ones, which start at the edge itself.
        QVERIFY2(qAbs(box.top() - (cell.top() + 2 + metrics.ascent() + tight.top())) <= 1,
                 qPrintable(QStringLiteral("ink top %1, cell top %2").arg(box.top()).arg(cell.top())));
    }

    void gridLinesEverywhere()
    {
        GridFixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.grid));
        f.grid.clearFocus(); // the focus cue covers the lines around the current row
        const QImage image = f.grid.grab().toImage();
        // The pixel just right of an account cell, at half its height, serves as the reference for
        // all other lines.
        const QColor line = image.pixelColor(f.cellRect(3, 3).right() + 1, f.cellRect(3, 3).center().y());
        // Were the line the same colour as the cells, the comparisons below would pass without any
        // lines drawn.
        QVERIFY(line != f.grid.palette().color(QPalette::Base));
        // Each point is a column and a row: the corner cell, a header, a row number and an account
        // cell, so each kind of cell is covered.
        for (const QPoint cell : {QPoint(0, 0), QPoint(5, 0), QPoint(0, 5), QPoint(5, 5)}) {
            const QRect r = f.cellRect(cell.x(), cell.y());
            QCOMPARE(image.pixelColor(r.right() + 1, r.center().y()), line);
            QCOMPARE(image.pixelColor(r.center().x(), r.bottom() + 1), line);
        }
    }
};

// Supplies main() with an application object. The moc file is included after it because the class
// with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestAccountGrid)
#include "tst_accountgrid.moc"
