/*
 * Queues error texts and presents them one after another. A repeat is merged into the open or
 * waiting entry, and a new text is queued or, when too many wait, dropped. presentNext hands the
 * front entry to the presenter, whose closed callback presents the next. The default presenter
 * opens a message box, and the event filter on the window gives that box the activation back.
 */
#include "ui/ErrorBox.h"

#include "core/ErrorReport.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace varnel {

ErrorBox::ErrorBox(QWidget* parentWindow) : QObject(parentWindow), m_parentWindow(parentWindow)
{
    m_presenter = [this](const QString& text, std::function<void()> closed) {
        presentWithMessageBox(text, std::move(closed));
    };
    if (parentWindow)
        parentWindow->window()->installEventFilter(this);
}

bool ErrorBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && m_shownBox && m_shownBox->isVisible()) {
        // After the manager's own handling of the click, or the box would lose the activation again.
        QTimer::singleShot(0, m_shownBox.data(), [box = m_shownBox] {
            if (box) {
                box->raise();
                box->activateWindow();
            }
        });
    }
    return QObject::eventFilter(watched, event);
}

ErrorBox::~ErrorBox()
{
    *m_alive = false;
    // The sink captures this, so it must go with the box; a box that was never installed leaves
    // the sink alone.
    if (m_installed)
        ErrorReport::setSink({});
}

void ErrorBox::setPresenter(Presenter presenter)
{
    m_presenter = std::move(presenter);
}

void ErrorBox::installAsErrorReportSink()
{
    ErrorReport::setSink([this](const QString& text) { show(text); });
    m_installed = true;
}

QString ErrorBox::Entry::shownText() const
{
    return count == 1 ? text : QStringLiteral("%1 (%2 times)").arg(text).arg(count);
}

QString ErrorBox::shownText() const
{
    return m_open ? m_shown.shownText() : QString();
}

void ErrorBox::show(const QString& text)
{
    // m_shown keeps its text after the box closes, so m_open must be tested too.
    if (m_open && m_shown.text == text) {
        ++m_shown.count;
        if (m_shownBox)
            m_shownBox->setText(m_shown.shownText());
        return;
    }
    // Searched before the limit is checked, so a repeat of a waiting text is counted even when the
    // queue is full.
    const auto same = std::find_if(m_waiting.begin(), m_waiting.end(),
                                   [&text](const Entry& entry) { return entry.text == text; });
    if (same != m_waiting.end()) {
        ++same->count;
        return;
    }
    // The open entry is no longer in m_waiting, so 20 can wait behind it.
    if (m_waiting.size() >= kMaxWaiting) {
        ++m_dropped;
        std::fprintf(stderr, "Error not shown (too many waiting): %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    m_waiting.push_back({text});
    if (!m_open)
        presentNext();
}

void ErrorBox::presentNext()
{
    if (m_waiting.empty())
        return;
    // All state is set before the presenter runs, because closed may be called inside that call:
    // setting m_open afterwards would leave it true with no box open.
    m_shown = m_waiting.front();
    m_waiting.pop_front();
    m_open = true;
    // The presenter may call closed at once (tests) or much later; the box may be gone by then.
    std::weak_ptr<bool> alive = m_alive;
    m_presenter(m_shown.shownText(), [this, alive] {
        if (alive.expired())
            return;
        m_open = false;
        m_shownBox.clear();
        presentNext();
    });
}

void ErrorBox::presentWithMessageBox(const QString& text, std::function<void()> closed)
{
    const QString title =
        m_parentWindow ? m_parentWindow->window()->windowTitle() : QApplication::applicationDisplayName();
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, m_parentWindow.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_shownBox = box;
    // With this as the context, the connection ends when the ErrorBox is destroyed.
    connect(box, &QMessageBox::finished, this, [closed = std::move(closed)](int) { closed(); });
    box->open();
}

} // namespace varnel
