#pragma once

#include <QFrame>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace varnel {

// The small find bar of a log box, shown over its top right corner by Ctrl+F: Enter or F3 finds the
// next match, Shift+Enter or Shift+F3 the previous one, Escape closes it and gives the box its focus.
class LogFindBar : public QFrame
{
    Q_OBJECT

public:
    explicit LogFindBar(QWidget* parent);

    QLineEdit* edit() const { return m_edit; }
    QCheckBox* matchCase() const { return m_matchCase; }
    // Shows the bar with the focus in its edit, holding the selection when it is one line, else the
    // text it held, else previous; rightInset is kept free at the parent's right edge.
    void open(const QString& selection, const QString& previous, int rightInset);
    // Keeps the bar in its parent's top right corner.
    void place(int rightInset);
    // Shows whether the last search found anything.
    void setFound(bool found);

signals:
    void findRequested(const QString& text, bool backward, bool caseSensitive);
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    QCheckBox* m_matchCase;
    QLabel* m_status;
};

} // namespace varnel
