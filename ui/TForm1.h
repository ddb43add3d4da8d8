#pragma once

#include "ui/TForm1Actions.h"

#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QTabWidget;

namespace varnel {

class AccountGrid;
class AccountTable;
class ChecksPage;
class ErrorBox;
class LogView;
class RouterChecks;
class SpinEdit;
class TrafficLog;
struct TSettings;

// The operator's main window. It holds no logic beyond its handlers: it edits the settings, shows the
// account table and the two logs, and hands every action to the functions it was given.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    TForm1(TSettings& settings, AccountTable& table, TrafficLog& requestLog, TrafficLog& responseLog,
           TForm1Actions actions, QWidget* parent = nullptr);
    ~TForm1() override;

    ErrorBox& errorBox() const { return *m_errorBox; }
    AccountGrid* grid() const { return StringGrid1; }
    int currentRow() const;

    static const QString& startCaption();
    static const QString& stopCaption();

    // The start/stop toggle, as a click on Button1 runs it.
    void Button1Click();

    // A third page, "Router checks", after the two of the layout.
    void addChecksPage(RouterChecks& checks);
    ChecksPage* checksPage() const { return m_checksPage; }
    // Shows the response log's entry that begins at that line on "Raw http and xml"; false when it has
    // left the log.
    bool showResponse(qint64 responseLine);

    // Shown in the corner of the tab bar, so two instances can be told apart.
    void setPortalAddress(const QString& address, quint16 port);

protected:
    bool event(QEvent* event) override;

private:
    QScrollArea* scrolled(QWidget* page);
    int pageIndex(const QWidget* page) const;
    void fitToScreen();
    void turnPage(int step);
    void buildVisualPage(QWidget* page);
    void buildRawPage(QWidget* page);
    QLabel* addLabel(QWidget* page, const QString& name, const QString& text, int left, int top);
    QLineEdit* addEdit(QWidget* page, const QString& name, const QByteArray& text, QRect at96);
    QRect scaled(QRect at96) const;
    void Spin_SecondsChange();
    void Delete1Click();

    TSettings& m_settings;
    AccountTable& m_table;
    TrafficLog& m_requestLog;
    TrafficLog& m_responseLog;
    TForm1Actions m_actions;

    ErrorBox* m_errorBox = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QLabel* m_portalLabel = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit_RedirPath = nullptr;
    QLineEdit* Edit_RouterURL = nullptr;
    QLineEdit* Edit_LoginPath = nullptr;
    AccountGrid* StringGrid1 = nullptr;
    SpinEdit* Spin_Seconds = nullptr;
    LogView* Memo_Requests = nullptr;
    LogView* Memo_Responses = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Delete1 = nullptr;
    ChecksPage* m_checksPage = nullptr;
};

} // namespace varnel
