/*
 * Keeps a tab bar and a stack of pages in step, with tab ids doubling as page indexes. The in-room
 * page is made at once; the roster page is made at most once, as soon as the local user is known
 * to be a teacher or assistant. That check runs in the constructor and again each time a local
 * user is added.
 */
#include "kevrin/classroomwindow/userlist/puserlistwidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "common/ui/phtabbar.h"
#include "kevrin/classroomwindow/userlist/proomuserlistwidget.h"
#include "kevrin/classroomwindow/userlist/tovreluserlistwidget.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

PUserListWidget::PUserListWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui)
{
    setupUi();
    connect(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_local_user_add, this,
            &PUserListWidget::onLocalUserAdded);

    m_roomUserListWidget = new PRoomUserListWidget();
    m_ui->stackedWidget->addWidget(m_roomUserListWidget);

    m_tabBar = new PHTabBar(QList<PHTabBarItem>{PHTabBarItem{0, text("IDS_USER_LIST")}});
    // Index 0 puts the tab bar above the stack that setupUi has already added.
    m_ui->vLayout->insertWidget(0, m_tabBar);

    m_ui->stackedWidget->setCurrentIndex(0);
    m_tabBar->setCurrentId(0);
    // Connected before initClassUserList so that the tab changes made there reach
    // onCurrentChanged.
    connect(m_tabBar, &PHTabBar::sigCurrentChanged, this, &PUserListWidget::onCurrentChanged);

    initClassUserList();
}

PUserListWidget::~PUserListWidget()
{
    delete m_ui;
}

void PUserListWidget::setupUi()
{
    setObjectName(QStringLiteral("PUserListWidget"));
    resize(553, 325);
    setWindowTitle(QStringLiteral("Form"));
    m_ui->verticalLayout_2 = new QVBoxLayout(this);
    m_ui->verticalLayout_2->setSpacing(0);
    m_ui->verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    m_ui->vLayout = new QVBoxLayout();
    m_ui->vLayout->setSpacing(0);
    m_ui->stackedWidget = new QStackedWidget(this);
    m_ui->stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    m_ui->vLayout->addWidget(m_ui->stackedWidget);
    m_ui->verticalLayout_2->addLayout(m_ui->vLayout);
}

// The role is read from the room wrapper rather than from the argument.
void PUserListWidget::onLocalUserAdded(const OrvixSdk::UserInfo& user_info)
{
    Q_UNUSED(user_info);
    initClassUserList();
}

// Safe to repeat: an existing roster page ends the call, and a role without access leaves things
// as they are for a later try.
void PUserListWidget::initClassUserList()
{
    VXLOG_INFO(QStringLiteral("m_classUserListWidget=%1").arg(quintptr(m_classUserListWidget), 0, 16));
    if (m_classUserListWidget)
        return;
    VX::ZoneFrameWrapper* room = VX::ZoneFrameWrapper::getInstance();
    const bool studendListVisible = room->IsLocalAssistant() || room->IsLocalTeacher();
    VXLOG_INFO(QStringLiteral("studendListVisible=%1")
                   .arg(studendListVisible ? QStringLiteral("true") : QStringLiteral("false")));
    if (!studendListVisible)
        return;
    m_tabBar->addItem(PHTabBarItem{1, text("IDS_STUDENT_LIST")});
    // The page must exist and be in the stack before the tab is switched, because onCurrentChanged
    // uses both.
    m_classUserListWidget = new TovrelUserListWidget();
    m_ui->stackedWidget->addWidget(m_classUserListWidget);
    // Showing the roster page for a moment starts its first fetch.
    m_tabBar->setCurrentId(1);
    m_tabBar->setCurrentId(0);
}

// Id 0 is the in-room page and id 1 the roster, matching the order of addWidget. Each switch to
// the roster asks it to refresh.
void PUserListWidget::onCurrentChanged(int id)
{
    VXLOG_INFO(QStringLiteral("id=%1").arg(id));
    m_ui->stackedWidget->setCurrentIndex(id);
    if (id == 1 && m_classUserListWidget)
        m_classUserListWidget->doRefresh();
}

void PUserListWidget::clearRoomUsers()
{
    m_roomUserListWidget->clearRoomUsers();
}

// Applies to the in-room list only; the roster page is not told.
void PUserListWidget::setOperable(bool operable)
{
    m_roomUserListWidget->setOperable(operable);
}
