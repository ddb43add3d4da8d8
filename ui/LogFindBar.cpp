/*
 * Collects what to search for and turns keys into signals, leaving the search itself to the box
 * that owns the bar. One event filter serves both the edit and the check box, so the same keys
 * work in either. The owner answers a findRequested() by calling setFound(), whose message stays
 * until the text is edited.
 */
#include "ui/LogFindBar.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QWidget>

#include <QLineEdit>
#include <algorithm>

namespace varnel {

LogFindBar::LogFindBar(QWidget* parent)
    : QFrame(parent), m_edit(new QLineEdit(this)),
      m_matchCase(new QCheckBox(QStringLiteral("Match case"), this)), m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("FindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    m_edit->setObjectName(QStringLiteral("FindText"));
    m_edit->setPlaceholderText(QStringLiteral("Find"));
    m_edit->setClearButtonEnabled(true);
    m_edit->installEventFilter(this);
    m_matchCase->setObjectName(QStringLiteral("MatchCase"));
    m_matchCase->installEventFilter(this);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_status);
    // textEdited comes from the operator's typing and not from setText(), so "Not found" goes as
    // soon as the text it was about changes.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { m_status->clear(); });
}

void LogFindBar::setFound(bool found)
{
    m_status->setText(found ? QString() : QStringLiteral("Not found"));
}

bool LogFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool backward = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        emit findRequested(m_edit->text(), backward, m_matchCase->isChecked());
        // Returning true ends the key here, so neither the focused widget nor the window around it
        // acts on it as well.
        return true;
    case Qt::Key_Escape:
        emit closeRequested();
        return true;
    default:
        return QFrame::eventFilter(watched, event);
    }
}

void LogFindBar::open(const QString& selection, const QString& previous, int rightInset)
{
    // The edit holds a single line, so a selection with a line break is not taken over.
    if (!selection.isEmpty() && !selection.contains(QLatin1Char('\n')))
        m_edit->setText(selection);
    else if (m_edit->text().isEmpty())
        m_edit->setText(previous);
    // The size is set before place(), which reads width(). A parent 300 wide gives a bar of 270,
    // one 800 wide gives 360.
    resize(std::min(parentWidget()->width() - 30, 360), sizeHint().height());
    place(rightInset);
    show();
    raise();
    m_edit->selectAll();
    m_edit->setFocus(Qt::ShortcutFocusReason);
}

void LogFindBar::place(int rightInset)
{
    move(parentWidget()->width() - width() - rightInset - 2, 2);
}

} // namespace varnel
