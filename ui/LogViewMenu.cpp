#include "ui/LogViewMenu.h"

#include "core/ErrorReport.h"
#include "ui/LogView.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

namespace varnel {

LogViewMenu::LogViewMenu(LogView& view) : QObject(&view), m_view(view) {}

void LogViewMenu::popup(const QPoint& globalPos)
{
    if (m_menu)
        m_menu->deleteLater();
    auto* menu = new QMenu(&m_view);
    menu->setObjectName(QStringLiteral("LogMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copyAction = menu->addAction(QStringLiteral("Copy"), &m_view, &LogView::copy);
    copyAction->setEnabled(m_view.hasSelection());
    QAction* cutAction = menu->addAction(QStringLiteral("Cut"), &m_view, &LogView::cut);
    cutAction->setEnabled(m_view.hasSelection());
    menu->addAction(QStringLiteral("Paste"), &m_view, [this] {
        m_view.hold();
        m_view.paste();
    });
    menu->addAction(QStringLiteral("Select All"), &m_view, &LogView::selectAll);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Find..."), &m_view, &LogView::openFind);
    QAction* save = menu->addAction(QStringLiteral("Save As..."), this, &LogViewMenu::saveAs);
    save->setObjectName(QStringLiteral("SaveAs"));
    m_menu = menu;
    // Not exec(): the portal and the timer go on while the menu is open.
    menu->popup(globalPos);
}

void LogViewMenu::saveTo(const QString& path)
{
    runReportingErrors([this, &path] { m_view.saveTo(path); });
}

void LogViewMenu::saveAs()
{
    if (m_chooseFile) {
        const QString path = m_chooseFile(&m_view);
        if (!path.isEmpty())
            saveTo(path);
        return;
    }
    // Opened without a nested event loop, as the error box is: the portal goes on meanwhile, and no
    // handler waits on the operator.
    auto* dialog = new QFileDialog(&m_view, QStringLiteral("Save As"), QString(),
                                   QStringLiteral("Text files (*.txt);;All files (*)"));
    dialog->setObjectName(QStringLiteral("SaveAsDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &LogViewMenu::saveTo);
    dialog->open();
}

} // namespace varnel
