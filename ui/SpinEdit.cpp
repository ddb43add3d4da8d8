/*
 * Keeps a whole number as plain text in a line edit and steps it by arrow key or arrow button. The
 * text is the only store: reading parses it afresh, and stepping parses, clamps and writes it
 * back. Typing filters single characters but not the range, which is applied on a step, on a real
 * loss of focus or on the window's Close event. Text changes after construction reach listeners
 * through one signal connection.
 */
#include "ui/SpinEdit.h"

#include "platform/Text8.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QToolButton>

#include <algorithm>

namespace varnel {

SpinEdit::SpinEdit(QWidget* parent)
    : QLineEdit(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)),
      m_beeper(&QApplication::beep)
{
    for (QToolButton* button : {m_up, m_down}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
        button->setAutoRaise(false);
        button->setIconSize(QSize(6, 4));
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setObjectName(QStringLiteral("upButton"));
    m_down->setObjectName(QStringLiteral("downButton"));

    // The step comes on the press; holding the button repeats it, as the repeat timer says.
    connect(m_up, &QToolButton::pressed, this, [this] { startRepeat(1); });
    connect(m_down, &QToolButton::pressed, this, [this] { startRepeat(-1); });
    connect(m_up, &QToolButton::released, this, &SpinEdit::stopRepeat);
    connect(m_down, &QToolButton::released, this, &SpinEdit::stopRepeat);
    connect(&m_repeat, &QTimer::timeout, this, [this] {
        // The first timeout comes after the longer delay, later ones at this interval. A button
        // held for 650 ms steps at 0, 400, 500 and 600 ms, four times.
        m_repeat.setInterval(kRepeatIntervalMs);
        stepBy(m_repeatSteps);
    });

    // Set before the connection below, so the initial text emits no changed().
    setText(QString::number(kMinValue));
    connect(this, &QLineEdit::textChanged, this, &SpinEdit::changed);
    layoutButtons();
}

std::optional<qint32> SpinEdit::readNumber(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char(' '))
        ++start;
    // Non-ASCII characters are refused before toLatin1(), which would otherwise replace those
    // outside Latin-1 with a substitute.
    const QStringView rest = QStringView(text).mid(start);
    for (const QChar c : rest) {
        if (c.unicode() > 0x7F)
            return std::nullopt;
    }
    return parseInt32(rest.toLatin1());
}

qint32 SpinEdit::value() const
{
    return readNumber(text()).value_or(kMinValue);
}

void SpinEdit::setValue(qint32 value)
{
    const QString newText = QString::number(value);
    // Setting equal text again would still move the cursor and clear the undo history.
    if (newText != text())
        setText(newText);
}

void SpinEdit::stepBy(int steps)
{
    // The sum is 64-bit because typed text may hold any qint32: 2147483647 plus 1 must not
    // overflow before it is clamped to 1000. Unreadable text counts as 5, so one step up gives 6.
    const qint64 stepped = qint64{value()} + steps;
    setValue(static_cast<qint32>(std::clamp<qint64>(stepped, kMinValue, kMaxValue)));
}

void SpinEdit::setBeeper(std::function<void()> beeper)
{
    m_beeper = std::move(beeper);
}

bool SpinEdit::acceptsTyped(const QString& typed) const
{
    const QString decimalPoint = locale().decimalPoint();
    return typed == decimalPoint ||
           (typed.size() == 1 && ((typed.at(0) >= QLatin1Char('0') && typed.at(0) <= QLatin1Char('9')) ||
                                  typed.at(0) == QLatin1Char('+') || typed.at(0) == QLatin1Char('-')));
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(1);
        event->accept();
        return;
    case Qt::Key_Down:
        stepBy(-1);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepting the key here keeps it from QLineEdit and from the parent widget.
        m_beeper();
        event->accept();
        return;
    default:
        break;
    }
    // Shortcuts (paste, cut, undo ...) carry control characters or no text and pass.
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (printable && !acceptsTyped(typed)) {
        m_beeper();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SpinEdit::holdToLimits()
{
    // A typed "0" becomes "5" and "5000" becomes "1000"; text that is no number stays as typed,
    // while value() reads it as kMinValue.
    if (const std::optional<qint32> number = readNumber(text()))
        setValue(std::clamp(*number, kMinValue, kMaxValue));
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Neither the edit's own context menu nor another window taking the activation ends the editing:
    // the focus comes back here when the window is active again.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        holdToLimits();
    // Runs after the correction, so editingFinished, which the base class emits here, finds the
    // corrected text.
    QLineEdit::focusOutEvent(event);
}

void SpinEdit::focusInEvent(QFocusEvent* event)
{
    // Closing the window leaves the edit too. Its Close event says so; a window torn down without one (its
    // destructor) must not have its handlers called.
    window()->removeEventFilter(this);
    window()->installEventFilter(this);
    QLineEdit::focusInEvent(event);
}

bool SpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::Close)
        holdToLimits();
    // The event is passed on, so the correction does not stop the window from closing.
    return QLineEdit::eventFilter(watched, event);
}

void SpinEdit::startRepeat(int steps)
{
    // The buttons take no focus themselves, so the edit takes it, and leaving it later triggers
    // the correction.
    if (focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    m_repeatSteps = steps;
    stepBy(steps);
    m_repeat.start(kRepeatDelayMs);
}

void SpinEdit::stopRepeat()
{
    m_repeat.stop();
}

void SpinEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    layoutButtons();
}

void SpinEdit::layoutButtons()
{
    const int frame = 2;
    const int buttonWidth = std::max(11, height() * 2 / 3);
    const int inner = height() - 2 * frame;
    const int upHeight = inner / 2;
    const int left = width() - frame - buttonWidth;
    m_up->setGeometry(left, frame, buttonWidth, upHeight);
    // The lower button takes the odd pixel. At 57 by 21, both are 14 wide at x 41; the upper is 8
    // high, the lower 9.
    m_down->setGeometry(left, frame + upHeight, buttonWidth, inner - upHeight);
    setTextMargins(0, 0, buttonWidth, 0);
}

} // namespace varnel
