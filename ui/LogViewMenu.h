#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class QPoint;
class QWidget;

namespace varnel {

class LogView;

// A log box's context menu (Copy, Cut, Paste, Select All, Find..., Save As...) and its "Save As..."
// dialog; neither waits in a nested event loop, so the portal and the timer go on while they are open.
class LogViewMenu : public QObject
{
    Q_OBJECT

public:
    // Asks the operator for the file to save to; an empty answer saves nothing.
    using FileChooser = std::function<QString(QWidget* parent)>;

    explicit LogViewMenu(LogView& view);

    void popup(const QPoint& globalPos);
    // Asks for a file (the chooser given, else a file dialog), writes the box's text to it, and shows a
    // failure in the error box.
    void saveAs();
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

private:
    void saveTo(const QString& path);

    LogView& m_view;
    FileChooser m_chooseFile;
    QPointer<QMenu> m_menu;
};

} // namespace varnel
