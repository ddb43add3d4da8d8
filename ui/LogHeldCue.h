#pragma once

#include <QToolButton>

namespace varnel {

// The small, quiet cue in a log box's bottom right corner while the box does not follow its log's end
// (the operator works in it or scrolled away). A click on it follows again. It takes no focus, so the
// window's tab order stays as it is.
class LogHeldCue : public QToolButton
{
    Q_OBJECT

public:
    explicit LogHeldCue(QWidget* parent);

    // Shown while held; lineLost says that the held line has left the log.
    void showHeld(bool held, bool lineLost);
    // Keeps the cue in the corner of area (in the parent's coordinates).
    void place(const QRect& area);
};

} // namespace varnel
