#pragma once

#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <optional>

class QToolButton;

namespace varnel {

// A line edit with two small arrow buttons for a whole number. No limits apply while the operator
// types; the value is whatever the text reads as (kMinValue when it is not a number). The steps and the
// correction when the operator leaves the edit (the focus goes to another control, or the window closes)
// hold the value to kMinValue..kMaxValue; switching to another program leaves the text as typed, so a pause
// typed as "0" lasts while the operator works in a browser. Every change of the text, however it comes,
// emits changed().
class SpinEdit : public QLineEdit
{
    Q_OBJECT

public:
    static constexpr qint32 kMinValue = 5;
    static constexpr qint32 kMaxValue = 1000;
    static constexpr int kRepeatDelayMs = 400;
    static constexpr int kRepeatIntervalMs = 100;

    explicit SpinEdit(QWidget* parent = nullptr);

    // The text as a signed 32-bit decimal, leading blanks and a sign allowed; kMinValue otherwise.
    qint32 value() const;
    void setValue(qint32 value);

    // Up (+1) or down (-1), held to kMinValue..kMaxValue.
    void stepBy(int steps);

    // Called for a refused key; QApplication::beep unless replaced (tests).
    void setBeeper(std::function<void()> beeper);

    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    void changed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static std::optional<qint32> readNumber(const QString& text);
    bool acceptsTyped(const QString& typed) const;
    void holdToLimits();
    void startRepeat(int steps);
    void stopRepeat();
    void layoutButtons();

    QToolButton* m_up;
    QToolButton* m_down;
    QTimer m_repeat;
    int m_repeatSteps = 0;
    std::function<void()> m_beeper;
};

} // namespace varnel
