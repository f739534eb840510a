/*
 * Runs the reward panel, whose single button first asks members to choose a gift and later sends
 * the score cards. The loaded gift items fill the table and set the mode, while the permission
 * reply, asked for at each show and at the end of the countdown, says whether cards may go. Mode,
 * row count and permission together decide whether the button is enabled, so each handler that
 * changes one of them ends by working this out again. Reminders to single members run beside this,
 * each on its own request object.
 */
#include "kevrin/classroomwindow/score/scoreusergiftwidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/serverurltable.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/score/scoreusergiftinfoitem.h"
#include "kevrin/classroomwindow/score/scoreusergifttablemodel.h"
#include "kevrin/classroomwindow/score/scoreusergifttableview.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/scorehttphelper.h"
#include "kevrin/settings/userconfig.h"

#include <QLabel>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
const char* const kRemindUid = "remindUid";

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Prefers the course of the open classroom window and falls back to the registered ids when there
// is no window.
QString courseId()
{
    ClassroomWindowAccess* window = currentClassroomWindow();
    return window ? window->getCourseInfo().course_id : currentClassroomIds().courseId;
}

} // namespace

ScoreUserGiftWidget::ScoreUserGiftWidget(QWidget* parent)
    : ShadowDlg(parent)
    , m_table(new ScoreUserGiftTableView(contentFrame()))
    , m_button(new QPushButton(contentFrame()))
    , m_msg(new QLabel(contentFrame()))
    , m_leftTimeLabel(new QLabel(contentFrame()))
    , m_http(new ScoreHttpHelper(this))
    , m_timer(new QTimer(this))
    , m_emptyBg(new QLabel(contentFrame()))
    , m_emptyTxt(new QLabel(contentFrame()))
{
    m_timer->setInterval(1000);
    addTitleButtons(CloseButton);
    setFixedSize(400, 550);
    auto* title = new CommonTitleBar(contentFrame());
    title->setTitle(ids("IDS_DISTRIBUTE_CARD"));
    m_button->setObjectName(QStringLiteral("CommonBtn1"));
    m_button->setFixedSize(98, 36);
    m_button->setCursor(Qt::PointingHandCursor);
    // The button has no caption yet, and the caption is what tells the mode; onUserGiftInfoLoaded
    // sets both.
    m_button->setEnabled(false);
    m_msg->setObjectName(QStringLiteral("ScoreUserGiftWidget_msg"));
    m_msg->setText(ids("IDS_ONCE_COURSE_ONLY_ONE_DISPATCH_CARD"));
    m_msg->setWordWrap(true);
    m_msg->setAlignment(Qt::AlignCenter);
    m_msg->setFixedWidth(360);
    m_leftTimeLabel->setObjectName(QStringLiteral("ScoreUserGiftWidget_msg"));
    // The countdown and the two empty-table labels stay outside the layout and are placed by hand,
    // which works because the dialog has a fixed size.
    m_leftTimeLabel->move(261, 458);
    m_leftTimeLabel->hide();
    m_table->setFixedWidth(390);
    m_emptyBg->setObjectName(QStringLiteral("ScoreUserGiftWidget_emptyBg"));
    m_emptyBg->setFixedSize(177, 129);
    m_emptyBg->setScaledContents(true);
    m_emptyBg->move(111, 164);
    m_emptyBg->hide();
    m_emptyTxt->setObjectName(QStringLiteral("ScoreUserGiftWidget_emptyTxt"));
    m_emptyTxt->setText(ids("IDS_NONE_USER_GET_SCORE"));
    m_emptyTxt->adjustSize();
    m_emptyTxt->move(152, 313);
    m_emptyTxt->hide();

    auto* layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addWidget(m_table, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addSpacing(17);
    layout->addWidget(m_msg, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    connect(m_button, &QPushButton::clicked, this, &ScoreUserGiftWidget::onBtnClicked);
    connect(m_http, &ScoreHttpHelper::distributeScoreCardResp, this, &ScoreUserGiftWidget::onDistributeCardFinished);
    connect(m_http, &ScoreHttpHelper::distributeScoreCardNetError, this, &ScoreUserGiftWidget::onDistributeCardNetError);
    connect(m_http, &ScoreHttpHelper::getUserGiftInfoResp, this, &ScoreUserGiftWidget::onGetSendCardPermitionResp);
    connect(m_http, &ScoreHttpHelper::getUserGiftInfoNetError, this, &ScoreUserGiftWidget::onGetSendCardPermitionNetError);
    connect(m_table, &ScoreUserGiftTableView::remindChooseGift, this, &ScoreUserGiftWidget::onRemindChooseGift);
    connect(m_table->giftModel(), &ScoreUserGiftTableModel::userCountChanged, this,
            &ScoreUserGiftWidget::onUserCountChanged);
    connect(m_timer, &QTimer::timeout, this, &ScoreUserGiftWidget::onLeftTimerTimeout);
}

// The mode is stored nowhere but in the button's caption, so changing that text anywhere also
// changes what a click does. The two captions must differ in every language.
bool ScoreUserGiftWidget::isSendCardMode() const
{
    return m_button->text() == ids("IDS_DISTRIBUTE_CARD");
}

bool ScoreUserGiftWidget::isDitributeTipsMode() const
{
    return m_button->text() == ids("IDS_OPEN_SCORE_MODE");
}

int ScoreUserGiftWidget::pendingReminders() const
{
    int count = 0;
    // The shared m_http is a direct child too, but it never carries the uid property and so isn't
    // counted.
    for (const ScoreHttpHelper* helper : findChildren<ScoreHttpHelper*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (helper->property(kRemindUid).isValid())
            ++count;
    }
    return count;
}

void ScoreUserGiftWidget::setDistributeTipsMode()
{
    m_button->setText(ids("IDS_OPEN_SCORE_MODE"));
    m_msg->setText(ids("IDS_PLEASE_OPEN_REWARD"));
}

void ScoreUserGiftWidget::setSendCardMode()
{
    m_button->setText(ids("IDS_DISTRIBUTE_CARD"));
    m_msg->setText(ids("IDS_ONCE_COURSE_ONLY_ONE_DISPATCH_CARD"));
}

void ScoreUserGiftWidget::onUserGiftInfoLoaded(const QVector<ScoreUserGiftInfoItem*>& items, bool noneChosen,
                                               qint64 leftTime)
{
    m_table->giftModel()->setItems(items);
    // The mode must be set before the calls below, since the countdown label and the button state
    // both depend on it. The button and the empty hint are refreshed here because setItems doesn't
    // announce a new count.
    if (noneChosen)
        setDistributeTipsMode();
    else
        setSendCardMode();
    setLeftTime(leftTime);
    updateBtnEnabled();
    updateEmptyHint();
}

void ScoreUserGiftWidget::onBtnClicked()
{
    if (isDitributeTipsMode()) {
        emit distributeTips();
    } else if (isSendCardMode()) {
        // Cards go to the members in class at the moment of the click, not to those present when
        // the panel was loaded.
        const QVector<quint32> uids = m_table->giftModel()->inClassUids();
        UserConfig* user = UserConfig::GetInstance();
        m_http->distributeScoreCard(courseId(), user ? user->GetUid() : 0, QList<quint32>(uids.begin(), uids.end()));
    }
    // Blocks a second click while the request runs. The finished and error slots enable the button
    // again through updateBtnEnabled; a change of members or a permission reply does so too.
    m_button->setEnabled(false);
}

void ScoreUserGiftWidget::onDistributeCardFinished()
{
    // Cards go once a class in production; the test environment may send them again.
    if (ServerUrlTable::GetInstance()->GetEnv() == ServerUrlTable::ENV_PD)
        m_permission.can_send_score = false;
    updateBtnEnabled();
}

void ScoreUserGiftWidget::onDistributeCardNetError()
{
    ToastWidget::showToast(this, ids("IDS_SEND_CARD_NET_ERROR"), kToastMs);
    updateBtnEnabled();
}

// Once the members have been asked to choose, the next step is sending cards, and from here the
// button also needs the permission.
void ScoreUserGiftWidget::onDistributeTipsFinished()
{
    setSendCardMode();
    updateBtnEnabled();
}

void ScoreUserGiftWidget::onDistributeTipsNetError()
{
    ToastWidget::showToast(this, ids("IDS_REMIND_REWARD_NET_ERROR"), kToastMs);
    updateBtnEnabled();
}

void ScoreUserGiftWidget::onGetSendCardPermitionResp(GetUserGiftInfoResponse& resp)
{
    // The reply is kept whole, as can_send_score is read again at each later update of the button.
    m_permission = resp;
    setLeftTime(resp.left_time);
    updateBtnEnabled();
}

void ScoreUserGiftWidget::onGetSendCardPermitionNetError()
{
    ToastWidget::showToast(this, ids("IDS_GET_SEND_CARD_PERMITION_NET_ERROR"), kToastMs);
}

void ScoreUserGiftWidget::onRemindChooseGift(quint32 uid)
{
    // One request object per reminder, so each reply names its member.
    auto* helper = new ScoreHttpHelper(this);
    helper->setProperty(kRemindUid, uid);
    connect(helper, &ScoreHttpHelper::distributeScoreTipsResp, this, [this, helper, uid] {
        // The helper is still sending this signal, so it can't be deleted on the spot. It stays a
        // child until the event loop runs, and clearing the property takes it out of
        // pendingReminders() at once.
        helper->deleteLater();
        helper->setProperty(kRemindUid, QVariant());
        emit remindRewardFinished(uid);
    });
    connect(helper, &ScoreHttpHelper::distributeScoreTipsNetError, this, [this, helper, uid] {
        helper->deleteLater();
        helper->setProperty(kRemindUid, QVariant());
        emit remindNetError(uid);
    });
    helper->distributeScoreTips(courseId(), {uid});
    emit waitRemindResponse(uid);
}

void ScoreUserGiftWidget::onUserCountChanged(int)
{
    updateBtnEnabled();
    updateEmptyHint();
}

// Asking members to choose needs only somebody in the table; sending cards needs the permission as
// well.
void ScoreUserGiftWidget::updateBtnEnabled()
{
    const int rows = m_table->giftModel()->rowCount();
    if (isSendCardMode())
        m_button->setEnabled(rows > 0 && m_permission.can_send_score);
    else
        m_button->setEnabled(rows > 0);
}

void ScoreUserGiftWidget::updateEmptyHint()
{
    const bool empty = m_table->giftModel()->rowCount() == 0;
    m_emptyBg->setVisible(empty);
    m_emptyTxt->setVisible(empty);
    if (empty) {
        // The labels share their place with the table and would be hidden behind it without this.
        m_emptyBg->raise();
        m_emptyTxt->raise();
    }
}

// The first second is taken off at once. With 5, the label shows 00:00:04 right away, four ticks
// bring it to 0 and hide it, and the fifth tick asks for the permission, five seconds after the
// start.
void ScoreUserGiftWidget::setLeftTime(qint64 seconds)
{
    m_leftTime = seconds;
    if (m_leftTime > 0) {
        updateLeftTimeText();
        m_timer->start();
    }
    applyCountdownVisibility();
}

void ScoreUserGiftWidget::updateLeftTimeText()
{
    --m_leftTime;
    // QTime covers a single day, so whole days are left out: 90000 seconds show as 01:00:00. The
    // remainder also fits an int whatever the size of the count.
    const QTime shown = QTime(0, 0, 0, 0).addSecs(int(m_leftTime % 86400));
    m_leftTimeLabel->setText(QLatin1Char('(') + shown.toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(')'));
    m_leftTimeLabel->adjustSize();
}

// In the choose-a-gift mode the label stays hidden, though the timer goes on counting.
void ScoreUserGiftWidget::applyCountdownVisibility()
{
    if (isDitributeTipsMode())
        m_leftTimeLabel->hide();
    else
        m_leftTimeLabel->setVisible(m_leftTime > 0);
}

void ScoreUserGiftWidget::onLeftTimerTimeout()
{
    // The wait is over, so the permission is asked for anew. A reply with time left starts the
    // timer again through setLeftTime.
    if (m_leftTime <= 0) {
        requestPermission();
        m_timer->stop();
    } else {
        updateLeftTimeText();
    }
    applyCountdownVisibility();
}

void ScoreUserGiftWidget::requestPermission()
{
    m_http->getUserGiftInfo(courseId());
}

void ScoreUserGiftWidget::showEvent(QShowEvent* event)
{
    // Time may have passed while the panel was hidden, so each show replaces the old permission
    // and countdown.
    requestPermission();
    ShadowDlg::showEvent(event);
}

} // namespace VX
