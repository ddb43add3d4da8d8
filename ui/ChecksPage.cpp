/*
 * Shows the findings in a table that reads a FindingsModel through a filtering proxy, with
 * controls for the filter, the slow-reply limit and the report. Findings arrive from the model in
 * batches; each batch renews the tab text and scrolls the table if it already stood at its end. A
 * request for a reply leaves as a signal carrying the response line, while the slow-reply limit is
 * written straight into the settings of the RouterChecks, which must outlive the page.
 */
#include "ui/ChecksPage.h"

#include "checks/FindingsReport.h"
#include "checks/RouterChecks.h"
#include "core/ErrorReport.h"
#include "ui/FindingsModel.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace varnel {

namespace {

using Col = FindingsModel::Column;
constexpr int column(Col c)
{
    return FindingsModel::section(c);
}

struct FilterChoice
{
    const char* label;
    const char* pattern; // over the verdict names
};

// The anchors make a pattern match a whole verdict name, so "^fault$" takes fault and nothing
// longer. The labels and patterns become the combo box's texts and item data.
constexpr FilterChoice kFilters[] = {
    {"All", ""},           {"Faults and warnings", "^(fault|warning)$"},
    {"Faults", "^fault$"}, {"Warnings", "^warning$"},
    {"Passes", "^pass$"},
};

} // namespace

ChecksPage::ChecksPage(RouterChecks& checks, QWidget* parent) : QWidget(parent), m_checks(checks)
{
    m_model = new FindingsModel(checks, this);
    m_proxy = new QSortFilterProxyModel(this);
    // Set before the page connects to the model below, so the proxy's own slots run ahead of the
    // page's when rows are inserted.
    m_proxy->setSourceModel(m_model);
    m_proxy->setFilterRole(FindingsModel::kVerdictRole);
    m_proxy->setFilterKeyColumn(column(Col::Verdict));

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Show"), this));
    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("Combo_ChecksFilter"));
    for (const FilterChoice& choice : kFilters)
        m_filter->addItem(QString::fromLatin1(choice.label), QString::fromLatin1(choice.pattern));
    bar->addWidget(m_filter);
    bar->addSpacing(16);
    bar->addWidget(new QLabel(QStringLiteral("Slow reply above (ms)"), this));
    m_slowReply = new QSpinBox(this);
    m_slowReply->setObjectName(QStringLiteral("Spin_SlowReply"));
    m_slowReply->setRange(1, 600000);
    m_slowReply->setValue(int(checks.settings().slowReplyMs));
    bar->addWidget(m_slowReply);
    bar->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Save report"), this);
    m_save->setObjectName(QStringLiteral("Button_SaveReport"));
    m_save->setAutoDefault(false);
    bar->addWidget(m_save);

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("Table_Findings"));
    m_table->setModel(m_proxy);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false);
    m_table->installEventFilter(this);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    // Evidence takes the spare width, so the last section must not stretch as well.
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(column(Col::Evidence), QHeaderView::Stretch);
    m_table->setColumnWidth(column(Col::Time), 90);
    m_table->setColumnWidth(column(Col::Call), 90);
    m_table->setColumnWidth(column(Col::Check), 120);
    m_table->setColumnWidth(column(Col::Verdict), 60);
    // Wide enough for its header with the header's margins.
    m_table->setColumnWidth(
        column(Col::ResponseLine),
        std::max(120, m_table->horizontalHeader()->sectionSizeHint(column(Col::ResponseLine))));
    m_model->setBackground(m_table->palette().color(QPalette::Base));

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("Label_ChecksNote"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_note);

    connect(m_filter, &QComboBox::currentIndexChanged, this, &ChecksPage::applyFilter);
    // Connected only after the spin box is filled: earlier, setRange(1, 600000) would have moved
    // it from its initial 0 to 1 and written that 1 over the stored slowReplyMs before it was
    // read.
    connect(m_slowReply, &QSpinBox::valueChanged, this,
            [this](int ms) { m_checks.settings().slowReplyMs = ms; });
    connect(m_save, &QPushButton::clicked, this, &ChecksPage::onSaveClicked);
    connect(m_table, &QTableView::doubleClicked, this, &ChecksPage::requestReply);
    connect(m_model, &FindingsModel::batchShown, this, [this] {
        // Newest last: the view follows the end only while it is at the end.
        emit tabTextChanged(tabText());
    });
    // Noted before the rows go in: afterwards the maximum has grown, and a bar that stood at its
    // end, say 40 of 40, would look scrolled up at 40 of 45.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        QScrollBar* bar = m_table->verticalScrollBar();
        m_table->setProperty("followEnd", bar->value() >= bar->maximum());
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_table->property("followEnd").toBool())
            m_table->scrollToBottom();
    });
}

QString ChecksPage::tabText() const
{
    return tabText(m_checks.count(Verdict::Fault), m_checks.count(Verdict::Warning));
}

// Either count above zero brings both into the text: 1 and 0 give "Router checks (1 fault, 0
// warnings)".
QString ChecksPage::tabText(qint64 faults, qint64 warnings)
{
    if (faults == 0 && warnings == 0)
        return QStringLiteral("Router checks");
    return QStringLiteral("Router checks (%1 %2, %3 %4)")
        .arg(faults)
        .arg(faults == 1 ? QStringLiteral("fault") : QStringLiteral("faults"))
        .arg(warnings)
        .arg(warnings == 1 ? QStringLiteral("warning") : QStringLiteral("warnings"));
}

// The index comes from the proxy, which passes the role on to the matching source row whatever the
// filter. The role answers in every column, so any cell of the row will do. With no current cell
// the index is invalid and nothing is sent.
void ChecksPage::requestReply(const QModelIndex& index)
{
    if (index.isValid())
        emit replyRequested(index.data(FindingsModel::kResponseLineRole).toLongLong());
}

bool ChecksPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            requestReply(m_table->currentIndex());
            // Consumed here, so the table does not handle Enter as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChecksPage::fitHeaders()
{
    // Wide enough for its header with the header's margins, in whatever font the page has.
    m_table->setColumnWidth(
        column(Col::ResponseLine),
        std::max(120, m_table->horizontalHeader()->sectionSizeHint(column(Col::ResponseLine))));
}

// A new font alters the header's size hint, and a new palette alters the base colour the verdict
// colours were chosen against, so each is worked out again.
void ChecksPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitHeaders();
    if (event->type() == QEvent::PaletteChange)
        m_model->setBackground(m_table->palette().color(QPalette::Base));
}

void ChecksPage::setNote(const QString& text)
{
    m_note->setText(text);
}

// The item data is the pattern; the proxy sifts the rows it has again and applies it to later ones
// too.
void ChecksPage::applyFilter()
{
    m_proxy->setFilterRegularExpression(m_filter->currentData().toString());
}

// An empty error text means success, and only then does the note change; after a failure the
// earlier note stays.
void ChecksPage::saveReport(const QString& path)
{
    runReportingErrors([this, &path] {
        const QString error = m_writeReport ? m_writeReport(path) : FindingsReport::write(m_checks, path);
        if (!error.isEmpty())
            ErrorReport::show(error);
        else
            setNote(QStringLiteral("Report written to %1").arg(path));
    });
}

void ChecksPage::onSaveClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save report"), QString(),
                                                      QStringLiteral("JUnit XML (*.xml);;JSON (*.json)"));
    // Empty when the dialog was cancelled.
    if (!path.isEmpty())
        saveReport(path);
}

} // namespace varnel
