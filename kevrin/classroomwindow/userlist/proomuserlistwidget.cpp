/*
 * Builds the in-room page as a fixed-height header over a member list and keeps the header in step
 * with the user manager. The constructor lays out the widgets, reads the current teacher and
 * student count once, then relies on the manager's signals for later changes. Search text goes
 * straight from the edit box to the list view, without passing through this class. The local
 * user's role decides whether the toolbar row is shown and how tall the header is, and it is
 * checked again when the local user is added.
 */
#include "kevrin/classroomwindow/userlist/proomuserlistwidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/customeditbox.h"
#include "kevrin/classroomwindow/userlist/protatestagetoolbar.h"
#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"
#include "kevrin/classroomwindow/userlist/userlisttable.h"
#include "kevrin/classroomwindow/userlist/userlistview.h"
#include "kevrin/model/user/pusermanager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Looks up a display string by its id; the ids are plain ASCII, so the Latin-1 conversion loses
// nothing.
QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

PRoomUserListWidget::PRoomUserListWidget(QWidget* parent) : QWidget(parent), m_ui(new Ui)
{
    // Must come first: everything below uses the layouts and labels it creates. The list view is
    // added afterwards, which places it under the header.
    setupUi();
    m_userListView = new VX::UserListView(this);
    m_ui->verticalLayout->addWidget(m_userListView);

    // The two key labels share one object name and so do the two value labels, so a lookup by name
    // cannot tell them apart; reach them through Ui.
    m_ui->labelLecturerKey->setObjectName(QStringLiteral("UserListKey"));
    m_ui->labelOnlineKey->setObjectName(QStringLiteral("UserListKey"));
    m_ui->labelLecturerValue->setObjectName(QStringLiteral("UserListValue"));
    m_ui->labelOnlineValue->setObjectName(QStringLiteral("UserListValue"));
    // Nick names are shown as they are, never as rich text.
    m_ui->labelLecturerValue->setTextFormat(Qt::PlainText);
    m_ui->labelOnlineValue->setTextFormat(Qt::PlainText);

    m_searchBox = new VX::CustomEditBox(m_ui->widget_search);
    m_searchBox->setAttribute(Qt::WA_StyledBackground);
    m_searchBox->setPlaceholderText(text("IDS_SEARCH_STUDENT_NAME"));
    m_ui->vLayoutSearch->addWidget(m_searchBox);
    m_ui->widget_search->setFixedSize(180, 28);
    connect(m_searchBox, &VX::CustomEditBox::signal_textEdited, m_userListView,
            &VX::UserListView::OnSearchTextChanged);

    m_rotateToolbar = new PRotateStageToolbar(m_ui->widget_toolbar);
    m_ui->vLayoutToolbar->addWidget(m_rotateToolbar);

    applyRoleLayout();

    m_ui->labelOnlineKey->setText(text("IDS_CURRENT_COUNT_TIP") + QStringLiteral(":"));
    m_ui->labelLecturerKey->setText(text("IDS_MAIN_SPEAKER") + QStringLiteral(":"));
    // Placeholder until a teacher is known; onUserAdded overwrites it.
    m_ui->labelLecturerValue->setText(text("IDS_NOT_ENTERED"));

    PUserManager* users = PUserManager::getInstance();
    connect(users, &PUserManager::sigLocalUserAdded, this, &PRoomUserListWidget::onLocalUserAdded);
    connect(users, &PUserManager::sigUserAdd, this, &PRoomUserListWidget::onUserAdded);
    // Feeds a teacher who is already present through the same path as a later arrival. With no
    // teacher yet the pointer is null, which onUserAdded ignores, so the placeholder stays.
    onLocalUserAdded(users->getTeacher());
    onStudentCountChanged(users->getStudentCount());
    connect(users, &PUserManager::sigStudentCountChanged, this, &PRoomUserListWidget::onStudentCountChanged);
}

PRoomUserListWidget::~PRoomUserListWidget()
{
    // Frees only the struct of pointers; the widgets in it belong to their Qt parents and go with
    // them.
    delete m_ui;
}

// Nested layouts are created without a parent and get one through addLayout, so each must be added
// before the page can own it.
void PRoomUserListWidget::setupUi()
{
    setObjectName(QStringLiteral("PRoomUserListWidget"));
    resize(869, 305);
    setWindowTitle(QStringLiteral("Form"));
    Ui& ui = *m_ui;
    ui.verticalLayout = new QVBoxLayout(this);
    ui.verticalLayout->setSpacing(0);
    ui.verticalLayout->setContentsMargins(0, 0, 0, 0);
    ui.widget_2 = new QWidget(this);
    ui.widget_2->setObjectName(QStringLiteral("widget_2"));
    ui.widget_2->setFixedHeight(90);
    ui.verticalLayout->addWidget(ui.widget_2);
    ui.verticalLayout_2 = new QVBoxLayout(ui.widget_2);
    ui.verticalLayout_2->setSpacing(0);
    ui.verticalLayout_2->setContentsMargins(20, 0, 20, 7);

    ui.horizontalLayout = new QHBoxLayout();
    ui.horizontalLayout->setSpacing(0);
    ui.labelLecturerKey = new QLabel(ui.widget_2);
    ui.labelLecturerKey->setMinimumHeight(40);
    ui.labelLecturerValue = new QLabel(ui.widget_2);
    ui.labelOnlineKey = new QLabel(ui.widget_2);
    ui.labelOnlineValue = new QLabel(ui.widget_2);
    ui.widget_search = new QWidget(ui.widget_2);
    ui.widget_search->setObjectName(QStringLiteral("widget_search"));
    ui.widget_search->setMinimumWidth(180);
    ui.verticalLayout_4 = new QVBoxLayout(ui.widget_search);
    ui.verticalLayout_4->setSpacing(0);
    ui.verticalLayout_4->setContentsMargins(0, 0, 0, 0);
    ui.vLayoutSearch = new QVBoxLayout();
    ui.verticalLayout_4->addLayout(ui.vLayoutSearch);
    ui.horizontalLayout->addWidget(ui.labelLecturerKey);
    ui.horizontalLayout->addSpacing(5);
    ui.horizontalLayout->addWidget(ui.labelLecturerValue);
    ui.horizontalLayout->addSpacing(24);
    ui.horizontalLayout->addWidget(ui.labelOnlineKey);
    ui.horizontalLayout->addSpacing(5);
    ui.horizontalLayout->addWidget(ui.labelOnlineValue);
    // The stretch pushes the search box to the right edge and keeps the labels together on the
    // left.
    ui.horizontalLayout->addStretch();
    ui.horizontalLayout->addWidget(ui.widget_search);
    ui.verticalLayout_2->addLayout(ui.horizontalLayout);

    ui.horizontalLayout_2 = new QHBoxLayout();
    ui.horizontalLayout_2->setSpacing(0);
    ui.widget_toolbar = new QWidget(ui.widget_2);
    ui.widget_toolbar->setObjectName(QStringLiteral("widget_toolbar"));
    ui.widget_toolbar->setMinimumSize(60, 40);
    ui.verticalLayout_5 = new QVBoxLayout(ui.widget_toolbar);
    ui.verticalLayout_5->setSpacing(0);
    ui.verticalLayout_5->setContentsMargins(0, 0, 0, 0);
    ui.vLayoutToolbar = new QVBoxLayout();
    ui.verticalLayout_5->addLayout(ui.vLayoutToolbar);
    ui.horizontalLayout_2->addWidget(ui.widget_toolbar);
    ui.horizontalLayout_2->addStretch();
    ui.verticalLayout_2->addLayout(ui.horizontalLayout_2);
    ui.verticalLayout_2->addStretch();
}

// The header height must match the visible rows. One row needs 40 pixels plus the 7-pixel bottom
// margin, 47 in all, and fits in 50; with the 40-pixel toolbar row it is 87 and fits in 90.
void PRoomUserListWidget::applyRoleLayout()
{
    const bool teacher = PUserManager::getInstance()->isLocalTeacher();
    m_ui->widget_toolbar->setVisible(teacher);
    m_ui->widget_2->setFixedHeight(teacher ? 90 : 50);
}

// The role may have been unknown when the page was built, so the layout is worked out again before
// the user is handled like any other.
void PRoomUserListWidget::onLocalUserAdded(QSharedPointer<PUser> pUser)
{
    applyRoleLayout();
    onUserAdded(pUser);
}

// Null pointers and users who are not teachers leave the label alone; a later teacher replaces the
// name of an earlier one.
void PRoomUserListWidget::onUserAdded(QSharedPointer<PUser> pUser)
{
    if (pUser && pUser->isTeacher())
        m_ui->labelLecturerValue->setText(QString::fromStdString(pUser->getInfo().nick_name));
}

// Shows the number the manager reports, not the number of rows in the list.
void PRoomUserListWidget::onStudentCountChanged(int count)
{
    VXLOG_INFO(QStringLiteral("count=%1").arg(count));
    m_ui->labelOnlineValue->setText(QString::number(count));
}

// Empties the list model only; the speaker and count labels are driven by the user manager's
// signals.
void PRoomUserListWidget::clearRoomUsers()
{
    m_userListView->model()->ClearUsers();
}

void PRoomUserListWidget::setOperable(bool operable)
{
    m_userListView->table()->setOperable(operable);
}
