/*
 * Runs the class canvas: open coursewares with their tabs, the member's rights, the layout and the
 * pen. An opened document becomes a view in a map keyed by courseware id, is brought forward and
 * then published to the room; closing takes it out and shows the view with the greatest depth.
 * Rights arrive from the room and are kept in operable_ and pen_operable_, which go to the open
 * views and into each new record. The tab bar and tool bars exist in a live class alone, so their
 * pointers are checked before use.
 */
#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/serverurltable.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/common/canvas/penevent.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "kevrin/classroomwindow/coursewaresource/coursewaresourcewidget.h"
#include "kevrin/filesystem/fileitem.h"
#include "kevrin/room/kvkeyplan.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/board/core/view/boardview.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/statistic.h"
#include "kevrin/pen/pensegment.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QDir>
#include <QUrl>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

namespace VX {

namespace {

constexpr quint16 kFirstRoomCoursewareId = 10;
constexpr quint16 kFirstZOrder = 1;
constexpr int kFirstKind = CoursewareBoard;
constexpr int kLastKind = CoursewareHtml;
constexpr int kEventCoursewareClosed = 10021;
constexpr int kEventCoursewareOpened = 10020;
constexpr int kToastMs = 3000;
constexpr int kSelectTool = 1;
constexpr int kRoomDataCleanUpUrlId = 60;
constexpr int kGamePageUrlId = 61;
constexpr int kGameExitUrlId = 62;

// Gives 0 when there is no user configuration, so statistics can still be posted.
quint32 signedInUid()
{
    UserConfig* user = UserConfig::GetInstance();
    return user ? user->GetUid() : 0;
}

} // namespace

CanvasView::CanvasView(int mode, QWidget* parent) : QFrame(parent), mode_(mode)
{
    ClassroomFactories& factories = classroomFactories();
    container_ = new QWidget(this);
    // The factories may yield null for these widgets, which is why later code checks each one
    // before using it.
    user_list_view_ = makeWidget(factories.userList, this);
    handup_view_ = makeWidget(factories.handupView, this);
    upload_widget_ = makeWidget(factories.uploadWidget, this);
    connectUploadWidget();

    // In other modes the bar pointers stay null, and applyPermissions, which starts from the tab
    // bar, does nothing.
    if (mode_ == ClassModeLive) {
        tab_bar_ = new MainTabbarView(this);
        // The bars float on the canvas frame, beside the canvas's own children.
        QWidget* frame = parentWidget() ? parentWidget() : this;
        tool_bar_ = new MainToolbarView(frame);
        bottom_bar_ = new MainBottombarView(frame);
        tool_bar_->hide();
        bottom_bar_->hide();
        chat_view_ = makeWidget(factories.chatPanel, window());
        if (chat_view_) {
            chat_view_->setVisible(false);
            // The filter lets eventFilter keep the chat button in step with the panel, whoever
            // shows or hides it.
            chat_view_->installEventFilter(this);
        }
    }

    setObjectName(QStringLiteral("CanvasView"));
    zone_frame_ = ZoneFrameWrapper::getInstance()->getZoneFrame();

    // Ids 1 and 2 are the main board and the course's main courseware.
    setCurrentCoursewareId(kFirstRoomCoursewareId);
    setCurrentZOrder(kFirstZOrder);
    runHook(factories.setBoardToolMode, 0);

    if (user_list_view_)
        user_list_view_->installEventFilter(this);
    if (handup_view_)
        handup_view_->hide();
    if (tab_bar_)
        tab_bar_->setVisible(false);
    setAcceptDrops(true);

    if (tab_bar_) {
        connect(tab_bar_, &MainTabbarView::added, this, &CanvasView::onTabbarAdded);
        connect(tab_bar_, &MainTabbarView::tabClosed, this, &CanvasView::onTabClosed);
        connect(tab_bar_, &MainTabbarView::tabClicked, this, &CanvasView::onTabbarTabClicked);
    }
    if (tool_bar_) {
        connect(tool_bar_, &MainToolbarView::needAdjust, this, &CanvasView::relayoutBars);
        connect(tool_bar_, &MainToolbarView::buttonClicked, this, &CanvasView::onToolbarButtonClicked);
    }
    if (bottom_bar_)
        connect(bottom_bar_, &MainBottombarView::buttonClicked, this, &CanvasView::onBottombarButtonClicked);
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    using W = ZoneFrameWrapper;
    connect(room, &W::signal_on_local_user_add, this, &CanvasView::OnAddLocalUser);
    connect(room, &W::signal_on_remote_user_add, this, &CanvasView::OnAddRemoteUser);
    connect(room, &W::signal_on_del_user, this, &CanvasView::OnRemoveRemoteUser);
    connect(room, &W::signal_on_user_mic_state_change, this, &CanvasView::OnUserMicStateChange);
    connect(room, &W::signal_on_user_stage_state_change, this, &CanvasView::OnUserStageStateChange);
    connect(room, &W::signal_on_user_auth_state_change, this, &CanvasView::OnUserAuthStateChange);
    connect(room, &W::signal_on_user_pen_state_change, this, &CanvasView::OnUserPenStateChange);
    connect(room, &W::signal_on_vch_start_record, this, &CanvasView::OnVchStartRecord);
    connect(room, &W::signal_on_vch_start_play, this, &CanvasView::OnVchStartPlay);
    connect(room, &W::signal_on_vch_stop_play, this, &CanvasView::OnVchStopPlay);
    connect(room, &W::signal_on_user_chat_state_change, this, &CanvasView::OnUserChatStateChange);
    connect(room, &W::signal_on_chat_message, this, &CanvasView::OnChatMessage);
    connect(room, &W::signal_on_user_handup, this, &CanvasView::OnUserHandup);
    connect(room, &W::signal_sync_answer_card, this, &CanvasView::OnSyncAnswerCard);
    connect(room, &W::signal_answer_sheet_authorization_error, this, &CanvasView::onAnswerSheetAuthorizationError);
    runHook(factories.connectCanvas, this);
    connectPeerViewManager();

    // The pen threads may not ask the application which window is active.
    m_appActive = QGuiApplication::focusWindow() != nullptr;
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* focus) { m_appActive = focus != nullptr; });
}

CanvasView::~CanvasView()
{
    // No frame may reach a half-destroyed canvas.
    if (OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame())
        frame->RemoveRemoteVideoFilter(this);
    // The sheet tells the canvas when it goes: while the canvas is still whole.
    delete answer_sheet_.data();
    // The praise ranking, a child, goes with the canvas's base: it must not call back into it.
    if (praise_ranking_)
        disconnect(praise_ranking_, nullptr, this, nullptr);
}

void CanvasView::SetCourseInfo(const CourseInfo& info)
{
    // Stored before the tool bar check, because room requests and web coursewares read it even
    // when there are no bars.
    course_info_ = info;
    if (!tool_bar_)
        return;
    // The toolbox offers reward cards and the praise ranking when the course has them.
    VXLOG_INFO(QStringLiteral("course_info.can_give_score=%1").arg(info.can_give_score), ",",
               QStringLiteral("course_info.praiseEnabled=%1").arg(info.praiseEnabled));
    tool_bar_->setPraiseEnabled(info.can_give_score == 1, info.praiseEnabled);
}

void CanvasView::updateCourseInfo(const CourseInfo& info)
{
    course_info_ = info;
    refreshMainCW();
}

// ---------------------------------------------------------------------------
// Coursewares

CoursewareInfo CanvasView::newCoursewareInfo() const
{
    // The id and the depth come from the counters that the constructor and reset set to their
    // starting values. The rights are those of the local member at this moment; applyPermissions
    // updates them later in the open views.
    CoursewareInfo info;
    info.id = nextCoursewareId();
    info.zorder = nextZOrder();
    info.operable = operable_;
    info.pen_operable = pen_operable_;
    return info;
}

CoursewareBaseWidget* CanvasView::createCoursewareView(const CoursewareInfo& info)
{
    // Null is a regular result here, for a kind out of range as well as for one whose maker is
    // missing or fails.
    if (info.type < kFirstKind || info.type > kLastKind) {
        VXLOG_WARNING("no courseware view for kind", info.type, info.id);
        return nullptr;
    }
    // The new view is made before an older one under the same id is dropped, so a failure here
    // leaves the older one open.
    const ClassroomFactories::CoursewareMaker maker = classroomFactories().coursewareViews.value(info.type);
    CoursewareBaseWidget* view = maker ? maker(static_cast<ClassMode>(mode_), info, container_) : nullptr;
    if (!view) {
        VXLOG_WARNING("courseware view not made", info.type, info.id);
        return nullptr;
    }
    // Stays hidden until switchToCourseware raises it, since a view may be made without becoming
    // the current one.
    view->hide();
    view->setCanvasSize(container_->size());
    // A view already open under this id goes first, with its tab and board.
    if (coursewares_.contains(info.id))
        dropCourseware(info.id);
    coursewares_.insert(info.id, view);
    if (tab_bar_)
        tab_bar_->insertTab(info.id, view->fileName(), static_cast<int>(info.flags));
    connect(view, &CoursewareBaseWidget::shouldClose, this, &CanvasView::onCoursewareShouldClose);
    if (tool_bar_)
        connect(view, &CoursewareBaseWidget::changeToolBarFaded, tool_bar_, &MainToolbarView::setToolsDimmed);
    return view;
}

void CanvasView::dropCourseware(quint16 id)
{
    // This is a replacement, not a close by the user: unlike onTabClosed it posts no statistic and
    // doesn't call removeSyncState. The entry leaves the map first, so lookups made while the view
    // closes don't find it.
    CoursewareBaseWidget* old = coursewares_.take(id);
    if (!old)
        return;
    VXLOG_INFO("replacing the open courseware", id);
    old->close();
    // Cleared before the delete, because the next switchToCourseware would otherwise hide a view
    // that is gone.
    if (current_cw_ == old)
        current_cw_ = nullptr;
    delete old;
    // The shrinking tab gives way at once to the next insert under this id.
    if (tab_bar_)
        tab_bar_->closeTabAnimated(id);
}

void CanvasView::switchToCourseware(CoursewareBaseWidget* widget)
{
    // Null comes from a failed createCoursewareView; the current courseware then stays in front.
    if (!widget)
        return;
    // The old view goes to the background before the new one is told that it is in front, so the
    // two are not active at once.
    if (current_cw_) {
        current_cw_->hide();
        current_cw_->OnBringToBackground();
    }
    // A playing courseware keeps the tools out of reach.
    if (tool_bar_)
        tool_bar_->setToolsDimmed(widget->isPlaying());
    widget->raise();
    widget->show();
    current_cw_ = widget;
    if (tab_bar_)
        tab_bar_->setCurrentTab(widget->coursewareId());
    widget->OnBringToForeground();
    // Saving is offered for the whiteboard kind alone.
    if (tool_bar_)
        tool_bar_->setSaveDataEnabled(widget->coursewareType() == CoursewareBoard);
}

CoursewareBaseWidget* CanvasView::frontmostCourseware() const
{
    // Goes by depth and not by current_cw_. Among equal depths the lowest id wins, because the map
    // is walked in id order and a later view must be strictly higher: depths 3, 7, 7 give the
    // second view. Null when nothing is open.
    CoursewareBaseWidget* front = nullptr;
    for (CoursewareBaseWidget* view : coursewares_) {
        if (!front || view->zOrder() > front->zOrder())
            front = view;
    }
    return front;
}

void CanvasView::onTabbarAdded()
{
    CoursewareSourceWidget* picker = coursewareSourceWidget();
    if (!picker->isVisible())
        picker->show();
}

CoursewareSourceWidget* CanvasView::currentSourceWidget() const { return source_widget_.data(); }

CoursewareSourceWidget* CanvasView::coursewareSourceWidget()
{
    // Made on first use, and again after a close, since eventFilter lets go of the closed picker.
    if (!source_widget_) {
        source_widget_ = new CoursewareSourceWidget(this);
        source_widget_->installEventFilter(this);
        connect(source_widget_, &CoursewareSourceWidget::fileSelected, this, &CanvasView::OnOpenFileSysFile);
        connect(source_widget_, &CoursewareSourceWidget::webCoursewareSelected, this,
                &CanvasView::onWebCoursewareSelected);
    }
    return source_widget_;
}

bool CanvasView::eventFilter(QObject* watched, QEvent* event)
{
    // The bottom bar's buttons stay pressed while their panels are shown.
    const QEvent::Type type = event->type();
    if (bottom_bar_ && (type == QEvent::Show || type == QEvent::Hide)) {
        if (watched == user_list_view_)
            bottom_bar_->setButtonChecked(MainBottombarView::UserListButton, type == QEvent::Show);
        else if (watched == chat_view_)
            bottom_bar_->setButtonChecked(MainBottombarView::ChatButton, type == QEvent::Show);
    }
    // The tab bar stays opaque while the courseware picker is shown.
    if (source_widget_ && watched == source_widget_) {
        if (tab_bar_ && type == QEvent::Show)
            tab_bar_->suspendFade();
        else if (tab_bar_ && (type == QEvent::Hide || type == QEvent::Close))
            tab_bar_->resumeFade();
        // A closing widget gets Close first and Hide after it. With the pointer cleared here, that
        // Hide no longer matches, so resumeFade runs once for one close.
        if (type == QEvent::Close)
            source_widget_ = nullptr;
    }
    // The filter only observes; the watched widgets still get their events.
    return QFrame::eventFilter(watched, event);
}

int CanvasView::coursewareTypeOfFile(const QString& name)
{
    // The last dot counts and case doesn't: "Lesson.v2.PPTX" is looked up as "pptx". A name
    // without a dot has no kind.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return CoursewareNone;
    return coursewareTypeFromSuffix(name.mid(dot + 1).toLower());
}

bool CanvasView::HandleCWOpen(CoursewareInfo info)
{
    // Sound, video and pictures are placed on the courseware whose tab is current; other kinds
    // open a tab of their own. The result tells whether the kind is supported, not whether
    // something was placed: with no current courseware a picture is passed over and true still
    // comes back.
    VXLOG_INFO(QStringLiteral("open_cw_info.file_name=%1").arg(info.file_name));
    const int kind = coursewareTypeOfFile(info.file_name);
    if (kind == CoursewareNone) {
        ToastWidget::showToast(this, Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_UNSUPPORTED_FILE_TYPE")),
                               kToastMs);
        return false;
    }
    CoursewareBaseWidget* current = tab_bar_ ? coursewares_.value(tab_bar_->currentId()) : nullptr;
    if (kind == CoursewareAudio || kind == CoursewareVideo) {
        if (current) {
            // What was placed is at hand at once: the select tool takes it.
            if (tool_bar_)
                tool_bar_->selectTool(kSelectTool);
            // The converted file is preferred; the uploaded one serves while no conversion is
            // known.
            const QString url = info.converted_file_url.isEmpty() ? info.original_file_url : info.converted_file_url;
            current->addMediaObject(kind == CoursewareAudio ? 1 : 2, url, info.file_name);
        }
    } else if (kind == CoursewarePicture) {
        if (current && tool_bar_) {
            if (!current->canAddPicture()) {
                ToastWidget::showToast(
                    this,
                    Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_CANNOT_ADD_PICTURE_ON_CURRENT_CW")),
                    kToastMs);
            } else {
                current->addPictureToBoard(info.original_file_url);
                tool_bar_->selectTool(kSelectTool);
            }
        }
    } else {
        OpenTabbarCW(info);
    }
    Statistic::EventData event;
    event.id = kEventCoursewareOpened;
    event.uid = signedInUid();
    event.param1 = info.original_file_url;
    Statistic::instance()->PostEvent(event);
    return true;
}

void CanvasView::OpenTabbarCW(CoursewareInfo info)
{
    VXLOG_INFO(QStringLiteral("open_cw_info.file_name=%1").arg(info.file_name));
    // One drive path has at most one tab here. If the path is open with the same URL, its tab is
    // brought forward. If the URL differs, the file counts as changed, and the old tab is closed
    // before the new one opens.
    for (CoursewareBaseWidget* view : qAsConst(coursewares_)) {
        // A copy, because onTabClosed deletes the view that the record belongs to.
        const CoursewareInfo open = view->coursewareInfo();
        if (open.net_path != info.net_path)
            continue;
        if (open.original_file_url == info.original_file_url) {
            onTabbarTabClicked(static_cast<short>(open.id));
            return;
        }
        // Closing removes an entry from the map being walked, so the loop must end right after it.
        onTabClosed(open.id);
        break;
    }
    const int kind = coursewareTypeOfFile(info.file_name);
    if ((kind == CoursewareAudio || kind == CoursewareVideo) && !info.converted_file_url.isEmpty())
        info.original_file_url = info.converted_file_url;
    OpenAndSyncCW(info);
}

void CanvasView::OpenAndSyncCW(const CoursewareInfo& info)
{
    VXLOG_INFO(QStringLiteral("cw_info.file_name=%1").arg(info.file_name));
    // The view is set up locally first, then the room gets the record of this courseware, and last
    // the total state with the current id counter.
    CoursewareBaseWidget* view = createCoursewareView(info);
    switchToCourseware(view);
    publishCoursewareMeta(info);
    CWTotalStateSyncCmd total;
    total.max_id = currentCoursewareId();
    ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::kCoursewareTotalStateKey, &total);
}

void CanvasView::publishCoursewareMeta(const CoursewareInfo& info)
{
    CWMetaSyncCmd meta = CoursewareBaseWidget::metaCommandOf(info);
    if (info.type == CoursewarePpt)
        meta.cw_package_url = info.zip_file_url;
    ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::coursewareMetaKey(info.id), &meta);
}

// Turns a room record back into a courseware record. Ids and depths are cut to 16 bits, the width
// used for the map's keys.
void CanvasView::metaToCoursewareInfo(const CWMetaSyncCmd& meta, CoursewareInfo& out) const
{
    out.id = static_cast<quint16>(meta.cw_id);
    out.zorder = static_cast<quint16>(meta.cw_zorder);
    out.flags = static_cast<quint32>(meta.cw_flags);
    out.uid = meta.uid;
    out.type = meta.cw_type;
    out.file_name = meta.cw_name;
    out.net_path = meta.cw_netpath;
    out.original_file_url = meta.cw_ori_url;
    out.converted_file_url = meta.cw_conv_url;
    out.zip_file_url = meta.cw_package_url;
    // Cleared because the caller may pass a record that was filled before; the bookmarks would
    // otherwise add up.
    out.bookmark_vec.clear();
    for (const CWBookmark& bookmark : meta.bookmark)
        out.bookmark_vec.append(CoursewareBookmark{bookmark.pos, bookmark.desc});
    // Rights don't travel with the record: they are those of the local member, whoever opened the
    // courseware.
    out.operable = operable_;
    out.pen_operable = pen_operable_;
}

void CanvasView::onWebCoursewareSelected(QString url, QString courseName)
{
    // One web courseware at a time: any open one blocks the request, even with another URL, and
    // the picker shows a tip instead.
    for (CoursewareBaseWidget* view : qAsConst(coursewares_)) {
        if (view->coursewareInfo().original_file_url == url || view->coursewareType() == CoursewareHtml) {
            if (source_widget_)
                source_widget_->showOnlyOneWebCoursewareTip();
            return;
        }
    }
    CoursewareInfo info = newCoursewareInfo();
    info.uid = course_info_.host_uid;
    info.type = CoursewareHtml;
    info.file_name = courseName;
    info.original_file_url = url;
    OpenAndSyncCW(info);
    // The picker stays open when the request was blocked and closes only after the courseware has
    // been opened.
    if (source_widget_)
        source_widget_->close();
}

void CanvasView::onTabbarTabClicked(short id)
{
    // The signed id is cast back to its 16 bits: 40000 arrives as -25536 and becomes 40000 again,
    // so large ids still match their keys.
    CoursewareBaseWidget* view = coursewares_.value(static_cast<quint16>(id));
    if (!view || view == current_cw_)
        return;
    view->bringToFront();
    switchToCourseware(view);
}

void CanvasView::onCoursewareShouldClose(short id)
{
    // A view doesn't get deleted from within its own signal here; the request goes to the tab bar,
    // whose tabClosed is connected to onTabClosed.
    if (tab_bar_)
        tab_bar_->closeTab(static_cast<quint16>(id));
}

void CanvasView::onTabClosed(ushort id)
{
    // The path for a tab closed by the user. The statistic and the removal of the room's state
    // both need the view, so they come before closeCourseware deletes it. closeCourseware by
    // itself doesn't call removeSyncState.
    CoursewareBaseWidget* view = coursewares_.value(id);
    if (!view)
        return;
    Statistic::EventData event;
    event.id = kEventCoursewareClosed;
    event.uid = signedInUid();
    event.param1 = view->coursewareInfo().original_file_url;
    Statistic::instance()->PostEvent(event);
    view->removeSyncState();
    closeCourseware(id);
}

void CanvasView::closeCourseware(ushort id)
{
    CoursewareBaseWidget* view = coursewares_.value(id);
    if (!view)
        return;
    view->close();
    if (current_cw_ == view)
        current_cw_ = nullptr;

    // Copied here, while the view is whole, for the two notifications below.
    const CoursewareInfo info = view->coursewareInfo();
    const QString gamePage = ServerUrlTable::GetInstance()->GetUrl(kGamePageUrlId);
    // With an empty game page address startsWith would be true for every URL, and each close would
    // report leaving a game.
    if (!gamePage.isEmpty() && info.original_file_url.startsWith(gamePage))
        postRoomRequest(ServerUrlTable::GetInstance()->GetUrl(kGameExitUrlId));
    if (info.type == CoursewareHtml)
        postRoomRequest(ServerUrlTable::GetInstance()->GetUrl(kRoomDataCleanUpUrlId));

    // Out of the map before the delete, so that frontmostCourseware can't choose the view that has
    // just gone.
    coursewares_.remove(id);
    delete view;
    if (tab_bar_)
        tab_bar_->closeTabAnimated(id);

    // With depths 3, 5 and 8, closing the current 8 brings up 5. When a background tab closes and
    // the current view is still the deepest in number, nothing switches.
    CoursewareBaseWidget* front = frontmostCourseware();
    if (front != current_cw_)
        switchToCourseware(front);
}

void CanvasView::postRoomRequest(const QString& url)
{
    // An empty address makes this a no-op, so callers can pass on what the URL table gives them.
    if (url.isEmpty())
        return;
    HttpRequest request;
    request.setUrl(url);
    // Every request goes out as JSON already.
    QJsonObject body;
    body.insert(QStringLiteral("roomid"), course_info_.course_id);
    request.setBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    HttpReply* reply = GlobalNetworkManager::instance()->post(request);
    // Nobody reads the answer.
    connect(reply, &HttpReply::finished, reply, &QObject::deleteLater);
}

// ---------------------------------------------------------------------------
// Rights

void CanvasView::applyPermissions(uint state_bits, bool is_teacher)
{
    if (!tab_bar_)
        return;
    // A student with the pen bit alone gets pen_operable_ without operable_: the tool bar shows
    // with tool set 1, while the tabs can't be edited. With neither bit the click tool is selected
    // and the tool bar is hidden. A teacher gets both rights whatever the bits say.
    const bool authorised = (state_bits & OrvixSdk::USER_STATE_AUTH) != 0;
    const bool pen = (state_bits & OrvixSdk::USER_STATE_PEN) != 0;
    // Assistants are students here.
    operable_ = is_teacher || authorised;
    pen_operable_ = is_teacher || authorised || pen;
    // The copy that penInputAllowed reads for the pen threads; it must change together with
    // pen_operable_.
    m_penAllowed = pen_operable_;
    VXLOG_INFO("", state_bits, is_teacher, operable_, pen_operable_);

    // Every entry and every rights change starts the member from the tools its rights give.
    if (tool_bar_) {
        if (is_teacher || operable_)
            tool_bar_->setToolSet(0);
        else if (pen_operable_)
            tool_bar_->setToolSet(1);
        else
            tool_bar_->selectClickTool();
    }
    tab_bar_->setEditable(operable_);
    updateTabBarVisibility(operable_);
    if (tool_bar_)
        tool_bar_->setVisible(pen_operable_);
    // Views already open hold their own copy of the rights, so each has to be told.
    for (CoursewareBaseWidget* view : qAsConst(coursewares_)) {
        view->setOperable(operable_);
        view->setPenOperable(pen_operable_);
    }
    relayoutBars();
}

void CanvasView::updateTabBarVisibility(bool show)
{
    if (!tab_bar_)
        return;
    // An open answer sheet keeps the tab bar hidden whatever the caller asks for.
    if (m_answerSheetOpen) {
        tab_bar_->setVisible(false);
        return;
    }
    ZoneFrameWrapper* room = ZoneFrameWrapper::getInstance();
    // The caller's wish is not enough: the room must also name the local member as teacher or
    // authorised.
    tab_bar_->setVisible(show && (room->IsLocalTeacher() || room->IsLocalAuthorized()));
}

void CanvasView::reapplyLocalPermissions(uint uid)
{
    // Signals about other members end here. The bits are read from the room again instead of using
    // the signal's flag, because the rights depend on several bits together: an authorised student
    // who loses the pen bit may still draw.
    OrvixSdk::UserInfo local;
    if (!zone_frame_ || zone_frame_->GetLocalUserInfo(&local) != OrvixSdk::RESULT_OK || local.uid != uid)
        return;
    applyPermissions(local.state_bits, local.identity == OrvixSdk::IDENTITY_TEACHER);
}

void CanvasView::OnUserAuthStateChange(uint uid, bool set)
{
    Q_UNUSED(set);
    reapplyLocalPermissions(uid);
}

void CanvasView::OnUserPenStateChange(uint uid, bool set)
{
    Q_UNUSED(set);
    reapplyLocalPermissions(uid);
}

// ---------------------------------------------------------------------------
// Layout

void CanvasView::showEvent(QShowEvent* event)
{
    if (tab_bar_)
        tab_bar_->move(0, 5);
    QFrame::showEvent(event);
}

void CanvasView::resizeEvent(QResizeEvent* event)
{
    const QSize size = event->size();
    container_->resize(size);
    for (CoursewareBaseWidget* view : qAsConst(coursewares_))
        view->setCanvasSize(size);
    fitScreenShareView();
    relayoutBars();
    // Put off to the next turn of the event loop: the panel is a child of the top-level window,
    // whose own resizing may still be going on.
    QTimer::singleShot(0, this, &CanvasView::placeChatPanel);
    relayoutContest();
    resizePeerViews(size);
    last_size_ = size;
    if (answer_sheet_)
        answer_sheet_->resize(size);
    QFrame::resizeEvent(event);
}

// ---------------------------------------------------------------------------
// Pen input

bool CanvasView::penInputAllowed() const { return m_penAllowed || m_answerSheetOpen; }

void CanvasView::postPenEvent(int action, const QPointF& from, const QPointF& to, int value, double pressure)
{
    // Posting hands the event to Qt's queue, which owns and deletes it, and moves the work from
    // the pen thread to the canvas's thread, where customEvent receives it.
    QCoreApplication::postEvent(this, new PenEvent(action, from, to, value, pressure));
}

void CanvasView::postPenPoint(const PenSegment& segment)
{
    // Points also need an active application, so a pen moving while another program has the focus
    // draws nothing. An open answer sheet admits the pen even for a member without the pen right.
    if (!penInputAllowed() || !m_appActive)
        return;
    const int action = segment.isTouching() ? PenEvent::PenMove : PenEvent::PenHover;
    postPenEvent(action, QPointF(segment.x1, segment.y1), QPointF(segment.x2, segment.y2), segment.value,
                 segment.pressure);
}

void CanvasView::postPenDown()
{
    // Down and up carry no position; the points around them do.
    if (penInputAllowed())
        postPenEvent(PenEvent::PenDown, QPointF(), QPointF(), 0, 0.0);
}

void CanvasView::postPenUp()
{
    // The focus is not asked about, so a stroke begun here still gets its end when another window
    // has become active meanwhile.
    if (penInputAllowed())
        postPenEvent(PenEvent::PenUp, QPointF(), QPointF(), 0, 0.0);
}

void CanvasView::customEvent(QEvent* event)
{
    if (event->type() != PenEvent::PenEventType) {
        QFrame::customEvent(event);
        return;
    }
    // The answer sheet has first claim on the pen; what it doesn't take goes to the
    // deepest-numbered courseware, the one on top.
    if (routePenToAnswerSheet(event))
        return;
    if (CoursewareBaseWidget* front = frontmostCourseware())
        QCoreApplication::sendEvent(front, event);
}

// ---------------------------------------------------------------------------
// Class life

void CanvasView::reset()
{
    resetPeerViews();
    // Cleared ahead of the deletes below, so that it doesn't point to a deleted view while the
    // rest is torn down.
    current_cw_ = nullptr;
    synced_ = false;
    pen_operable_ = false;
    m_penAllowed = false;
    // Ids and depths start over, which is possible because all views and tabs of the old class go
    // in this same call.
    setCurrentCoursewareId(kFirstRoomCoursewareId);
    setCurrentZOrder(kFirstZOrder);
    ClassroomFactories& factories = classroomFactories();
    if (user_list_view_)
        runHook(factories.clearRoomUsers, user_list_view_);
    // The map is emptied before the views are deleted: code that runs during their destruction
    // finds no courseware instead of a half-destroyed one.
    const QMap<quint16, CoursewareBaseWidget*> views = coursewares_;
    coursewares_.clear();
    qDeleteAll(views);
    answer_sheet_participants_.clear();
    runHook(factories.resetGadgets);
    dropAnswerCard();
    dropContest();
    // Deleting is harmless when no sheet is open, as the guarded pointer then gives null.
    delete answer_sheet_.data();
    runHook(factories.clearBoardViewManager);
    if (tab_bar_)
        tab_bar_->clearTabs();
    dropScreenShareView();
}

void CanvasView::closeWebContexts()
{
    // Web coursewares alone are told to close their context; the views themselves stay in the map.
    for (CoursewareBaseWidget* view : qAsConst(coursewares_)) {
        if (view->coursewareType() == CoursewareHtml)
            view->CloseContext();
    }
}

void CanvasView::setReplayPause(bool pause)
{
    for (CoursewareBaseWidget* view : qAsConst(coursewares_))
        view->DoReplayPause(pause);
}

void CanvasView::Pause()
{
    VXLOG_TRACE_FUNC();
    for (CoursewareBaseWidget* view : qAsConst(coursewares_))
        view->Pause();
}

void CanvasView::Resume()
{
    for (CoursewareBaseWidget* view : qAsConst(coursewares_))
        view->Resume();
}

BoardView* CanvasView::getCurrentBoardView() const
{
    // Null unless the whiteboard tab is the current one, even if another courseware has a board of
    // its own; callers must check.
    if (current_cw_ && current_cw_->coursewareType() == CoursewareBoard)
        return current_cw_->boardView();
    VXLOG_INFO("break on this line");
    return nullptr;
}

void CanvasView::HandlePPTTriggerCmd(const std::shared_ptr<BaseCmd>& cmd, uint sender_id)
{
    const auto* trigger = dynamic_cast<const PPTTriggerSyncCommand*>(cmd.get());
    // A command of another type, or a null one, is passed over without a log entry.
    if (!trigger)
        return;
    // The cast gives null both for an id that isn't open and for one open as another kind, so one
    // check covers the two. The trigger is then dropped, not kept for a deck opened later.
    auto* deck = qobject_cast<PPTWebEngineView*>(coursewares_.value(static_cast<quint16>(trigger->cw_id)));
    if (!deck) {
        VXLOG_WARNING(QStringLiteral("Can't find the target ppt view for ppt trigger cmd: %1").arg(trigger->cw_id));
        return;
    }
    deck->handleTriggerCommand(*trigger, sender_id);
}

void CanvasView::handlePPTH5TriggerCmd(const std::shared_ptr<BaseCmd>& cmd)
{
    const auto* click = dynamic_cast<const PPTH5TriggerSyncCommand*>(cmd.get());
    if (!click)
        return;
    // Found the same way as in HandlePPTTriggerCmd, but the deck isn't told who sent the click.
    auto* deck = qobject_cast<PPTWebEngineView*>(coursewares_.value(static_cast<quint16>(click->cw_id)));
    if (!deck) {
        VXLOG_WARNING(QStringLiteral("Can't find the target ppt view for ppt h5 trigger cmd: %1").arg(click->cw_id));
        return;
    }
    deck->handleH5TriggerCommand(*click);
}

} // namespace VX
