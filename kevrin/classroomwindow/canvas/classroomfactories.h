#pragma once

#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "sdk/orvix/orvixsdk.h"

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace VX {

class CanvasView;
struct GadgetsInitialState;

// The widgets of other parts of the client that the classroom window and its canvas make,
// and the calls they make into the board, the video tiles, the class tools and the
// contests. The program fills it once at start, tests fill stand-ins. An empty entry makes
// nothing and its step is skipped.
struct ClassroomFactories {
    using CoursewareMaker = std::function<CoursewareBaseWidget*(ClassMode mode, const CoursewareInfo& info,
                                                                QWidget* parent)>;
    using WidgetMaker = std::function<QWidget*(QWidget* parent)>;
    using Hook = std::function<void()>;

    // Courseware views by kind, 1 to 7. The web-courseware maker also starts loading the page.
    QHash<int, CoursewareMaker> coursewareViews;

    // The camera strip, made on the window; its layout mode: 1 top to bottom, 0 left to right.
    WidgetMaker cameraStrip;
    std::function<void(QWidget* strip, int mode)> setCameraLayoutMode;
    // Screen sharing: the class window's camera strip taken out of it, and put back.
    std::function<QWidget*(QWidget* window)> takeCameraView;
    std::function<void(QWidget* window, QWidget* strip)> setCameraView;

    // Made by the canvas on itself: the in-room user list, the raised-hands list, the in-class
    // upload window; in a live class the chat panel, on the canvas's window.
    WidgetMaker userList;
    WidgetMaker handupView;
    WidgetMaker uploadWidget;
    WidgetMaker chatPanel;
    std::function<void(QWidget* userList)> clearRoomUsers;
    std::function<void(QWidget* uploadWidget, const QString& folder, const QStringList& paths)> uploadToDir;
    // Files dropped on the canvas, uploaded into a cloud-drive folder.
    std::function<void(QWidget* uploadWidget, const QString& folder, const QStringList& paths)> addUploadTasks;

    // Window construction.
    std::function<void(const QSize& size)> setPeerViewAreaSize;
    std::function<QStringList()> sampleLabels;
    std::function<void(const QString& label)> setSampleLabel;

    // Canvas construction: the board tool mode, and the links of the tile manager and the
    // class tools to the canvas.
    std::function<void(int mode)> setBoardToolMode;
    std::function<void(CanvasView* canvas)> connectCanvas;

    // The class tools (commands of types 20 to 24 and the states the service keeps), the
    // chat panel's room-wide prohibition and the tiles' room-wide microphone state, as the
    // class window's room events reach them.
    std::function<void(const std::shared_ptr<BaseCmd>& cmd)> handleGadgetCommand;
    std::function<void(const GadgetsInitialState& state)> setGadgetsInitialState;
    std::function<void(QWidget* chatPanel, bool prohibited, bool initial)> setChatGlobalProhibit;
    std::function<void(bool open)> setPeerViewRoomMicOpen;

    // Canvas reset and window teardown.
    Hook clearPKGroupTable;
    Hook destroyPeerViewManager;
    Hook resetGadgets;
    Hook resetBoardGlobalData;
    Hook clearBoardViewManager;
    Hook resetShapeDefaults;

    // The canvas panels: a room chat record to the chat panel (false when the record is
    // dropped), a raised hand and a member's microphone or stage change to the raised-hands
    // list, a class tool opened by id (1 timer, 2 race, 5 dice), and the praise ranking window
    // (a MovableFramelessDlg, whose `closed` the canvas follows).
    std::function<bool(QWidget* chatPanel, quint32 sender, const QByteArray& record, quint32 senderGroup)>
        deliverChat;
    std::function<void(QWidget* handupList, const OrvixSdk::UserInfo& member)> addHandup;
    std::function<void(QWidget* handupList, quint32 uid, bool set)> handupMicChange;
    std::function<void(QWidget* handupList, quint32 uid, bool set)> handupStageChange;
    std::function<void(int toolId)> createGadget;
    WidgetMaker praiseRanking;
};

ClassroomFactories& classroomFactories();

// Runs a hook that is set; nothing otherwise.
template <typename Fn, typename... Args>
void runHook(const Fn& hook, Args&&... args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}

// Makes a widget when its maker is set; null otherwise.
QWidget* makeWidget(const ClassroomFactories::WidgetMaker& maker, QWidget* parent);

} // namespace VX
