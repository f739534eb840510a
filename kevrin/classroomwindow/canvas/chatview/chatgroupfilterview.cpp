/*
 * Lets the user pick the chat channel, by two arrow buttons that step through the list or from a
 * popup with one row per channel. m_groups maps ids to names and m_grpIdList holds the ids in
 * order; m_groupIndex points into that list. A popup row is the same index, since list and rows
 * are built from the one map, which holds because refreshGroups runs right before the popup is
 * filled. Both ways of choosing end in sigGroupChanged with the id and name of the channel. Id 0
 * stands for all messages.
 */
#include "kevrin/classroomwindow/canvas/chatview/chatgroupfilterview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItemModel>

namespace VX {

namespace {

QString allMessagesText()
{
    return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_ALL_MESSAGES"));
}

// Both rules select the button by its object name, so the name given in the constructor has to
// stay grpAllBtn or the image is lost.
const char* const kExpandClosed = "QPushButton#grpAllBtn{border-image:url(:/Image/ChatView/btn-zhankai_off.png);}";
const char* const kExpandOpen = "QPushButton#grpAllBtn{border-image:url(:/Image/ChatView/btn-zhankai_on.png);}";

} // namespace

ChatGroupDisplayView::ChatGroupDisplayView(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
    , m_list(new QListView(this))
    , m_model(new QStandardItemModel(this))
{
    setFixedSize(250, 240);
    m_list->setObjectName(QStringLiteral("ChatGroupDisplayListView"));
    m_list->setFixedSize(250, 240);
    m_list->setModel(m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_list, &QListView::clicked, this, &ChatGroupDisplayView::onItemCliked);
}

void ChatGroupDisplayView::fill(const std::map<int, std::string>& groups)
{
    m_model->clear();
    int row = 0;
    for (const auto& group : groups) {
        // Names are shown as plain text.
        auto* item = new QStandardItem(QString::fromStdString(group.second));
        item->setEditable(false);
        // The row travels with the item so that a click can be checked against the id:
        // slotClickGroup accepts the pair only if that row of the bar's list still holds this id.
        item->setData(row, kRowRole);
        item->setData(static_cast<uint>(group.first), kGroupIdRole);
        m_model->appendRow(item);
        ++row;
    }
}

void ChatGroupDisplayView::mousePressEvent(QMouseEvent* event)
{
    // Qt hands the press that closes a popup on to the widget beneath. On the toggle button that
    // would become a click after popupHidden has reset m_popupOpen, and the popup would reopen.
    if (m_toggle && !rect().contains(event->pos()) &&
        m_toggle->rect().contains(m_toggle->mapFromGlobal(event->globalPos())))
        setAttribute(Qt::WA_NoMouseReplay);
    QWidget::mousePressEvent(event);
}

void ChatGroupDisplayView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit popupHidden();
}

void ChatGroupDisplayView::onItemCliked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    emit sigClickGroup(index.data(kRowRole).toInt(), index.data(kGroupIdRole).toUInt(),
                       index.data(Qt::DisplayRole).toString());
    hide();
}

ChatGroupFilterView::ChatGroupFilterView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatGroupFilterView"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(263);
    setMinimumHeight(30);
    setMaximumHeight(42);
    resize(263, 42);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("grpFilterWidget"));
    frame->setFixedSize(215, 30);
    auto* icon = new QLabel(frame);
    icon->setObjectName(QStringLiteral("grpIconLabel"));
    icon->setFixedSize(16, 16);
    icon->setPixmap(QPixmap(QStringLiteral(":/Image/ChatView/icon_group.png"))
                        .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_nameLabel = new QLabel(allMessagesText(), frame);
    m_nameLabel->setObjectName(QStringLiteral("GroupNameLabel"));
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setMinimumSize(160, 20);
    m_leftButton = new QPushButton(frame);
    m_leftButton->setObjectName(QStringLiteral("grpLeftBtn"));
    m_leftButton->setFixedSize(24, 24);
    m_rightButton = new QPushButton(frame);
    m_rightButton->setObjectName(QStringLiteral("grpRightBtn"));
    m_rightButton->setFixedSize(24, 24);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(4, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(icon);
    frameLayout->addWidget(m_nameLabel);
    frameLayout->addWidget(m_leftButton);
    frameLayout->addWidget(m_rightButton);

    m_expandButton = new QPushButton(this);
    m_expandButton->setObjectName(QStringLiteral("grpAllBtn"));
    m_expandButton->setFixedSize(26, 26);
    setExpandLook(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(frame);
    layout->addWidget(m_expandButton);

    connect(m_leftButton, &QPushButton::clicked, this, [this] { step(-1); });
    connect(m_rightButton, &QPushButton::clicked, this, [this] { step(1); });
    connect(m_expandButton, &QPushButton::clicked, this, &ChatGroupFilterView::onExpandClicked);
    applyArrowRule();
}

ChatGroupFilterView::~ChatGroupFilterView()
{
    // An open popup closes as its parent goes, after the bar's buttons: it tells nobody.
    if (m_popup)
        disconnect(m_popup, nullptr, this, nullptr);
}

// The student side gets at most two channels, all messages and the own group: with group 7 the
// list is 0, 7, with no group just 0. The expand button is hidden there.
void ChatGroupFilterView::setTeacherMode(bool teacherSide)
{
    if (teacherSide) {
        refreshGroups();
        return;
    }
    m_expandButton->hide();
    UserConfig* config = UserConfig::GetInstance();
    m_groups.clear();
    m_grpIdList.clear();
    m_groups[0] = allMessagesText().toStdString();
    // Nobody signed in: the whole class is the only channel.
    const int own = config ? config->GetGroupId() : 0;
    m_grpIdList.append(0);
    if (own != 0) {
        m_groups[own] = config->GetGroupName().toStdString();
        m_grpIdList.append(static_cast<uint32_t>(own));
    }
    applyArrowRule();
}

void ChatGroupFilterView::refreshGroups()
{
    m_grpIdList.clear();
    m_groups.clear();
    ZoneFrameWrapper::getInstance()->GetGroups(m_groups);
    // Written after GetGroups so that the entry for 0 carries the localized text whatever the room
    // filled in. It also keeps the list from being empty, so the clamp below cannot give -1.
    m_groups[0] = allMessagesText().toStdString();
    for (const auto& group : m_groups)
        m_grpIdList.append(static_cast<uint32_t>(group.first));
    // The room may have lost groups since the last call: index 4 in a list of 3 becomes 2.
    if (m_groupIndex >= m_grpIdList.size())
        m_groupIndex = m_grpIdList.size() - 1;
    applyArrowRule();
}

void ChatGroupFilterView::step(int delta)
{
    if (m_grpIdList.isEmpty())
        return;
    m_groupIndex = qBound(0, m_groupIndex + delta, m_grpIdList.size() - 1);
    applyArrowRule();
    m_currentGroupId = m_grpIdList.at(m_groupIndex);
    const QString name = groupName(m_currentGroupId);
    m_nameLabel->setText(name);
    emit sigGroupChanged(m_currentGroupId, name);
}

// Greys out the arrow that has nowhere to go. With 3 channels, index 0 enables only the right one
// and index 2 only the left; with the empty list of a new bar both are off, as 0 < -1 is false.
void ChatGroupFilterView::applyArrowRule()
{
    m_leftButton->setEnabled(m_groupIndex > 0);
    m_rightButton->setEnabled(m_groupIndex < m_grpIdList.size() - 1);
}

void ChatGroupFilterView::onExpandClicked()
{
    // Built on the first click and kept; as a child of the bar it is deleted with it.
    if (!m_popup) {
        m_popup = new ChatGroupDisplayView(this);
        m_popup->setToggleButton(m_expandButton);
        connect(m_popup, &ChatGroupDisplayView::sigClickGroup, this, &ChatGroupFilterView::slotClickGroup);
        // A click outside closes the popup too: the button follows.
        connect(m_popup, &ChatGroupDisplayView::popupHidden, this, [this] {
            setExpandLook(false);
            m_popupOpen = false;
        });
    }
    m_popup->move(mapToGlobal(pos()));
    if (m_popupOpen) {
        m_popup->hide();
        setExpandLook(false);
        m_popupOpen = false;
        return;
    }
    // The list and the rows have to come from the same state of the map, otherwise a clicked row
    // could point at another channel.
    refreshGroups();
    m_popup->fill(m_groups);
    m_popup->show();
    setExpandLook(true);
    m_popupOpen = true;
}

// Takes a choice from the popup. The index must lie in the list and the id found there must match
// the clicked one; otherwise the channel stays as it is and a log entry is made. A click on the
// row already at m_groupIndex emits nothing.
void ChatGroupFilterView::slotClickGroup(int index, uint32_t grpId, QString grpName)
{
    if (index < 0 || index >= m_grpIdList.size()) {
        VXLOG_CRITICAL("index is outbound", index, m_groupIndex);
    } else if (index != m_groupIndex) {
        if (m_grpIdList.at(index) == grpId) {
            m_groupIndex = index;
            applyArrowRule();
            m_currentGroupId = grpId;
            m_nameLabel->setText(grpName);
            emit sigGroupChanged(grpId, grpName);
        } else {
            VXLOG_CRITICAL("is not equal", grpId, m_groupIndex, m_grpIdList.at(m_groupIndex));
        }
    }
    setExpandLook(false);
    m_popupOpen = false;
}

void ChatGroupFilterView::setExpandLook(bool open)
{
    m_expandButton->setStyleSheet(QLatin1String(open ? kExpandOpen : kExpandClosed));
}

QString ChatGroupFilterView::groupName(uint32_t id) const
{
    auto it = m_groups.find(static_cast<int>(id));
    return it == m_groups.end() ? QString() : QString::fromStdString(it->second);
}

} // namespace VX
