#include "checks/RouterChecks.h"
#include "core/AccountTable.h"
#include "core/TSettings.h"
#include "router/RouterCalls.h"
#include "router/TrafficLog.h"
#include "tests/support/FakeRouter.h"
#include "ui/ChecksPage.h"
#include "ui/ErrorBox.h"
#include "ui/FindingsModel.h"
#include "ui/LogView.h"
#include "ui/TForm1.h"

#include <QComboBox>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace varnel;
using varnel::test::FakeRouter;

namespace {

// The window with its checks page, and router calls that report to the checks and write the logs
// the window shows.
struct PageFixture
{
    TSettings settings;
    AccountTable table;
    TrafficLog requestLog;
    TrafficLog responseLog;
    RouterChecks checks;
    RouterCalls calls{settings, requestLog, responseLog};
    FakeRouter router;
    std::unique_ptr<TForm1> form;

    PageFixture()
    {
        table.LoadAccountTable(QStringLiteral("/nonexistent/hsaccounts.txt"));
        calls.setObserver(&checks);
        form = std::make_unique<TForm1>(settings, table, requestLog, responseLog, TForm1Actions{});
        form->errorBox().setPresenter([](const QString&, std::function<void()> closed) { closed(); });
        form->addChecksPage(checks);
    }
    void list(const QByteArray& rawReply)
    {
        router.enqueueReply(rawReply);
        calls.FetchRouterReply(RouterRequest::listUsers(router.url()));
    }
    QTabWidget* tabs() const { return form->findChild<QTabWidget*>(QStringLiteral("PageControl1")); }
    ChecksPage* page() const { return form->checksPage(); }
    int shownRows() const { return page()->table()->model()->rowCount(); }
};

} // namespace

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
        f.form->addChecksPage(f.checks); // once only
        QCOMPARE(tabs->count(), 3);
    }

    void findingsArriveInBatchesNewestLast()
    {
        PageFixture f;
        f.list(FakeRouter::xmlReply("<L/>"));
        QVERIFY(f.page()->model()->pendingCount() > 0);
        QCOMPARE(f.shownRows(), 0);
        QTRY_COMPARE(f.shownRows(), int(f.checks.findings().size()));
        f.list(FakeRouter::rawReply("500 Internal Server Error", {}, "<L/>"));
        QTRY_COMPARE(f.shownRows(), int(f.checks.findings().size()));
        const QAbstractItemModel* model = f.page()->table()->model();
        QCOMPARE(model->index(f.shownRows() - 1, FindingsModel::section(FindingsModel::Column::Call))
                     .data()
                     .toString(),
                 QStringLiteral("listusers #2"));
    }

    void tabTextCountsFaultsAndWarnings()
    {
        PageFixture f;
        f.list(FakeRouter::rawReply("500 Internal Server Error", "Location: /listusers\r\n", "<L/>"));
        const qint64 faults = f.checks.count(Verdict::Fault);
        const qint64 warnings = f.checks.count(Verdict::Warning);
        QVERIFY(faults > 0 && warnings > 0); // the 500, and the redirects followed
        QTRY_COMPARE(f.tabs()->tabText(2),
                     QStringLiteral("Router checks (%1 faults, %2 warnings)").arg(faults).arg(warnings));
    }

    void filterByVerdict_data()
    {
        QTest::addColumn<QString>("choice");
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
        f.page()->filter()->setCurrentIndex(f.page()->filter()->findText(choice));
        int expected = 0;
        for (const Finding& finding : f.checks.findings())
            expected += (verdicts >> int(finding.verdict)) & 1;
        QCOMPARE(f.shownRows(), expected);
        QVERIFY(expected > 0);
    }

    void doubleClickShowsTheReply()
    {
        PageFixture f;
        f.list(FakeRouter::xmlReply("<L>first</L>"));
        f.list(FakeRouter::xmlReply("<L>\nsecond\n</L>"));
        f.list(FakeRouter::xmlReply("<L>third</L>"));
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        f.tabs()->setCurrentIndex(2);
        f.page()->model()->flushPending();
        QTableView* table = f.page()->table();
        int row = 0;
        while (row < f.shownRows() &&
               table->model()
                       ->index(row, FindingsModel::section(FindingsModel::Column::Call))
                       .data()
                       .toString() != u"listusers #2")
            ++row;
        QVERIFY(row < f.shownRows());
        const QModelIndex index =
            table->model()->index(row, FindingsModel::section(FindingsModel::Column::Evidence));
        table->scrollTo(index);
        const QPoint at = table->visualRect(index).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.tabs()->currentIndex(), 1);
        auto* memo = f.form->findChild<LogView*>(QStringLiteral("Memo_Responses"));
        const QString selected = memo->selectedText();
        QVERIFY2(selected.contains(QStringLiteral("second")), qPrintable(selected));
        QVERIFY(!selected.contains(QStringLiteral("first")) && !selected.contains(QStringLiteral("third")));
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
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("checks.xml"));
        f.page()->saveReport(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&file);
        int failures = 0;
        while (!reader.atEnd())
            failures += reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"failure";
        QVERIFY(!reader.hasError());
        // One failing case per check and kind of call that found a fault.
        int failingCases = 0;
        for (const FindingCase& c : f.checks.cases())
            failingCases += c.count(Verdict::Fault) > 0 ? 1 : 0;
        QVERIFY(failingCases > 0);
        QCOMPARE(failures, failingCases);
    }
};

QTEST_MAIN(TestChecksPage)
#include "tst_checkspage.moc"
