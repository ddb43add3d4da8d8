#pragma once

#include "ui/LogViewLayout.h"

#include <QObject>

class QAbstractScrollArea;

namespace varnel {

class LogHeldCue;

// Where a log box stands in its text: the row at its top, the scroll bar that shows it, and whether the
// box follows its log's end or is held there, with the cue that says so. The scroll bar's value is the
// top line; its steps move by rows, so a line taller than the box can be read row by row.
class LogViewScroll : public QObject
{
    Q_OBJECT

public:
    using Row = LogViewLayout::Row;

    LogViewScroll(QAbstractScrollArea& view, const LogLines& lines, const LogViewLayout& layout);

    Row top() const { return m_top; }
    // Moves the top (no further than the end shows), the scroll bar with it, and repaints.
    void setTop(Row top);
    // Moves the top as it is, for a change of the text that has just happened; the bar follows later.
    void placeTop(Row top) { m_top = top; }
    void scrollRows(int rows);
    void scrollToEnd();
    bool isAtEnd() const;
    // The rows a page key or a page step of the bar moves.
    int pageRows() const;
    // Sets the scroll bar from the top and the text's length, and shows or hides the cue.
    void updateBar();
    // The operator moved the bar's slider.
    void barMoved();

    bool isHeld() const { return m_held; }
    void setHeld(bool held);
    // Sets whether held without showing it yet: the edit or move that follows updates the cue.
    void placeHeld(bool held) { m_held = held; }
    // New lines scroll the box: it shows its end and is not held.
    bool isFollowing() const { return !m_held && isAtEnd(); }
    void follow();
    // The line the box was held on has left the log: the cue says so until the box follows again.
    void heldLineLost();
    // Null until the box is first held.
    LogHeldCue* cue() const { return m_cue; }
    void updateCue();

private:
    void onBarAction(int action);
    void showCue(bool atEnd);

    QAbstractScrollArea& m_view;
    const LogLines& m_lines;
    const LogViewLayout& m_layout;
    LogHeldCue* m_cue = nullptr;
    Row m_top;
    bool m_held = false;
    bool m_lineLost = false;
    bool m_syncingBar = false;
};

} // namespace varnel
