/*
 * A flat button in the box's base colour that shows whether the box is held. The owner passes the
 * state to showHeld() and the position to place(), which needs the current width and so has to
 * follow a change of text.
 */
#include "ui/LogHeldCue.h"

namespace varnel {

LogHeldCue::LogHeldCue(QWidget* parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("HeldCue"));
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setCursor(Qt::ArrowCursor);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    // Quiet: the window's own colours, text a little lighter than the box's text.
    setAutoFillBackground(true);
    QPalette quiet = palette();
    quiet.setBrush(QPalette::Button, quiet.base());
    quiet.setColor(QPalette::ButtonText, quiet.color(QPalette::PlaceholderText));
    setPalette(quiet);
    // A box starts out without the cue, and showHeld() brings it up.
    hide();
}

void LogHeldCue::showHeld(bool held, bool lineLost)
{
    if (!held) {
        hide();
        return;
    }
    const QString text = lineLost
                             ? QStringLiteral("Held line left the log: showing the oldest kept line. Follow")
                             : QStringLiteral("Held. Follow (Ctrl+End)");
    // Repeated calls with the same state skip the new size and tooltip.
    if (text != this->text()) {
        setText(text);
        setToolTip(QStringLiteral("New lines do not scroll this box. Click, Ctrl+End or scroll to the end to "
                                  "follow them again."));
        adjustSize();
    }
    show();
}

void LogHeldCue::place(const QRect& area)
{
    // For an area 800 wide from 0, right() is 799, so a cue 200 wide starts at 599 and leaves one
    // pixel free.
    move(area.right() - width(), area.bottom() - height());
}

} // namespace varnel
