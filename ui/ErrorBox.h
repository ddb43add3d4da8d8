#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

class QMessageBox;

namespace varnel {

// The error box: a critical message box with one OK button, one at a time. Errors that come while a box
// is open wait and are shown, in order, after it closes; beyond kMaxWaiting waiting errors further ones are
// dropped and counted, so a failing timer tick cannot pile up boxes without end. An error whose text is
// already showing or waiting is counted on that box ("text (3 times)") instead of queuing another, so a
// router that keeps failing the same way costs the operator one OK.
// The box is opened without a nested event loop (QDialog::open), so no handler waits on the operator.
// It is modal to its window and carries the window's caption; when the window is activated (a click on
// it), the box takes the activation back, so Enter and Escape always reach it.
class ErrorBox : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t kMaxWaiting = 20;

    // Shows text, then calls closed once the operator has dismissed it. Tests inject their own.
    using Presenter = std::function<void(const QString& text, std::function<void()> closed)>;

    explicit ErrorBox(QWidget* parentWindow);
    ~ErrorBox() override;

    void setPresenter(Presenter presenter);

    // Shows text as it stands (ErrorReport has applied the full-stop rule).
    void show(const QString& text);

    bool isOpen() const { return m_open; }
    // The text the open box shows, its repeat count included; empty when none is open.
    QString shownText() const;
    std::size_t waitingCount() const { return m_waiting.size(); }
    int droppedCount() const { return m_dropped; }

    // Makes this box the sink of ErrorReport for as long as it lives.
    void installAsErrorReportSink();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry
    {
        QString text;
        int count = 1;
        QString shownText() const;
    };

    void presentNext();
    void presentWithMessageBox(const QString& text, std::function<void()> closed);

    QPointer<QWidget> m_parentWindow;
    Presenter m_presenter;
    std::deque<Entry> m_waiting;
    Entry m_shown;
    QPointer<QMessageBox> m_shownBox;
    bool m_open = false;
    bool m_installed = false;
    int m_dropped = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace varnel
