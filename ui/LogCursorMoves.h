#pragma once

#include "ui/LogViewLayout.h"

namespace varnel {

// Where the cursor keys move the cursor in a log box's text as it is laid out: by character, by row
// (keeping a goal x across rows of other widths), to a row's start or end; and the word around a place.
class LogCursorMoves
{
public:
    using Position = LogLines::Position;

    LogCursorMoves(const LogLines& lines, const LogViewLayout& layout);

    Position previousCharacter(Position at) const;
    Position nextCharacter(Position at) const;
    // The start of the word before at, and the start of the next word (across line breaks).
    Position previousWord(Position at) const;
    Position nextWord(Position at) const;
    // rows down (up when negative); goalX < 0 is set from at first.
    Position vertical(Position at, int rows, qreal& goalX) const;
    Position rowStart(Position at) const;
    Position rowEnd(Position at) const;
    // The word characters around at (letters, digits, underscores): its start and end.
    std::pair<Position, Position> wordAround(Position at) const;

private:
    const LogLines& m_lines;
    const LogViewLayout& m_layout;
};

} // namespace varnel
