/*
 * Puts a course card together from an upper and a bottom part and keeps it in step with one shared
 * CourseInfoObject. createCourseInfoBox picks the plain or history card and calls initContent,
 * which builds the parts, fills them and connects to the course's signals; from then on updateUI
 * refills the card on each update. Hovering over the upper part brings up the overlay whose button
 * enters the class or its replay. On the plain card, a courseware choice travels from the shared
 * picker through an HTTP request to the course object. The shadow effect works from a cached
 * picture, which has to be invalidated after a change of content.
 */
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxwidget.h"

#include "base/logfront.h"
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/mainwindow/schedule/schedulehost.h"
#include "kevrin/mainwindow/schedule/courseinfobox/cardlog.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxbottom.h"
#include "kevrin/mainwindow/schedule/courseinfobox/coursedownloadmanager.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxupper.h"
#include "kevrin/mainwindow/schedule/courseinfobox/courseinfoboxuppermask.h"
#include "kevrin/mainwindow/schedule/coursematewidget.h"
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"
#include "kevrin/settings/userconfig.h"
#include "base/uitext.h"

#include <QEvent>
#include <QFileInfo>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace VX {

namespace {

constexpr int kToastMs = 3000;
constexpr int kHoverMs = 150;
constexpr int kCourseOver = 1;

// The property name must match one declared on the effect, since QPropertyAnimation looks it up by
// string at run time.
QPropertyAnimation* shadowAnimation(CustomAroundShadowEffect* effect, const char* property, double from,
                                     double to, QObject* parent)
{
    auto* animation = new QPropertyAnimation(effect, property, parent);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(kHoverMs);
    return animation;
}

QString logLine(const CourseInfo& course)
{
    return QStringLiteral("m_info->data().course_id=%1,m_info->data().course_name=%2")
        .arg(course.course_id, course.course_name);
}

// A refusal is shown like every other, and a code that ends the login signs out; an answer
// taken goes to the course object, which the holders keep the record of.
bool takeMateReply(const QSharedPointer<const CourseInfoObject>& course,
                   const QSharedPointer<CourseMateResponse>& resp, QWidget* toastParent)
{
    if (!resp || !course)
        return false;
    if (resp->code != 0) {
        VXLOG_INFO("main courseware refused", resp->code);
        handleResponseError(resp->code, toastParent, resp->msg);
        return false;
    }
    emit const_cast<CourseInfoObject*>(course.data())->mateHttpUpdated(resp);
    return true;
}

// toastParent may be null when the widget remembered at request time has been destroyed; the
// failure is then only logged.
void mateNetError(int code, const QString& msg, QWidget* toastParent)
{
    VXLOG_INFO("main courseware not set", code, msg);
    if (toastParent)
        ToastWidget::showToast(toastParent, uiText("IDS_SET_MATE_NET_ERROR"), kToastMs);
}

} // namespace

CourseInfoBoxWidget::CourseInfoBoxWidget(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseInfoBoxWidget"));
    initShadow();
}

void CourseInfoBoxWidget::initShadow()
{
    m_shadow = new CustomAroundShadowEffect(this);
    m_shadow->setBlurRadius(4);
    m_shadow->setDistance(0);
    m_shadow->setOffset(0, 2);
    m_shadow->setColor(QColor(0, 0, 0, 12));
    setGraphicsEffect(m_shadow);
    m_shadow->setEnabled(true);
    // A scrolled list repaints its cards far more often than they change.
    m_shadow->setCachedSource(this);

    // The start values repeat the resting shadow set above, distance 0 and blur 4, and the outward
    // group ends on them again. Change them together, or the shadow jumps when a hover starts or
    // ends.
    m_hoverInGroup = new QParallelAnimationGroup(this);
    m_hoverInGroup->addAnimation(shadowAnimation(m_shadow, "_distance", 0, 3, m_hoverInGroup));
    m_hoverInGroup->addAnimation(shadowAnimation(m_shadow, "_blurRadius", 4, 20, m_hoverInGroup));
    m_hoverOutGroup = new QParallelAnimationGroup(this);
    m_hoverOutGroup->addAnimation(shadowAnimation(m_shadow, "_distance", 3, 0, m_hoverOutGroup));
    m_hoverOutGroup->addAnimation(shadowAnimation(m_shadow, "_blurRadius", 20, 4, m_hoverOutGroup));
}

CourseInfoBoxBottom* CourseInfoBoxWidget::createBottom()
{
    return new CourseInfoBoxBottom;
}

// Call once per card. The order matters: fillContent stores m_info, which the check and the
// connections below rely on, and both parts must exist before it runs. They have no parent until
// setupLayout adds them to the card's layout. Without a course the card stays unfilled and
// unconnected.
void CourseInfoBoxWidget::initContent(QSharedPointer<const CourseInfoObject> info)
{
    m_upper = new CourseInfoBoxUpper;
    m_upper->installEventFilter(this);
    m_bottom = createBottom();
    fillContent(info);
    setupLayout();
    if (!m_info)
        return;

    connect(m_bottom->coursewareButton(), &QPushButton::clicked, this, &CourseInfoBoxWidget::onOptionMate);
    const CourseInfoObject* course = m_info.data();
    connect(course, &CourseInfoObject::updated, this, &CourseInfoBoxWidget::slotCourseInfoUpdated);
    // The card does not remove itself; it passes the signal on to whoever holds it.
    connect(course, &CourseInfoObject::deleted, this, &CourseInfoBoxWidget::infoBoxDeleted);
    connect(course, &CourseInfoObject::alreadyStart, this, &CourseInfoBoxWidget::slotAlreadyStart);
    connect(course, &CourseInfoObject::almostStart, this, &CourseInfoBoxWidget::slotAlmostStart);
    connect(course, &CourseInfoObject::over, this, &CourseInfoBoxWidget::slotCourseOver);
}

void CourseInfoBoxWidget::setupLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_upper);
    layout->addWidget(m_bottom);
}

void CourseInfoBoxWidget::fillContent(QSharedPointer<const CourseInfoObject> info)
{
    m_info = info;
    if (!m_info) {
        VXLOG_WARNING("course card without a course");
        return;
    }
    logCardLine("card", m_info->info.course_id, logLine(m_info->info));
    updateUI();
}

// The upper part is filled before the other steps: that fill creates the layout updateUrgent adds
// spacing to, and resets the avatar that downloadTeacherPhoto then replaces.
void CourseInfoBoxWidget::updateUI()
{
    if (!m_info)
        return;
    logCardLine("card", m_info->info.course_id, logLine(m_info->info));
    m_upper->fillContent(m_info);
    m_bottom->fillContent(m_info);
    updateUrgent();
    downloadTeacherPhoto();
    m_shadow->invalidateSource();
}

void CourseInfoBoxWidget::updateUrgent()
{
    m_upper->updateUrgent(m_info);
    m_shadow->invalidateSource();
}

// Needs a course, which updateUI has checked. A photo already on disk is used at once; otherwise
// the placeholder stays until the transfer ends. The unique connection matters because updateUI
// can run again during a transfer and would otherwise connect this card twice.
void CourseInfoBoxWidget::downloadTeacherPhoto()
{
    const QString url = m_info->info.teacher_info.photo_url;
    if (url.isEmpty())
        return;
    // An address that is not http(s) or names no safe file leaves the placeholder.
    const QString local = UserConfig::LocalPathForUrl(QUrl(url));
    if (local.isEmpty())
        return;
    if (QFileInfo::exists(local)) {
        m_upper->setAvatar(local);
        m_shadow->invalidateSource();
        return;
    }
    // Cards of one teacher share the one transfer of the photo.
    if (CourseDownloadTag* tag = CourseDownloadManager::getInstance()->download(url, local))
        connect(tag, &CourseDownloadTag::downloadFinished, this, &CourseInfoBoxWidget::slotPhotoDownloadFinished,
                Qt::UniqueConnection);
}

void CourseInfoBoxWidget::slotPhotoDownloadFinished()
{
    // The tag carries the local path, so the slot needs sender(), which is valid only while a
    // signal is calling it.
    if (auto* tag = qobject_cast<CourseDownloadTag*>(sender())) {
        m_upper->setAvatar(tag->localPath);
        m_shadow->invalidateSource();
    }
}

// Shows the overlay while the pointer is over the upper part. The overlay is a child of that part,
// so moving onto its button does not count as leaving. Returning true keeps the handled Enter or
// Leave from m_upper itself; false lets it through.
bool CourseInfoBoxWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_upper)
        return QFrame::eventFilter(watched, event);
    if (event->type() == QEvent::Enter) {
        const CourseInfo* course = m_info ? &m_info->info : nullptr;
        // A course that is over gets the overlay only if it can be replayed: flag 1 with isrecord
        // 1 and an empty recordurl shows nothing, while the same course with a recordurl does.
        // With a flag other than 1 the overlay appears in either case.
        const bool replay = course && !course->recordurl.isEmpty() && course->isrecord == 1;
        if (!course || (!replay && course->flag == kCourseOver))
            return false;
        if (!m_mask)
            createMask();
        m_mask->setGeometry(m_upper->rect());
        m_mask->show();
        return true;
    }
    if (event->type() == QEvent::Leave) {
        if (m_mask && m_mask->isVisible())
            m_mask->hide();
        return true;
    }
    return false;
}

// Runs on the first hover that needs an overlay, so m_mask stays null until then and other code
// has to test it. The click reads m_info at that moment rather than keeping a copy of the course.
void CourseInfoBoxWidget::createMask()
{
    m_mask = new CourseInfoBoxUpperMask(m_upper);
    m_mask->initEntrance();
    m_mask->hide();
    connect(m_mask, &CourseInfoBoxUpperMask::startBtnClicked, this, [this] {
        if (m_info) {
            if (IScheduleHost* host = scheduleHost())
                host->EnterRoom(m_info->info);
        }
        m_mask->hide();
    });
}

void CourseInfoBoxWidget::enterEvent(QEvent* event)
{
    m_shadow->setEnabled(true);
    m_hoverInGroup->start();
    QFrame::enterEvent(event);
}

void CourseInfoBoxWidget::leaveEvent(QEvent* event)
{
    m_hoverOutGroup->start();
    QFrame::leaveEvent(event);
}

// The picker is one shared instance, so the course id is set as owner before it is shown, to tell
// later whose choice it was. The connection outlives the choice; making it unique stops repeated
// clicks from sending several requests.
void CourseInfoBoxWidget::onOptionMate()
{
    CourseMateWidget* picker = CourseMateWidget::instance();
    if (!picker || !m_info) {
        VXLOG_INFO("no course-mate picker");
        return;
    }
    picker->setOwnerId(m_info->info.course_id);
    picker->refreshFiles();
    picker->show();
    connect(picker, &CourseMateWidget::signal_fileSelected, this, &CourseInfoBoxWidget::slotMateSelected,
            Qt::UniqueConnection);
}

void CourseInfoBoxWidget::slotMateSelected(QString ownerId, QString netPath, bool isPublic)
{
    // Every card that has opened the picker stays connected to it, so choices made for other
    // courses arrive here too and are dropped.
    if (!m_info || ownerId != m_info->info.course_id)
        return;
    const UserConfig* user = UserConfig::GetInstance();
    // An empty path or the courseware already set sends no request.
    if (!user || netPath.isEmpty() || netPath == m_info->info.mate_info.net_path)
        return;
    CourseMateRequest request;
    request.course_id = m_info->info.course_id;
    request.icmd = CourseMateRequest::SetMate;
    request.net_path = netPath;
    request.biz_type = user->GetBizType();
    request.isPublic = isPublic;
    // The request belongs to the course, not to the card: a card dropped from the list while
    // it waits (and perhaps made again) must not lose the answer.
    auto* http = new CourseHttpHelper(const_cast<CourseInfoObject*>(m_info.data()));
    const QPointer<CourseInfoBoxWidget> card(this);
    // Looked up now, because a destroyed card can no longer be asked for its ancestors when the
    // answer comes.
    const QPointer<QWidget> toasts(toastParent());
    // Weak on purpose: the course owns the helper and the helper's connection owns this lambda, so
    // a strong pointer would close a cycle and keep the course alive while the request is pending.
    const QWeakPointer<const CourseInfoObject> course(m_info);
    connect(http, &CourseHttpHelper::setMateReply, http, [http, card, toasts, course](QSharedPointer<CourseMateResponse> resp) {
        // Deferred deletion, since the helper is still emitting the signal that runs this lambda.
        http->deleteLater();
        if (card) {
            card->onSetMateReply(resp);
            return;
        }
        const QSharedPointer<const CourseInfoObject> strong = course.toStrongRef();
        // The card that asked is gone: the cards showing the course now follow the record.
        if (takeMateReply(strong, resp, toasts))
            emit const_cast<CourseInfoObject*>(strong.data())->updated();
    });
    connect(http, &CourseHttpHelper::setMateNetError, http, [http, card, toasts](int code, QString msg) {
        http->deleteLater();
        mateNetError(code, msg, card ? card->toastParent() : toasts.data());
    });
    http->setMate(request);
}

// Updates this card's bottom part directly, without emitting updated(); a refused answer leaves
// the shown courseware as it was.
void CourseInfoBoxWidget::onSetMateReply(QSharedPointer<CourseMateResponse> resp)
{
    if (!takeMateReply(m_info, resp, toastParent()))
        return;
    m_bottom->setMate(resp->mate_info.net_path, false);
    m_shadow->invalidateSource();
}

void CourseInfoBoxWidget::onSetMateNetError(int code, QString msg)
{
    mateNetError(code, msg, toastParent());
}

// Prefers the grandparent, then the parent, then the card itself, so the result is never null. A
// toast on an ancestor also outlasts a card that is removed.
QWidget* CourseInfoBoxWidget::toastParent()
{
    QWidget* parent = parentWidget();
    QWidget* grandparent = parent ? parent->parentWidget() : nullptr;
    return grandparent ? grandparent : (parent ? parent : this);
}

void CourseInfoBoxWidget::slotCourseInfoUpdated()
{
    VXLOG_INFO("slotCourseInfoUpdated");
    updateUI();
    // The open class of this course follows the change.
    ClassroomWindowAccess* open = currentClassroomWindow();
    // Null when no class is open or the open window is of another type; a class of another course
    // is left alone by the id check.
    auto* classroom = open ? qobject_cast<ClassroomWindow*>(open->classroomWidget()) : nullptr;
    if (m_info && classroom && classroom->getCourseInfo().course_id == m_info->info.course_id)
        classroom->updateCourseInfo(m_info->info);
}

// The signal alone does not switch the look: updateUrgent checks the course's flag again, so the
// record must be changed before this is emitted.
void CourseInfoBoxWidget::slotAlreadyStart()
{
    updateUrgent();
}

void CourseInfoBoxWidget::slotAlmostStart()
{
    updateUrgent();
}

// To the holder a finished course looks the same as a deleted one.
void CourseInfoBoxWidget::slotCourseOver()
{
    emit infoBoxDeleted();
}

CourseInfoHistoryBoxWidget::CourseInfoHistoryBoxWidget(QWidget* parent)
    : CourseInfoBoxWidget(parent)
{
    setObjectName(QStringLiteral("CourseInfoHistoryBoxWidget"));
}

// Builds the history parts in place of the plain ones and leaves out the courseware picker. The
// update goes to updateUI directly, so an open class window is not touched from here.
void CourseInfoHistoryBoxWidget::initContent(QSharedPointer<const CourseInfoObject> info)
{
    m_upper = new CourseInfoHistoryBoxUpper;
    m_upper->installEventFilter(this);
    auto* bottom = new CourseInfoHistoryBoxBottom;
    m_bottom = bottom;
    connect(bottom, &CourseInfoHistoryBoxBottom::sigStartBtnClicked, this, &CourseInfoHistoryBoxWidget::OnClickWatchReplay);
    fillContent(info);
    setupLayout();
    // Only changes of the record matter: a past course is never deleted from its row.
    if (info)
        connect(info.data(), &CourseInfoObject::updated, this, &CourseInfoHistoryBoxWidget::updateUI);
}

void CourseInfoHistoryBoxWidget::createMask()
{
    m_mask = new CourseInfoHistorBoxUpperMask(m_upper);
    m_mask->initEntrance();
    m_mask->hide();
    connect(m_mask, &CourseInfoBoxUpperMask::startBtnClicked, this, &CourseInfoHistoryBoxWidget::OnClickWatchReplay);
}

// Reached from both the overlay and the bottom bar. isrecord is tested first: any value but 1
// reports that replay is not set, even with a recordurl; 1 with an empty recordurl reports that it
// is not ready; 1 with a recordurl opens the replay.
void CourseInfoHistoryBoxWidget::OnClickWatchReplay()
{
    const QSharedPointer<const CourseInfoObject> course = info();
    if (!course)
        return;
    if (course->info.isrecord != 1) {
        ToastWidget::showToast(toastParent(), uiText("IDS_COURSE_REPLAY_NOT_SET"), kToastMs);
    } else if (!course->info.recordurl.isEmpty()) {
        if (IScheduleHost* host = scheduleHost())
            host->EnterRoomReplay(course->info);
        // A click in the bottom bar can come before any hover has created the overlay.
        if (m_mask)
            m_mask->hide();
    } else {
        ToastWidget::showToast(toastParent(), uiText("IDS_COURSE_REPLAY_NOT_READY"), kToastMs);
    }
}

CourseInfoBoxWidget* createCourseInfoBox(QSharedPointer<const CourseInfoObject> info, int kind, QWidget* parent)
{
    // Only the bit of value 2 decides: kinds 2, 3 and 6 give a history card, while 0, 1 and 4 give
    // a plain one.
    CourseInfoBoxWidget* card = (kind & 2) ? new CourseInfoHistoryBoxWidget(parent) : new CourseInfoBoxWidget(parent);
    card->initContent(info);
    return card;
}

} // namespace VX
