#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTableView;

namespace varnel {

class FindingsModel;
class RouterChecks;

// The window's page "Router checks": the findings, newest last, filtered by verdict; a double-click
// or Enter on one asks for the reply in the response log, "Save report" writes the report. Tab and
// Shift+Tab leave the table as they leave every other control.
class ChecksPage : public QWidget
{
    Q_OBJECT

public:
    explicit ChecksPage(RouterChecks& checks, QWidget* parent = nullptr);

    // "Router checks", with the counts of faults and warnings once there are any.
    QString tabText() const;
    static QString tabText(qint64 faults, qint64 warnings);
    FindingsModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    QComboBox* filter() const { return m_filter; }
    // Shown under the table, e.g. when a reply has already left the log.
    void setNote(const QString& text);

    // Writes a report to path, returning the error text (empty when written).
    using ReportWriter = std::function<QString(const QString& path)>;
    // The program's writer knows the run (router URL, interval, log files); without one the report
    // holds the findings alone.
    void setReportWriter(ReportWriter writer) { m_writeReport = std::move(writer); }
    // Writes the report to path; an error goes to the error box.
    void saveReport(const QString& path);

signals:
    void tabTextChanged(const QString& text);
    void replyRequested(qint64 responseLine);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void requestReply(const QModelIndex& index);
    void fitHeaders();
    void applyFilter();
    void onSaveClicked();

    RouterChecks& m_checks;
    FindingsModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    QTableView* m_table = nullptr;
    QComboBox* m_filter = nullptr;
    QSpinBox* m_slowReply = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_note = nullptr;
    ReportWriter m_writeReport;
};

} // namespace varnel
