/*
 * Drives the page of router findings inside a real window and compares what the user sees with
 * what the checks object holds. A test typically feeds canned replies through the fixture's list
 * call, lets the findings reach the table either by running the event loop or by flushing the
 * model, and then reads cells, tab text, focus or drawn pixels. Findings wait in the model before
 * they become rows, so a test that needs rows at once flushes first. Tests that use keys, focus or
 * drawing also show the window and turn to the right tab beforehand.
 */
#include "checks/RouterChecks.h"
#include "core/AccountTable.h"
#include "core/TSettings.h"
#include "router/RouterCalls.h"
#include "router/TrafficLog.h"
#include "tests/support/FakeRouter.h"
#include "tests/ui/ChecksWindowFixture.h"
#include "tests/ui/OperatorScreen.h"
#include "tests/ui/Readability.h"
#include "ui/ChecksPage.h"
#include "ui/ErrorBox.h"
#include "ui/FindingsModel.h"
#include "ui/LogView.h"
#include "ui/TForm1.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace varnel;
using varnel::test::contrastOf;
using varnel::test::FakeRouter;

// Column numbers come from the model's own mapping, so reordering its columns does not break the
// lookups below.
constexpr int kCallColumn = FindingsModel::section(FindingsModel::Column::Call);
constexpr int kVerdictColumn = FindingsModel::section(FindingsModel::Column::Verdict);
constexpr int kEvidenceColumn = FindingsModel::section(FindingsModel::Column::Evidence);
constexpr int kResponseLineColumn = FindingsModel::section(FindingsModel::Column::ResponseLine);

namespace {

// Builds on the window fixture with helpers that look at the page as the table presents it. A test
// that declares one starts with its own checks and call numbers, which is why the second list call
// in a test is "listusers #2".
struct PageFixture : varnel::test::ChecksWindowFixture
{
    ChecksPage* page() const { return form->checksPage(); }
    // Counts rows of the model attached to the table, not of page()->model(), so the filter's
    // effect is included. filterByVerdict depends on that difference.
    int shownRows() const { return page()->table()->model()->rowCount(); }
    // Key presses and focus changes need an active window, so this waits for activation. A failed
    // QVERIFY here marks the running test as failed but returns only from this helper.
    void showActive() const
    {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    // The first shown row whose column holds text.
    int rowOf(int column, const QString& text) const
    {
        const QAbstractItemModel* model = page()->table()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, column).data().toString() == text)
                return row;
        }
        return -1;
    }
    static QString focused()
    {
        // With no focus widget the name is empty, which avoids a null dereference and lets the
        // caller's comparison decide.
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it
// supplies rows, and the slot of the same name without the suffix runs once per row, reading its
// values with QFETCH.
class TestChecksPage : public QObject
{
    Q_OBJECT

private slots:
    void thirdPageAfterTheTwo()
    {
        PageFixture f;
        QTabWidget* tabs = f.tabs();
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Visual"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Raw http and xml"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Router checks"));
        QCOMPARE(tabs->currentIndex(), 0);
        // The fixture's window already has the page, so this is a repeated call and must leave the
        // tab count at 3.
        f.form->addChecksPage(f.checks); // once only
        QCOMPARE(tabs->count(), 3);
    }

    void findingsArriveInBatchesNewestLast()
    {
        PageFixture f;
        f.list(FakeRouter::xmlReply("<L/>"));
        // These two checks must directly follow the list call: the findings are still queued and
        // the table is empty. QTRY_COMPARE then runs the event loop, which lets the batch arrive.
        QVERIFY(f.page()->model()->pendingCount() > 0);
        QCOMPARE(f.shownRows(), 0);
        QTRY_COMPARE(f.shownRows(), int(f.checks.findings().size()));
        f.list(FakeRouter::rawReply("500 Internal Server Error", {}, "<L/>"));
        QTRY_COMPARE(f.shownRows(), int(f.checks.findings().size()));
        const QAbstractItemModel* model = f.page()->table()->model();
        // The last row must belong to the second call, which shows that later findings are
        // appended rather than put on top.
        QCOMPARE(model->index(f.shownRows() - 1, kCallColumn).data().toString(),
                 QStringLiteral("listusers #2"));
    }

    // A model made over checks that already hold findings shows them at once, each row the checks' own.
    void modelShowsWhatTheChecksKeep()
    {
        PageFixture f;
        f.list(FakeRouter::xmlReply("<L/>"));
        f.list(FakeRouter::rawReply("500 Internal Server Error", {}, "<L/>"));
        // This is a second model over the same checks, separate from the page's. It takes the
        // existing findings in its constructor, so nothing is pending afterwards.
        FindingsModel model(f.checks);
        QCOMPARE(model.rowCount(), int(f.checks.findingCount()));
        QCOMPARE(model.pendingCount(), 0);
        for (int row = 0; row < model.rowCount(); ++row) {
            const Finding& kept = f.checks.finding(row);
            QCOMPARE(model.index(row, kEvidenceColumn).data().toString(), kept.evidence);
            QCOMPARE(model.index(row, kCallColumn).data().toString(),
                     QStringLiteral("%1 #%2").arg(QLatin1String(kept.call)).arg(kept.callNumber));
        }
        // The index one past the last row must give an invalid value instead of reading beyond the
        // findings.
        QVERIFY(!model.index(model.rowCount(), kEvidenceColumn).data().isValid());
        f.list(FakeRouter::xmlReply("<L/>"));
        QVERIFY(model.pendingCount() > 0);
        // Shown rows plus pending findings always have to equal the checks' total: with 12
        // findings and 5 of them pending, the model reports 7 rows. Flushing moves the pending
        // ones over without needing the event loop.
        QCOMPARE(model.rowCount(), int(f.checks.findingCount() - model.pendingCount()));
        model.flushPending();
        QCOMPARE(model.rowCount(), int(f.checks.findingCount()));
    }

    void tabTextCountsFaultsAndWarnings()
    {
        PageFixture f;
        f.list(FakeRouter::rawReply("500 Internal Server Error", "Location: /listusers\r\n", "<L/>"));
        const qint64 faults = f.checks.count(Verdict::Fault);
        const qint64 warnings = f.checks.count(Verdict::Warning);
        QVERIFY(faults > 0 && warnings > 0); // the 500, and the redirects followed
        // The expected text is built with the page's own tabText, so this proves that the right
        // counts reach the tab. The exact wording is covered by tabTextCountsInWords.
        QTRY_COMPARE(f.tabs()->tabText(2), ChecksPage::tabText(faults, warnings));
        QVERIFY(f.tabs()->tabText(2).startsWith(QStringLiteral("Router checks (")));
    }

    void filterByVerdict_data()
    {
        QTest::addColumn<QString>("choice");
        // Bit n stands for the verdict whose enum value is n. The rows therefore rely on pass
        // being 0, warning 1 and fault 2, and "Faults and warnings" is 4 + 2 = 6. Renumbering the
        // enum means changing these masks.
        QTest::addColumn<int>("verdicts"); // bit per verdict shown
        QTest::newRow("all") << QStringLiteral("All") << 7;
        QTest::newRow("faults and warnings") << QStringLiteral("Faults and warnings") << 6;
        QTest::newRow("faults") << QStringLiteral("Faults") << 4;
        QTest::newRow("warnings") << QStringLiteral("Warnings") << 2;
        QTest::newRow("passes") << QStringLiteral("Passes") << 1;
    }
    void filterByVerdict()
    {
        QFETCH(QString, choice);
        QFETCH(int, verdicts);
        PageFixture f;
        f.list(FakeRouter::rawReply("500 Internal Server Error", "Location: /listusers\r\n", "<L/>"));
        f.list(FakeRouter::xmlReply("<L/>"));
        f.page()->model()->flushPending();
        // findText matches the whole text and its case, so the choices in the data rows must equal
        // the combo box entries. A missing entry would give -1 and clear the selection.
        f.page()->filter()->setCurrentIndex(f.page()->filter()->findText(choice));
        int expected = 0;
        // Shifting the mask by the verdict leaves that verdict's bit lowest. With mask 6, a fault
        // gives (6 >> 2) & 1 = 1 and is counted, while a pass gives (6 >> 0) & 1 = 0.
        for (const Finding& finding : f.checks.findings())
            expected += (verdicts >> int(finding.verdict)) & 1;
        QCOMPARE(f.shownRows(), expected);
        // Keeps an empty table from passing as a correct filter. The two replies above must
        // therefore yield at least one pass, one warning and one fault between them.
        QVERIFY(expected > 0);
    }

    // A double-click on a finding, or Enter on it, shows its reply on "Raw http and xml".
    void findingShowsTheReply_data()
    {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("double-click") << false;
        QTest::newRow("Enter") << true;
    }
    void findingShowsTheReply()
    {
        QFETCH(bool, byEnter);
        PageFixture f;
        // The wanted reply sits between two others, so a jump that is off by one reply in either
        // direction selects the wrong word. Its own word is on a separate line, so selecting just
        // the first line of the body is not enough.
        f.list(FakeRouter::xmlReply("<L>first</L>"));
        f.list(FakeRouter::xmlReply("<L>\nsecond\n</L>"));
        f.list(FakeRouter::xmlReply("<L>third</L>"));
        f.showActive();
        f.tabs()->setCurrentIndex(2);
        f.page()->model()->flushPending();
        QTableView* table = f.page()->table();
        const int row = f.rowOf(kCallColumn, QStringLiteral("listusers #2"));
        QVERIFY(row >= 0);
        const QModelIndex index = table->model()->index(row, kEvidenceColumn);
        // visualRect depends on the scroll position, so the row has to be scrolled into view
        // before the click point is computed.
        table->scrollTo(index);
        const QPoint at = table->visualRect(index).center();
        // A single click makes the cell current and gives the table the focus, which the Enter
        // case needs, but it must not turn the page yet.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.tabs()->currentIndex(), 2);
        // Enter is sent to the window, not to the table, so it takes the normal route through the
        // focus widget.
        if (byEnter)
            QTest::keyClick(f.form->windowHandle(), Qt::Key_Return);
        else
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.tabs()->currentIndex(), 1);
        auto* memo = f.form->findChild<LogView*>(QStringLiteral("Memo_Responses"));
        const QString selected = memo->selectedText();
        QVERIFY2(selected.contains(QStringLiteral("second")), qPrintable(selected));
        QVERIFY(!selected.contains(QStringLiteral("first")) && !selected.contains(QStringLiteral("third")));
    }

    // Tab and Shift+Tab leave the findings table as they leave every other control; none walks its cells.
    void tabLeavesTheFindingsTable()
    {
        PageFixture f;
        f.list(FakeRouter::xmlReply("<L/>"));
        f.showActive();
        f.tabs()->setCurrentIndex(2);
        f.page()->model()->flushPending();
        QTableView* table = f.page()->table();
        const QModelIndex first = table->model()->index(0, 0);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(first).center());
        QTRY_COMPARE(f.focused(), table->objectName());
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab);
        QVERIFY2(f.focused() != table->objectName(), qPrintable(f.focused()));
        // Had Tab moved between cells, the current index would have changed. It must still be the
        // clicked cell when the focus is elsewhere.
        QCOMPARE(table->currentIndex(), first);
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier. The first press returns to
        // the table, the second leaves it on the other side.
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(f.focused(), table->objectName());
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY2(f.focused() != table->objectName(), qPrintable(f.focused()));
        QCOMPARE(table->currentIndex(), first);
    }

    // Ctrl+Tab turns to the next page and Ctrl+Shift+Tab to the one before from every kind of control.
    void ctrlTabTurnsThePageFromEveryControl_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("control");
        QTest::newRow("grid") << 0 << QStringLiteral("StringGrid1");
        QTest::newRow("edit") << 0 << QStringLiteral("Edit_RouterURL");
        QTest::newRow("spin edit") << 0 << QStringLiteral("Spin_Seconds");
        QTest::newRow("log") << 1 << QStringLiteral("Memo_Responses");
        QTest::newRow("findings") << 2 << QStringLiteral("Table_Findings");
        QTest::newRow("filter") << 2 << QStringLiteral("Combo_ChecksFilter");
        QTest::newRow("slow reply") << 2 << QStringLiteral("Spin_SlowReply");
    }
    void ctrlTabTurnsThePageFromEveryControl()
    {
        QFETCH(int, page);
        QFETCH(QString, control);
        PageFixture f;
        f.list(FakeRouter::xmlReply("<L/>"));
        f.page()->model()->flushPending();
        f.showActive();
        // The page is turned before setFocus because a widget on a hidden page cannot take the
        // focus.
        f.tabs()->setCurrentIndex(page);
        auto* widget = f.form->findChild<QWidget*>(control);
        QVERIFY(widget);
        widget->setFocus(Qt::TabFocusReason);
        // A compound control may have the focus on an inner widget, so a focused descendant counts
        // as well.
        QTRY_VERIFY(widget->hasFocus() || widget->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Tab, Qt::ControlModifier);
        // The pages wrap round: forward from page 2 gives (2 + 1) % 3 = 0. Backward is written as
        // + 2 so that page 0 gives 2 and not a negative number.
        QCOMPARE(f.tabs()->currentIndex(), (page + 1) % 3);
        // The key press above left the page, so page and focus are both restored before the
        // opposite direction is tried.
        f.tabs()->setCurrentIndex(page);
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus() || widget->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(f.form->windowHandle(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(f.tabs()->currentIndex(), (page + 2) % 3);
    }

    // The verdict colours, as drawn, stand at least 4.5:1 on the table's base colour.
    void verdictColoursAreReadable_data()
    {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<QString>("verdict");
        for (const char* palette : {"default", "dark"}) {
            for (const char* verdict : {"fault", "warning"})
                QTest::addRow("%s, %s", palette, verdict)
                    << QString::fromLatin1(palette) << QString::fromLatin1(verdict);
        }
    }
    void verdictColoursAreReadable()
    {
        QFETCH(QString, palette);
        QFETCH(QString, verdict);
        // Declared before the fixture, so the scope is in place when the window is built and ends
        // only after the window is destroyed.
        test::PaletteScope scope(palette);
        PageFixture f;
        f.list(FakeRouter::rawReply("500 Internal Server Error", "Location: /listusers\r\n", "<L/>"));
        f.page()->model()->flushPending();
        f.showActive();
        f.tabs()->setCurrentIndex(2);
        QTableView* table = f.page()->table();
        const int row = f.rowOf(kVerdictColumn, verdict);
        QVERIFY(row >= 0);
        table->scrollTo(table->model()->index(row, kVerdictColumn));
        // The viewport is grabbed, not the whole table, because visualRect gives viewport
        // coordinates. They index the image directly at a device pixel ratio of 1.
        const QImage image = table->viewport()->grab().toImage();
        const QRect cell =
            table->visualRect(table->model()->index(row, kVerdictColumn)).adjusted(1, 1, -1, -1);
        // The bottom right corner of the trimmed cell stands for the background, away from the
        // text. Comparing it with the palette's base colour makes a cell drawn on another ground,
        // such as a selected one, fail here instead of distorting the ratio.
        const QColor background = image.pixelColor(cell.right(), cell.bottom());
        QCOMPARE(background, table->palette().color(QPalette::Base));
        const QColor ink = test::strongestInk(image, cell, background);
        const double ratio = contrastOf(ink, background);
        QVERIFY2(ratio >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3:1").arg(ink.name(), background.name()).arg(ratio)));
    }

    // The tab's counts say "1 fault" and "1 warning", "2 faults" and "0 warnings".
    void tabTextCountsInWords_data()
    {
        QTest::addColumn<qint64>("faults");
        QTest::addColumn<qint64>("warnings");
        QTest::addColumn<QString>("text");
        // With both counts at zero the title stands alone. As soon as one is above zero both are
        // written, and zero takes the plural.
        QTest::newRow("none") << qint64(0) << qint64(0) << QStringLiteral("Router checks");
        QTest::newRow("one fault") << qint64(1) << qint64(0)
                                   << QStringLiteral("Router checks (1 fault, 0 warnings)");
        QTest::newRow("one warning") << qint64(0) << qint64(1)
                                     << QStringLiteral("Router checks (0 faults, 1 warning)");
        QTest::newRow("one each") << qint64(1) << qint64(1)
                                  << QStringLiteral("Router checks (1 fault, 1 warning)");
        QTest::newRow("more") << qint64(2) << qint64(11)
                              << QStringLiteral("Router checks (2 faults, 11 warnings)");
    }
    void tabTextCountsInWords()
    {
        QFETCH(qint64, faults);
        QFETCH(qint64, warnings);
        QFETCH(QString, text);
        QCOMPARE(ChecksPage::tabText(faults, warnings), text);
    }

    // Every header's text is whole and, as drawn, keeps the header's margin on both sides within its section.
    void headersKeepTheirPadding_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("family"); // empty: the window's own font
        for (const char* family : {"", "DejaVu Sans"}) {
            for (int column = 0; column < FindingsModel::kColumnCount; ++column)
                QTest::addRow("%s %d", *family ? family : "window font", column)
                    << column << QString::fromLatin1(family);
        }
    }
    void headersKeepTheirPadding()
    {
        QFETCH(int, column);
        QFETCH(QString, family);
        PageFixture f;
        // The page already exists when the font changes, so these rows also require the sections
        // to be wide enough for a font set later.
        if (!family.isEmpty()) // a wider face than the condensed one, at a size a desktop may set
            f.form->setFont(QFont(family, 10));
        f.showActive();
        f.tabs()->setCurrentIndex(2);
        QHeaderView* header = f.page()->table()->horizontalHeader();
        const QImage image = header->viewport()->grab().toImage();
        const int left = header->sectionViewportPosition(column);
        // The right edge is inclusive: a section at 100 with size 80 ends at 179.
        const int right = left + header->sectionSize(column) - 1;
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // Ink: pixels that stand out from their own line of the section (the header has a gradient).
        int inkLeft = right + 1;
        // The two bounds start crossed, beyond opposite edges, so any ink pulls them into order.
        // If none is found they stay crossed, for example 180 and 99, and the check after the loop
        // fails instead of passing on a blank header.
        int inkRight = left - 1;
        // The outer two rows and the first and last column of the section are skipped, so lines
        // drawn along its border are not taken for text.
        for (int y = 2; y < image.height() - 2; ++y) {
            const QColor ground = image.pixelColor(left + header->sectionSize(column) / 2, 1);
            for (int x = left + 1; x < right; ++x) {
                if (contrastOf(image.pixelColor(x, y), ground) > 3) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
            }
        }
        QVERIFY(inkLeft <= inkRight);
        // The whole text and its margins: the style shortens a text that does not fit, keeping the margins.
        QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(header->sectionSize(column))
                                .arg(header->sectionSizeHint(column))));
        // With a section of 100..179 and a margin of 4, ink from 104 to 175 just passes, with 4
        // pixels on each side. Ink starting at 103 fails.
        QVERIFY2(inkLeft - left >= margin && right - inkRight >= margin,
                 qPrintable(QStringLiteral("ink %1..%2 in section %3..%4")
                                .arg(inkLeft)
                                .arg(inkRight)
                                .arg(left)
                                .arg(right)));
    }

    void replyThatLeftTheLogIsSaidSo()
    {
        PageFixture f;
        QVERIFY(!f.form->showResponse(0));
        QVERIFY(!f.form->showResponse(f.responseLog.endLineNumber() + 5));
        QCOMPARE(f.tabs()->currentIndex(), 0);
    }

    void saveReportWritesJUnit()
    {
        PageFixture f;
        f.list(FakeRouter::rawReply("500 Internal Server Error", {}, "<L/>"));
        // The directory is removed when it goes out of scope. The file is declared later, so it is
        // closed first.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("checks.xml"));
        f.page()->saveReport(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&file);
        int failures = 0;
        // The reader stops at the end of the document or at the first error, so hasError must be
        // checked afterwards. Each start tag named "failure" adds 1, other tokens add 0.
        while (!reader.atEnd())
            failures += reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"failure";
        QVERIFY(!reader.hasError());
        // One failing case per check and kind of call that found a fault.
        int failingCases = 0;
        // A case with three faults still counts once, since the report is expected to hold one
        // failure element per failing case, not per finding.
        for (const FindingCase& c : f.checks.cases())
            failingCases += c.count(Verdict::Fault) > 0 ? 1 : 0;
        // Without this, a report with no failures and checks with no faults would agree as 0 and
        // 0.
        QVERIFY(failingCases > 0);
        QCOMPARE(failures, failingCases);
    }
};

// QTEST_MAIN supplies main with a QApplication, which the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestChecksPage)
#include "tst_checkspage.moc"
