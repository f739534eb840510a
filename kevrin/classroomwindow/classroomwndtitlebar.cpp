/*
 * Builds the bar's widgets once in the constructor, then changes only their text, pictures, names
 * and visibility as the setters report new state. Clicks leave as signals; nothing here minimizes,
 * resizes or closes a window. The labels and status icons sit in a horizontal layout, while the
 * minimize, full-screen and close buttons stay outside it and are placed by hand on each resize.
 * The two full-screen buttons share one spot and one signal: setFullScreenState chooses which is
 * seen, and both stay hidden until it is called with 0 or 1.
 */
#include "kevrin/classroomwindow/classroomwndtitlebar.h"

#include "base/locale.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QResizeEvent>
#include <QStyle>

namespace VX {

namespace {

constexpr int kReplayMode = 1;

QString text(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

// A null tip leaves the button without a tooltip, as for minimize and close. The button joins no
// layout: placeWindowButtons gives it its position.
QPushButton* windowButton(QWidget* parent, const char* name, const char* tip)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    if (tip)
        button->setToolTip(text(tip));
    // Keyboard focus stays where it was when the button is clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ClassroomWndTitlebar::ClassroomWndTitlebar(int courseMode, QWidget* parent)
    : QFrame(parent), m_courseMode(courseMode)
{
    setObjectName(QStringLiteral("ClassroomWndTitlebar"));
    setFixedHeight(kHeight);

    m_titleLabel = new QLabel(text("IDS_MULTIMEDIA_CLASSROOM"), this);
    m_titleLabel->setObjectName(QStringLiteral("ClassroomTitleLabel"));
    // Course names come from users: never read as markup.
    m_titleLabel->setTextFormat(Qt::PlainText);

    m_networkIcon = new QLabel(this);
    m_networkIcon->setFixedSize(20, 20);
    m_networkIcon->hide();

    m_penBtn = new QPushButton(this);
    m_penBtn->setObjectName(QStringLiteral("BlePenBtn"));
    m_penBtn->setFixedSize(20, 20);
    m_penBtn->setIconSize(QSize(20, 20));
    // Lays the button out by its own 20x20 rectangle, without margins a platform style may add, so
    // the spacings below hold exactly.
    m_penBtn->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_penBtn->setToolTip(text("IDS_PEN_NOT_CONNECTED"));

    m_deviceBtn = new QPushButton(this);
    m_deviceBtn->setObjectName(QStringLiteral("DeviceDetectBtn"));
    m_deviceBtn->setFixedSize(20, 20);
    m_deviceBtn->setCursor(Qt::PointingHandCursor);
    m_deviceBtn->setToolTip(text("IDS_DEVICE"));
    m_deviceBtn->setAttribute(Qt::WA_LayoutUsesWidgetRect);

    m_studentCountIcon = new QLabel(this);
    m_studentCountIcon->setObjectName(QStringLiteral("StudentCountIcon"));
    m_studentCountIcon->setFixedSize(20, 20);
    m_studentCountIcon->setToolTip(text("IDS_CURRENT_STUDENT_COUNT"));
    m_studentCountLabel = new QLabel(this);
    m_studentCountLabel->setObjectName(QStringLiteral("StudentCountLabel"));
    m_studentCountLabel->setTextFormat(Qt::PlainText);
    m_deviceNotice = new QLabel(this);
    m_deviceNotice->setObjectName(QStringLiteral("ClassroomDeviceNotice"));
    m_deviceNotice->setTextFormat(Qt::PlainText);
    m_deviceNotice->hide();

    m_fullScreenBtn = windowButton(this, "WndFullScreenBtn", "IDS_ENTER_FULLSCREEN");
    m_fullScreenBtn->hide();
    m_leaveFullScreenBtn = windowButton(this, "WndLeaveFullScreenBtn", "IDS_LEAVE_FULLSCREEN");
    m_leaveFullScreenBtn->hide();
    m_minBtn = windowButton(this, "CommonWndMinBtn", nullptr);
    m_closeBtn = windowButton(this, "CommonWndCloseBtn", nullptr);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(20);
    layout->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    layout->addSpacing(30);
    layout->addWidget(m_studentCountIcon, 0, Qt::AlignVCenter);
    layout->addSpacing(5);
    layout->addWidget(m_studentCountLabel, 0, Qt::AlignVCenter);
    // Left of the stretch: the icons on the right keep their places.
    layout->addSpacing(20);
    layout->addWidget(m_deviceNotice, 0, Qt::AlignVCenter);
    // The stretch takes up the free width: when the network icon appears it only shortens, and the
    // pen and device buttons do not move.
    layout->addStretch();
    layout->addWidget(m_networkIcon, 0, Qt::AlignVCenter);
    layout->addSpacing(20);
    layout->addWidget(m_penBtn);
    layout->addSpacing(20);
    layout->addWidget(m_deviceBtn, 0, Qt::AlignVCenter);
    // Keeps the icons clear of the window buttons, which lie over this space. Wider buttons or
    // gaps in placeWindowButtons need a larger number here.
    layout->addSpacing(120);

    // Replay hides these four here, and no other method of the class shows them again.
    if (m_courseMode == kReplayMode) {
        m_studentCountLabel->hide();
        m_studentCountIcon->hide();
        m_deviceBtn->hide();
        m_penBtn->hide();
    }

    connect(m_minBtn, &QPushButton::clicked, this, &ClassroomWndTitlebar::signal_minimizeClicked);
    connect(m_fullScreenBtn, &QPushButton::clicked, this, &ClassroomWndTitlebar::signal_maximizeClicked);
    connect(m_leaveFullScreenBtn, &QPushButton::clicked, this, &ClassroomWndTitlebar::signal_maximizeClicked);
    connect(m_closeBtn, &QPushButton::clicked, this, &ClassroomWndTitlebar::signal_closeClicked);
    // The position sent is relative to this bar, unlike networkIconPos, which answers in the
    // parent's coordinates. The pen signal below does the same.
    connect(m_deviceBtn, &QPushButton::clicked, this,
            [this] { emit signal_devSelectClicked(m_deviceBtn->pos(), m_deviceBtn->size()); });
    connect(m_penBtn, &QPushButton::clicked, this,
            [this] { emit signal_blePenClicked(m_penBtn->pos(), m_penBtn->size()); });
}

void ClassroomWndTitlebar::setTitle(const QString& title) { m_titleLabel->setText(title); }

void ClassroomWndTitlebar::setDevicesMissing(bool mic, bool speaker)
{
    m_micMissing = mic;
    m_speakerMissing = speaker;
    QStringList missing;
    if (mic)
        missing << text("IDS_MIC");
    if (speaker)
        missing << text("IDS_SPEAKER");
    // With one device missing the join adds no separator; with none the notice is null, which
    // hides the label and clears its tooltip.
    const QString notice
        = missing.isEmpty() ? QString() : missing.join(QStringLiteral("、")) + QStringLiteral("：") + text("IDS_NO_DEVICE");
    m_deviceNotice->setText(notice);
    m_deviceNotice->setToolTip(notice);
    m_deviceNotice->setVisible(!notice.isEmpty());
}

QString ClassroomWndTitlebar::title() const { return m_titleLabel->text(); }

void ClassroomWndTitlebar::setStudentCount(int n)
{
    UserConfig* user = UserConfig::GetInstance();
    // With the group flag set, the count stays on view only for an assistant or a teacher.
    if (user && user->GetGroupFlag()) {
        OrvixSdk::UserInfo local;
        local.identity = 0;
        OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
        // No frame or a failed call counts as identity 0; the reset discards whatever a failed
        // call may have written.
        if (!frame || frame->GetLocalUserInfo(&local) != 0)
            local.identity = 0;
        if (local.identity != OrvixSdk::IDENTITY_ASSISTANT && local.identity != OrvixSdk::IDENTITY_TEACHER) {
            m_studentCountLabel->hide();
            m_studentCountIcon->hide();
        }
    }
    m_studentCountLabel->setText(QString::number(n));
}

void ClassroomWndTitlebar::updateNetworkState(int loss, int rtt)
{
    if (m_networkIcon->isHidden())
        m_networkIcon->show();
    // The worse reading decides: loss 10 with rtt 160 gives level 2, and loss 80 gives 3 at any
    // rtt. The test for 3 must come first, since values that pass it also pass the test for 2.
    int level = 1;
    if (loss >= 80 || rtt >= 300)
        level = 3;
    else if (loss >= 20 || rtt >= 150)
        level = 2;
    // The stored level starts at 0, which no reading yields, so the first call loads a picture;
    // later calls do so only when the level changes.
    if (level != m_networkLevel) {
        m_networkLevel = level;
        static const char* const pictures[] = {":/Image/Title/icon_internet_good.png",
                                               ":/Image/Title/icon_internet_general.png",
                                               ":/Image/Title/icon_internet_poor.png"};
        QPixmap picture(QString::fromLatin1(pictures[level - 1]));
        // Two picture pixels go to one logical pixel, so a 40-pixel picture fills the 20-pixel
        // label.
        picture.setDevicePixelRatio(2.0);
        m_networkIcon->setPixmap(picture);
    }
    // Rebuilt on each call, because the numbers change within a level. arg fills the
    // lowest-numbered placeholder first, so rtt goes in before loss. Per mille becomes whole per
    // cent, rounded down: 85 gives 8.
    m_networkIcon->setToolTip(text("IDS_DELAY_LOSS_TIP").arg(rtt).arg(loss / 10));
}

QPoint ClassroomWndTitlebar::networkIconPos() const
{
    // isHidden looks at the icon's own hide, not at whether the window is on screen, so a bar not
    // yet shown can still give a position. (0, 0) stands for an icon still hidden.
    if (!m_networkIcon || m_networkIcon->isHidden())
        return QPoint(0, 0);
    QWidget* window = parentWidget();
    return window ? m_networkIcon->mapTo(window, QPoint(0, 0)) : m_networkIcon->mapToParent(QPoint(0, 0));
}

QSize ClassroomWndTitlebar::networkIconSize() const { return QSize(20, 20); }

void ClassroomWndTitlebar::setPenConnected(bool connected)
{
    m_penBtn->setToolTip(text(connected ? "IDS_PEN_CONNECTED" : "IDS_PEN_NOT_CONNECTED"));
    // Style sheet rules can select by object name, but Qt does not reapply them when the name
    // changes; unpolish and polish do that. Code that finds this button by name has to know both
    // names.
    m_penBtn->setObjectName(connected ? QStringLiteral("BlePenBtnConnected") : QStringLiteral("BlePenBtn"));
    m_penBtn->style()->unpolish(m_penBtn);
    m_penBtn->style()->polish(m_penBtn);
    m_penBtn->update();
}

void ClassroomWndTitlebar::setFullScreenState(int state)
{
    // A state other than 0 or 1 is stored but leaves the buttons as they are.
    m_fullScreenState = state;
    if (state == 0) {
        m_fullScreenBtn->show();
        // The button stays where the pointer left it: drop its hover look.
        QApplication::postEvent(m_fullScreenBtn, new QEvent(QEvent::Leave));
        m_leaveFullScreenBtn->hide();
    } else if (state == 1) {
        m_fullScreenBtn->hide();
        m_leaveFullScreenBtn->show();
    }
}

void ClassroomWndTitlebar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The same signal as both full-screen buttons send, so the receiver must know the current
    // state to tell entering from leaving.
    emit signal_maximizeClicked();
    QFrame::mouseDoubleClickEvent(event);
}

void ClassroomWndTitlebar::resizeEvent(QResizeEvent* event)
{
    placeWindowButtons(event->size().width());
    QFrame::resizeEvent(event);
}

// Works leftwards from the right edge. With a width of 1000 and 20-pixel buttons, close lands at
// 965, full-screen at 935 and minimize at 907, which leaves gaps of 10 and 8 between them.
void ClassroomWndTitlebar::placeWindowButtons(int width)
{
    const int h = height();
    const int closeW = m_closeBtn->width();
    const int enterW = m_fullScreenBtn->width();
    m_closeBtn->move(width - closeW - 15, (h - m_closeBtn->height()) / 2);
    // Both full-screen buttons take this x, so one replaces the other in place.
    const int fullX = width - closeW - enterW - 25;
    m_fullScreenBtn->move(fullX, (h - m_fullScreenBtn->height()) / 2);
    m_leaveFullScreenBtn->move(fullX, (h - m_leaveFullScreenBtn->height()) / 2);
    m_minBtn->move(width - closeW - enterW - m_minBtn->width() - 33, (h - m_minBtn->height()) / 2);
}

} // namespace VX
