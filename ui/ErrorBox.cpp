#include "ui/ErrorBox.h"

#include "core/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace varnel {

ErrorBox::ErrorBox(QWidget* parentWindow) : QObject(parentWindow), m_parentWindow(parentWindow)
{
    m_presenter = [this](const QString& text, std::function<void()> closed) {
        presentWithMessageBox(text, std::move(closed));
    };
}

ErrorBox::~ErrorBox()
{
    *m_alive = false;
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

void ErrorBox::show(const QString& text)
{
    if (m_waiting.size() >= kMaxWaiting) {
        ++m_dropped;
        std::fprintf(stderr, "Error not shown (too many waiting): %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    m_waiting.push_back(text);
    if (!m_open)
        presentNext();
}

void ErrorBox::presentNext()
{
    if (m_waiting.empty())
        return;
    const QString text = m_waiting.front();
    m_waiting.pop_front();
    m_open = true;
    // The presenter may call closed at once (tests) or much later; the box may be gone by then.
    std::weak_ptr<bool> alive = m_alive;
    m_presenter(text, [this, alive] {
        if (alive.expired())
            return;
        m_open = false;
        presentNext();
    });
}

void ErrorBox::presentWithMessageBox(const QString& text, std::function<void()> closed)
{
    auto* box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                                QMessageBox::Ok, m_parentWindow.data());
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [closed = std::move(closed)](int) { closed(); });
    box->open();
}

} // namespace varnel
