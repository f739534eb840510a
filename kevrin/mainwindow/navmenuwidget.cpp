/*
 * Builds the five menu rows and runs the two small on/off popups that open beside the switch rows.
 * A click on a switch row creates its popup on first use and shows it; the choice made there
 * leaves as a signal and closes the menu. The other three rows have no handler here: their buttons
 * are handed out for the owner to connect. Nothing is written to the settings from this class.
 */
#include "kevrin/mainwindow/navmenuwidget.h"

#include "kevrin/mainwindow/changemodewidget.h"
#include "base/uitext.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kRowCount = 5;
constexpr int kRowHeight = 30;
const QSize kRowSize(96, kRowHeight);
// Five rows of 30 plus 24 make 174 pixels; the stretches above and below the rows share the spare
// 24, 12 each.
const QSize kInnerSize(106, kRowHeight * kRowCount + 24);

} // namespace

NavMenuWidget::NavMenuWidget(QWidget* parent)
    : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);

    auto* inner = new QFrame(this);
    inner->setObjectName(QStringLiteral("NavMenuWidget_internal"));
    inner->setFixedSize(kInnerSize);

    m_highDpiBtn = makeRow(QStringLiteral("NavMenuWidget_highDPIButton"), "IDS_SYSTEM_DPI_SCALING", false);
    m_compatibleModeBtn = makeRow(QStringLiteral("NavMenuWidget_compatibleModeBtn"), "IDS_COMPATIBLE_MODE", false);
    m_clearCacheBtn = makeRow(QStringLiteral("NavMenuWidget_btn"), "IDS_CLEAR_CACHE", true);
    m_aboutBtn = makeRow(QStringLiteral("NavMenuWidget_btn"), "IDS_ABOUT_US", true);
    m_quitBtn = makeRow(QStringLiteral("NavMenuWidget_btn"), "IDS_QUIT_ACCOUNT", true);
    m_buttons = {m_highDpiBtn, m_compatibleModeBtn, m_quitBtn, m_aboutBtn, m_clearCacheBtn};

    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addStretch();
    // Adding a row to this layout moves it from the menu to the inner frame, which owns it from
    // then on.
    for (QPushButton* row : {m_highDpiBtn, m_compatibleModeBtn, m_clearCacheBtn, m_aboutBtn, m_quitBtn})
        rows->addWidget(row, 0, Qt::AlignHCenter);
    rows->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inner, 0, Qt::AlignCenter);

    for (QWidget* row : qAsConst(m_buttons)) {
        row->setStyleSheet(m_normalStyle);
        row->installEventFilter(this);
    }

    connect(m_highDpiBtn, &QPushButton::clicked, this, [this] { showPopup(ChangeModeWidget::HighDpiScaling); });
    connect(m_compatibleModeBtn, &QPushButton::clicked, this,
            [this] { showPopup(ChangeModeWidget::CompatibleMode); });
}

NavMenuWidget::~NavMenuWidget()
{
    // The popups are created without a parent, so Qt does not delete them with the menu.
    delete m_compatibleModeMenu;
    delete m_highDpiMenu;
}

QPushButton* NavMenuWidget::makeRow(const QString& objectName, const char* key, bool action)
{
    auto* row = new QPushButton(uiText(key), this);
    row->setObjectName(objectName);
    row->setFixedSize(kRowSize);
    // Hover events drive the row colours.
    row->setAttribute(Qt::WA_Hover);
    if (action)
        row->setCursor(Qt::PointingHandCursor);
    return row;
}

void NavMenuWidget::setClearCacheEnabled(bool enabled)
{
    m_clearCacheBtn->setEnabled(enabled);
}

ChangeModeWidget* NavMenuWidget::popup(int mode)
{
    // A reference to the member itself, so the assignment below fills the right field and later
    // calls return the same popup. A mode other than CompatibleMode selects the high DPI one.
    ChangeModeWidget*& menu = mode == ChangeModeWidget::CompatibleMode ? m_compatibleModeMenu : m_highDpiMenu;
    if (menu)
        return menu;
    menu = new ChangeModeWidget(mode);
    menu->setAttribute(Qt::WA_Hover);
    menu->installEventFilter(this);
    // Placed once, beside its row, where the menu is now.
    const int dy = mode == ChangeModeWidget::CompatibleMode ? 30 : 3;
    menu->move(x() + width(), y() + dy);
    const bool compatible = mode == ChangeModeWidget::CompatibleMode;
    connect(menu, &ChangeModeWidget::openBtnClicked, this, [this, compatible] {
        if (compatible)
            emit autoGLOpened();
        else
            emit highDPIOpened();
        // Closing comes after the signal and goes through closeEvent, which also hides this popup.
        close();
    });
    connect(menu, &ChangeModeWidget::closeBtnClicked, this, [this, compatible] {
        if (compatible)
            emit autoGLClosed();
        else
            emit highDPIClosed();
        close();
    });
    return menu;
}

void NavMenuWidget::showPopup(int mode)
{
    const int other = mode == ChangeModeWidget::CompatibleMode ? ChangeModeWidget::HighDpiScaling
                                                                : ChangeModeWidget::CompatibleMode;
    // Looks at the member instead of calling popup(), which would create the other popup just to
    // hide it.
    ChangeModeWidget* hidden = other == ChangeModeWidget::CompatibleMode ? m_compatibleModeMenu : m_highDpiMenu;
    if (hidden)
        hidden->hide();
    popup(mode)->show();
}

bool NavMenuWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving a row is not handled, so its colours stay until the pointer enters another watched
    // widget. Entering a switch popup resets the rows as well, because the popups share this
    // filter. The event is passed on in each case.
    if (event->type() == QEvent::HoverEnter) {
        for (QWidget* row : qAsConst(m_buttons))
            row->setStyleSheet(m_normalStyle);
        if (auto* button = qobject_cast<QPushButton*>(watched))
            button->setStyleSheet(m_hoverStyle);
    }
    return QFrame::eventFilter(watched, event);
}

void NavMenuWidget::closeEvent(QCloseEvent* event)
{
    // Sent on each close, whether a choice, the owner or a click outside the popup caused it, so
    // the owner can reset its menu button here. Calling hide() on the menu would skip this.
    emit sigCloseMenu();
    // A switch popup left open would outlive the menu it belongs to on screen.
    for (ChangeModeWidget* menu : {m_compatibleModeMenu, m_highDpiMenu}) {
        if (menu)
            menu->hide();
    }
    QFrame::closeEvent(event);
}

void NavMenuWidget::showEvent(QShowEvent* event)
{
    // The arrows are made on the first show and reused. Children added to a widget that is already
    // showing stay hidden, hence the explicit show() below.
    if (m_expandArrows.isEmpty()) {
        for (int i = 0; i < 2; ++i) {
            auto* arrow = new QLabel(this);
            arrow->setObjectName(QStringLiteral("NavMenuWidget_expand"));
            arrow->setFixedSize(6, 11);
            m_expandArrows << arrow;
        }
    }
    // The rows start 12 pixels down, so the first two are centred at 27 and 57; an 11 pixel arrow
    // at 22 or 52 sits level with them.
    m_expandArrows.at(0)->move(83, 22);
    m_expandArrows.at(1)->move(83, 52);
    for (QLabel* arrow : qAsConst(m_expandArrows)) {
        arrow->show();
        arrow->raise();
    }
    QFrame::showEvent(event);
}

} // namespace VX
