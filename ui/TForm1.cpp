#include "ui/TForm1.h"

#include "core/AccountTable.h"
#include "core/Error.h"
#include "core/ErrorReport.h"
#include "core/TSettings.h"
#include "platform/Text8.h"
#include "router/TrafficLog.h"
#include "ui/AccountGrid.h"
#include "ui/ChecksPage.h"
#include "ui/DpiScale.h"
#include "ui/EditText8.h"
#include "ui/ErrorBox.h"
#include "ui/LogView.h"
#include "ui/SpinEdit.h"

#include <QAction>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QVBoxLayout>

namespace varnel {

namespace {

QFont windowFont()
{
    // Tahoma 8 pt where it is installed, otherwise a sans font at the same size that is no wider, so a MAC
    // and an IPv4 address still fit their 100 px grid columns; the plain faces only as a last resort.
    const QStringList families = QFontDatabase::families();
    QString family = QStringLiteral("Tahoma");
    for (const QString& candidate : {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                                     QStringLiteral("Liberation Sans Narrow"), QStringLiteral("DejaVu Sans"),
                                     QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans")}) {
        if (families.contains(candidate, Qt::CaseInsensitive)) {
            family = candidate;
            break;
        }
    }
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

} // namespace

const QString& TForm1::startCaption()
{
    static const QString caption = QStringLiteral("Start Server");
    return caption;
}

const QString& TForm1::stopCaption()
{
    static const QString caption = QStringLiteral("Stop Server");
    return caption;
}

TForm1::TForm1(TSettings& settings, AccountTable& table, TrafficLog& requestLog, TrafficLog& responseLog,
               TForm1Actions actions, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_table(table), m_requestLog(requestLog),
      m_responseLog(responseLog), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Varnel - Test server"));
    setFont(windowFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    // Not a sink by itself: the program adds the box beside standard error.
    m_errorBox = new ErrorBox(this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1);
    m_portalLabel = new QLabel(PageControl1);
    m_portalLabel->setObjectName(QStringLiteral("Label_Portal"));
    m_portalLabel->setContentsMargins(dpiScaled(this, 8), 0, dpiScaled(this, 8), 0);
    PageControl1->setCornerWidget(m_portalLabel, Qt::TopRightCorner);

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(scrolled(TabSheet2), QStringLiteral("Visual"));
    PageControl1->addTab(scrolled(TabSheet1), QStringLiteral("Raw http and xml"));
    buildVisualPage(TabSheet2);
    buildRawPage(TabSheet1);
    // As tall as the tabs, so its text stands on their line; the corner sits on the page's top edge,
    // which the tab bar overlaps.
    QTabBar* tabs = PageControl1->tabBar();
    m_portalLabel->setMinimumHeight(tabs->sizeHint().height() -
                                    tabs->style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, tabs));
    // A page follows the page control, but never shrinks below its controls.
    for (QWidget* page : {TabSheet2, TabSheet1})
        page->setMinimumSize(page->childrenRect().right() + 1, page->childrenRect().bottom() + 1);
    PageControl1->setCurrentIndex(0);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Delete1 = PopupMenu1->addAction(QStringLiteral("Delete"));
    Delete1->setObjectName(QStringLiteral("Delete1"));
    connect(Delete1, &QAction::triggered, this, &TForm1::Delete1Click);
    connect(StringGrid1, &AccountGrid::popupRequested, PopupMenu1,
            [this](const QPoint& at) { PopupMenu1->popup(at); });

    setTabOrder(StringGrid1, Edit_RedirPath);
    setTabOrder(Edit_RedirPath, Edit_LoginPath);
    setTabOrder(Edit_LoginPath, Edit_RouterURL);
    setTabOrder(Edit_RouterURL, Spin_Seconds);
    setTabOrder(Spin_Seconds, Button1);
    setTabOrder(Memo_Requests, Memo_Responses);
    StringGrid1->setFocus(Qt::OtherFocusReason);

    // Ctrl+Tab turns the page from every control, a table or a log box included.
    for (const auto& [keys, step] : {std::pair{QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
                                     std::pair{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1}}) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, step = step] { turnPage(step); });
        addAction(action);
    }

    fitToScreen();
}

QScrollArea* TForm1::scrolled(QWidget* page)
{
    // The page follows the page control, but never shrinks below its controls: on a screen smaller than
    // the layout, scroll bars move over it and every control keeps its place and size. The tab bar, and
    // the portal's address in its corner, stay in view.
    page->setMinimumSize(page->childrenRect().bottomRight().x() + 1,
                         page->childrenRect().bottomRight().y() + 1);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ScrollArea_") + page->objectName());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    // The page control's own pane shows through, as behind a page without a scroll area.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(page);
    page->setAutoFillBackground(false); // which setWidget turns on
    return scroll;
}

int TForm1::pageIndex(const QWidget* page) const
{
    for (int index = 0; index < PageControl1->count(); ++index) {
        const auto* scroll = qobject_cast<const QScrollArea*>(PageControl1->widget(index));
        if (PageControl1->widget(index) == page || (scroll && scroll->widget() == page))
            return index;
    }
    return -1;
}

void TForm1::fitToScreen()
{
    // The client area is the given size; the frame goes around it, its corner at the screen's corner.
    const QSize layoutSize(dpiScaled(this, 1128), dpiScaled(this, 512));
    const QScreen* shownOn = screen();
    if (!shownOn) {
        resize(layoutSize);
        return;
    }
    const QSize room = shownOn->availableGeometry().size();
    resize(layoutSize.boundedTo(room));
    move(shownOn->geometry().topLeft());
    // A screen smaller than the layout: the window takes the whole screen, frame included.
    if (layoutSize.width() > room.width() || layoutSize.height() > room.height())
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::turnPage(int step)
{
    const int count = PageControl1->count();
    PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + count) % count);
}

void TForm1::setPortalAddress(const QString& address, quint16 port)
{
    m_portalLabel->setText(QStringLiteral("Portal %1:%2").arg(address).arg(port));
}

TForm1::~TForm1() = default;

QRect TForm1::scaled(QRect at96) const
{
    return {dpiScaled(this, at96.left()), dpiScaled(this, at96.top()), dpiScaled(this, at96.width()),
            dpiScaled(this, at96.height())};
}

QLabel* TForm1::addLabel(QWidget* page, const QString& name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, page);
    label->setObjectName(name);
    label->move(dpiScaled(this, left), dpiScaled(this, top));
    label->adjustSize();
    return label;
}

QLineEdit* TForm1::addEdit(QWidget* page, const QString& name, const QByteArray& text, QRect at96)
{
    auto* edit = new QLineEdit(decodeForDisplay(text), page);
    edit->setObjectName(name);
    edit->setGeometry(scaled(at96));
    return edit;
}

void TForm1::buildVisualPage(QWidget* page)
{
    Button1 = new QPushButton(startCaption(), page);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(scaled({56, 24, 75, 25}));
    Button1->setAutoDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    addLabel(page, QStringLiteral("Label_RedirPath"), QStringLiteral("Redir Path"), 56, 67);
    Edit_RedirPath = addEdit(page, QStringLiteral("Edit_RedirPath"), m_settings.RedirPath, {56, 83, 121, 21});
    addLabel(page, QStringLiteral("Label3"), QStringLiteral("Router URL"), 216, 67);
    Edit_RouterURL =
        addEdit(page, QStringLiteral("Edit_RouterURL"), m_settings.RouterURL, {216, 83, 225, 21});
    addLabel(page, QStringLiteral("Label2"), QStringLiteral("Login Path"), 56, 112);
    Edit_LoginPath =
        addEdit(page, QStringLiteral("Edit_LoginPath"), m_settings.LoginPath, {56, 125, 121, 21});
    // Every edit goes to the settings at once; readers take it at the moment of use.
    connect(Edit_RedirPath, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_settings.RedirPath = eightBitFromEdit(text); });
    connect(Edit_RouterURL, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_settings.RouterURL = eightBitFromEdit(text); });
    connect(Edit_LoginPath, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_settings.LoginPath = eightBitFromEdit(text); });

    addLabel(page, QStringLiteral("Label1"), QStringLiteral("Users"), 56, 160);
    addLabel(page, QStringLiteral("Label7"), QStringLiteral("*0 = unlimited"), 944, 160);

    StringGrid1 = new AccountGrid(m_table, page);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setGeometry(scaled({56, 176, 1049, 257}));

    addLabel(page, QStringLiteral("Label6"), QStringLiteral("Interval update grid (sec)"), 926, 440);
    Spin_Seconds = new SpinEdit(page);
    Spin_Seconds->setObjectName(QStringLiteral("Spin_Seconds"));
    Spin_Seconds->setGeometry(scaled({992, 456, 57, 22}));
    Spin_Seconds->setValue(m_settings.Seconds);
    connect(Spin_Seconds, &SpinEdit::changed, this, &TForm1::Spin_SecondsChange);
}

void TForm1::buildRawPage(QWidget* page)
{
    addLabel(page, QStringLiteral("Label4"), QStringLiteral("Requests"), 56, 8);
    Memo_Requests = new LogView(m_requestLog, page);
    Memo_Requests->setObjectName(QStringLiteral("Memo_Requests"));
    Memo_Requests->setGeometry(scaled({56, 24, 929, 218}));
    addLabel(page, QStringLiteral("Label5"), QStringLiteral("Responses"), 56, 243);
    Memo_Responses = new LogView(m_responseLog, page);
    Memo_Responses->setObjectName(QStringLiteral("Memo_Responses"));
    Memo_Responses->setGeometry(scaled({56, 259, 929, 218}));
    // Tab moves on to the next control, as in every other box of the window; Ctrl+Tab turns the page.
    for (LogView* memo : {Memo_Requests, Memo_Responses})
        memo->setTabChangesFocus(true);
}

int TForm1::currentRow() const
{
    return StringGrid1->currentRow();
}

void TForm1::Button1Click()
{
    runReportingErrors([this] {
        if (Button1->text() == startCaption()) {
            Button1->setText(stopCaption());
            if (!m_actions.startPortal)
                return;
            try {
                m_actions.startPortal();
            } catch (const Error&) {
                Button1->setText(startCaption());
                throw;
            }
        } else {
            Button1->setText(startCaption());
            if (m_actions.stopPortal)
                m_actions.stopPortal();
        }
    });
}

void TForm1::Spin_SecondsChange()
{
    runReportingErrors([this] {
        const qint32 seconds = Spin_Seconds->value();
        m_settings.Seconds = seconds;
        if (m_actions.applyInterval)
            m_actions.applyInterval(seconds);
    });
}

void TForm1::Delete1Click()
{
    runReportingErrors([this] {
        if (m_actions.logout)
            m_actions.logout(StringGrid1->currentRow());
    });
}

void TForm1::addChecksPage(RouterChecks& checks)
{
    if (m_checksPage)
        return;
    m_checksPage = new ChecksPage(checks);
    m_checksPage->setObjectName(QStringLiteral("TabSheet_Checks"));
    const int index = PageControl1->addTab(m_checksPage, m_checksPage->tabText());
    connect(m_checksPage, &ChecksPage::tabTextChanged, this,
            [this, index](const QString& text) { PageControl1->setTabText(index, text); });
    connect(m_checksPage, &ChecksPage::replyRequested, this, [this](qint64 line) {
        m_checksPage->setNote(showResponse(line) ? QString()
                                                 : QStringLiteral("That reply has left the response log."));
    });
}

bool TForm1::showResponse(qint64 responseLine)
{
    // Findings count log lines from 1; the log counts them from 0.
    if (responseLine <= 0 || !Memo_Responses->selectLogEntry(responseLine - 1))
        return false;
    PageControl1->setCurrentIndex(pageIndex(TabSheet1));
    Memo_Responses->setFocus(Qt::OtherFocusReason);
    return true;
}

bool TForm1::event(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange && m_actions.localeChanged)
        runReportingErrors([this] { m_actions.localeChanged(); });
    return QWidget::event(event);
}

} // namespace varnel
