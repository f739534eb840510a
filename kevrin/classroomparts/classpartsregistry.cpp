// The class window's registry filled with the parts built so far.

#include "kevrin/classroomparts/classpartsregistry.h"

#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewarea.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/camera/praise/praiseranking.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/classroomwindow/canvas/boardcwview.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"
#include "kevrin/classroomwindow/canvas/gadgets/timergadgetsview.h"
#include "kevrin/classroomwindow/canvas/handupview/handupview.h"
#include "kevrin/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"
#include "kevrin/classroomwindow/canvas/pdf/pdfview.h"
#include "kevrin/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/classroomwindow/classroomwindownotifier.h"
#include "kevrin/classroomwindow/coursewaresource/h5operablecourseware.h"
#include "kevrin/classroomwindow/gadget/pk/pkgrouptable.h"
#include "kevrin/classroomwindow/score/student/scorestudentobject.h"
#include "kevrin/classroomwindow/userlist/puserlistdialog.h"
#include "kevrin/filesystem/upload/classroomuploadwidget.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/gadgethttphelper.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/swineman/superswineman.h"

#include <QWidget>

namespace VX {

// The entries are lambdas without captures that look up their singleton or window when they are
// called, so storing them builds no view. Widgets cross the registry as plain QWidget pointers,
// and the entries that receive one cast it back with qobject_cast. That cast gives null for a null
// pointer or a widget of another class, and the call then usually does nothing.
void registerClassroomParts()
{
    // Has to be a reference: the assignments below must land in the shared registry, not in a
    // local copy.
    VX::ClassroomFactories& parts = VX::classroomFactories();
    parts.sampleLabels = [] { return VX::BoardGlobalData::getInstance()->sampleLabels(); };
    parts.setSampleLabel = [](const QString& label) { VX::BoardGlobalData::getInstance()->setSampleLabel(label); };
    parts.resetBoardGlobalData = [] { VX::BoardGlobalData::getInstance()->reset(); };
    // Courseware views are stored under their kind, and the stored function gets the mode, the
    // courseware info and the parent for the new view.
    parts.coursewareViews.insert(VX::CoursewareBoard,
                                 [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
                                     return new VX::BoardCWView(mode, info, parent);
                                 });
    parts.resetShapeDefaults = [] { VX::BoardShapeObject::resetShapeDefaults(); };
    // Both kinds open in the same view. The lambda does not capture the kind, so the view has
    // nothing but the info to tell the two apart.
    for (int kind : {VX::CoursewarePdf, VX::CoursewareWord})
        parts.coursewareViews.insert(kind, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
            return new VX::PDFView(mode, info, parent);
        });
    parts.coursewareViews.insert(VX::CoursewarePpt,
                                 [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
                                     return new VX::PPTWebEngineView(mode, info, parent);
                                 });
    // The explicit hide() matters: a child widget that was never hidden would appear together with
    // its parent when the parent is shown.
    parts.uploadWidget = [](QWidget* parent) -> QWidget* {
        auto* widget = new VX::ClassRoomUploadWidget(parent);
        widget->hide();
        return widget;
    };
    // The widget is meant to be the one uploadWidget returned; for any other widget the paths are
    // dropped without a message.
    parts.uploadToDir = [](QWidget* widget, const QString& folder, const QStringList& paths) {
        if (auto* uploads = qobject_cast<VX::ClassRoomUploadWidget*>(widget))
            uploads->uploadToDir(folder, paths);
    };
    parts.addUploadTasks = [](QWidget* widget, const QString& folder, const QStringList& paths) {
        if (auto* uploads = qobject_cast<VX::ClassRoomUploadWidget*>(widget))
            uploads->addUploadTasks(folder, paths);
    };
    parts.cameraStrip = [](QWidget* parent) -> QWidget* { return new VX::CameraView(parent); };
    // Takes the strip that cameraStrip built and casts it back; the mode goes on as a plain int,
    // unchecked here.
    parts.setCameraLayoutMode = [](QWidget* strip, int mode) {
        if (auto* camera = qobject_cast<VX::CameraView*>(strip))
            camera->setLayoutMode(mode);
    };
    // Returns null when the window is not a ClassroomWindow, so a caller that moves the strip to
    // another window through setCameraView has to expect null.
    parts.takeCameraView = [](QWidget* window) -> QWidget* {
        auto* classWindow = qobject_cast<VX::ClassroomWindow*>(window);
        return classWindow ? classWindow->takeCameraView() : nullptr;
    };
    parts.setCameraView = [](QWidget* window, QWidget* strip) {
        if (auto* classWindow = qobject_cast<VX::ClassroomWindow*>(window))
            classWindow->setCameraView(strip);
    };
    parts.destroyPeerViewManager = [] { VX::PeerViewManager::destroyInstance(); };
    // Contest teams: the tiles show each member's team mark.
    VX::PKGroupTable::setTileHooks(
        [](quint32 uid, int group) {
            // Without a tile manager the change is not passed on to tiles. The team itself is
            // still readable from PKGroupTable through the pkGroupOf hook set below.
            if (VX::PeerViewManager* tiles = VX::PeerViewManager::existingInstance())
                tiles->setPeerViewPKGroup(uid, group);
        },
        [] {
            if (VX::PeerViewManager* tiles = VX::PeerViewManager::existingInstance())
                tiles->clearPKGroups();
        });
    // pkGroupOf() returns a reference to a stored function, and this assignment fills it. Tiles
    // can thus ask for a member's team without PeerView knowing the table.
    VX::PeerView::pkGroupOf() = [](uint32_t uid) { return VX::PKGroupTable::instance()->groupOf(uid); };
    parts.clearPKGroupTable = [] { VX::PKGroupTable::instance()->clear(); };
    // Uses getInstance with no null check, unlike the team hooks above, which do nothing when
    // there is no manager.
    parts.setPeerViewRoomMicOpen = [](bool open) { VX::PeerViewManager::getInstance()->setRoomMicOpenState(open); };
    parts.setPeerViewAreaSize = [](const QSize& size) {
        // Cells that tiles on the board hold stay taken.
        VX::PeerViewManager* tiles = VX::PeerViewManager::existingInstance();
        // With no tile manager nothing is held, so an empty set is passed. Its type is spelled out
        // because both branches of the conditional need a common type.
        VX::PeerViewArea::getInstance()->setAreaSize(
            size, tiles ? tiles->heldPositions() : std::set<VX::PeerViewArea::PeerViewAreaPosition>());
    };
    // Audio and video share one player view, registered under both kinds in the same way as the
    // PDF and Word pair.
    for (int kind : {VX::CoursewareAudio, VX::CoursewareVideo})
        parts.coursewareViews.insert(kind, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
            return new VX::MMVideoPlayerQtAVView(mode, info, parent);
        });
    // The chat's QML types exist before any chat view loads; the program itself stays
    // without Qt Quick.
    VX::ChatDisplayView::registerQmlType();
    parts.chatPanel = [](QWidget* parent) -> QWidget* { return new VX::PublicChatView(parent); };
    // The panel is the one chatPanel built; both flags are handed on unchanged.
    parts.setChatGlobalProhibit = [](QWidget* panel, bool prohibited, bool initial) {
        if (auto* chat = qobject_cast<VX::PublicChatView*>(panel))
            chat->setGlobalProhibit(prohibited, initial);
    };
    // The finder runs at the moment the chat asks, so it gives the class window that is current
    // then, not the one at registration.
    VX::setChatClassWindowFinder([]() -> QWidget* { return VX::ClassroomWindow::currentWindow(); });
    VX::setChatGameLauncher([](QWidget* classWindow) { VX::SuperSwineMan::showIn(classWindow); });
    parts.handupView = [](QWidget* parent) -> QWidget* { return new VX::HandupView(parent); };
    // Passes the result of deliverChatRecord back to the caller. A panel that is not a
    // PublicChatView reaches that function as null instead of being skipped here.
    parts.deliverChat = [](QWidget* panel, quint32 sender, const QByteArray& record, quint32 group) {
        return VX::deliverChatRecord(qobject_cast<VX::PublicChatView*>(panel), sender, record, group);
    };
    // Works on the list that handupView built. The two entries after this one report microphone
    // and stage changes to the same list, with set telling whether the state was turned on or off.
    parts.addHandup = [](QWidget* list, const OrvixSdk::UserInfo& member) {
        if (auto* hands = qobject_cast<VX::HandupView*>(list))
            hands->addHandup(member);
    };
    parts.handupMicChange = [](QWidget* list, quint32 uid, bool set) {
        if (auto* hands = qobject_cast<VX::HandupView*>(list))
            hands->OnUserMicStateChange(uid, set);
    };
    parts.handupStageChange = [](QWidget* list, quint32 uid, bool set) {
        if (auto* hands = qobject_cast<VX::HandupView*>(list))
            hands->OnUserStageStateChange(uid, set);
    };
    parts.praiseRanking = [](QWidget* parent) -> QWidget* { return new VX::PraiseRankingWidget(parent); };
    // The member dialog lives hidden on the canvas until its tool bar shows it.
    parts.userList = [](QWidget* parent) -> QWidget* {
        auto* dialog = new PUserListDialog(parent);
        dialog->hide();
        return dialog;
    };
    // Expects the dialog made by userList; the dialog itself stays and may be filled again.
    parts.clearRoomUsers = [](QWidget* userList) {
        if (auto* dialog = qobject_cast<PUserListDialog*>(userList))
            dialog->clearRoomUsers();
    };
    // The class tools. Their QML type is registered here rather than by the program, which
    // stays without Qt Quick until a class opens.
    VX::TimerGadgetsView::registerQmlType();
    parts.handleGadgetCommand = [](const std::shared_ptr<VX::BaseCmd>& cmd) {
        // An empty pointer is ignored. The manager gets a reference, which stays valid during the
        // call because the caller's shared pointer holds the command.
        if (cmd)
            VX::GadgetsManager::getInstance()->handleGadgetCommand(*cmd);
    };
    parts.setGadgetsInitialState = [](const VX::GadgetsInitialState& state) {
        VX::GadgetsManager::getInstance()->setInitialState(state);
    };
    parts.resetGadgets = [] { VX::GadgetsManager::getInstance()->reset(); };
    // The tool bar's tools reach every board view.
    parts.setBoardToolMode = [](int mode) { VX::BoardViewManager::getInstance()->setToolMode(mode); };
    // Ink waiting for boards of the room left behind never reaches the next room's boards.
    parts.clearBoardViewManager = [] { VX::BoardViewManager::getInstance()->clear(); };
    // The number is converted to GadgetsId with no range check here, so callers must pass a valid
    // id.
    parts.createGadget = [](int id) { VX::GadgetsManager::getInstance()->createGadget(VX::GadgetsId(id)); };
    // Ties a canvas to the shared tools manager and to its own chat. Run it once for a canvas:
    // Qt::UniqueConnection guards the chat connection, but Qt can't detect duplicates of a lambda
    // connection such as the raceChosen one, and a second run would make the tile fall twice for
    // one choice.
    parts.connectCanvas = [](VX::CanvasView* canvas) {
        // The canvas sets the tools' role when the local member joins.
        VX::GadgetsManager* tools = VX::GadgetsManager::getInstance();
        tools->setCanvasView(canvas);
        // The teacher's chat switch sets the room-wide flag through the canvas.
        if (auto* chat = qobject_cast<VX::PublicChatView*>(canvas->chatView()))
            QObject::connect(chat, &VX::PublicChatView::prohibitButtonClicked, canvas,
                             &VX::CanvasView::onChatProhibitButtonClicked, Qt::UniqueConnection);
        // The canvas is the context object, so Qt drops this connection when the canvas is
        // destroyed, although the sender is the shared manager.
        QObject::connect(tools, &VX::GadgetsManager::raceChosen, canvas,
                         [](quint32 uid) { VX::PeerViewManager::getInstance()->makePeerViewFall(uid); });
    };
    // A gift a student chose, as the class window tells the rest of the program.
    VX::ScoreStudentObject::giftChosenAnnouncer() = [](const VX::AvailableGiftInfo& gift) {
        // Qt signals are public methods, so the notifier's signal can be emitted from here, and
        // ScoreStudentObject needs no knowledge of the notifier.
        emit VX::ClassroomWindowNotifier::getInstance()->chooseGiftDidFinish(gift);
    };
    parts.coursewareViews.insert(VX::CoursewareHtml,
                                 [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
                                     // This view is told to load right after construction, before
                                     // it is returned, whereas the other courseware entries return
                                     // the view as constructed.
                                     auto* view = new VX::H5OperableCourseware(mode, info, parent);
                                     view->loadCourseware();
                                     return view;
                                 });
}

} // namespace VX
