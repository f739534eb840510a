// The class parts as the program registers them: the class window's entries are filled, and
// the chat's hidden trigger opens the mini game in the class window, once.

#include "kevrin/classroomparts/classpartsregistry.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/userlist/proomuserlistwidget.h"
#include "kevrin/classroomwindow/userlist/puserlistdialog.h"
#include "kevrin/classroomwindow/userlist/puserlistwidget.h"
#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"
#include "kevrin/classroomwindow/userlist/userlistview.h"
#include "kevrin/swineman/superswineman.h"

#include <QtTest>

class TstClassPartsRegistry : public QObject {
    Q_OBJECT

private slots:
    void entriesAndGameTrigger()
    {
        QVERIFY(!VX::chatGameLauncher());
        VX::registerClassroomParts();
        const VX::ClassroomFactories& parts = VX::classroomFactories();
        QVERIFY(parts.cameraStrip);
        QVERIFY(parts.chatPanel);
        QVERIFY(parts.handupView);
        QVERIFY(parts.coursewareViews.contains(VX::CoursewareBoard));
        QVERIFY(parts.coursewareViews.contains(VX::CoursewarePdf));

        // The chat's trigger reaches the game: shown over the class window, one at a time.
        QVERIFY(VX::chatGameLauncher());
        QWidget classWindow;
        classWindow.resize(1200, 800);
        classWindow.show();
        VX::chatGameLauncher()(&classWindow);
        VX::chatGameLauncher()(&classWindow);
        QTRY_COMPARE(classWindow.findChildren<VX::SuperSwineMan*>().size(), 1);
        QVERIFY(classWindow.findChild<VX::SuperSwineMan*>()->isVisible());
    }

    // The canvas's member dialog: made hidden on the canvas; a class reset empties its list.
    void userListEntry()
    {
        const VX::ClassroomFactories& parts = VX::classroomFactories();
        QVERIFY(parts.userList);
        QVERIFY(parts.clearRoomUsers);
        QWidget canvas;
        canvas.resize(1200, 800);
        QWidget* made = parts.userList(&canvas);
        auto* dialog = qobject_cast<PUserListDialog*>(made);
        QVERIFY(dialog);
        QCOMPARE(dialog->parentWidget(), &canvas);
        QVERIFY(dialog->isHidden());
        VX::UserListItemModel* model = dialog->userListWidget()->roomUserListWidget()->userListView()->model();
        OrvixSdk::UserInfo student;
        student.uid = 5;
        student.identity = OrvixSdk::IDENTITY_STUDENT;
        model->OnUserAdd(student);
        QCOMPARE(model->rowCount(), 1);
        parts.clearRoomUsers(made);
        QCOMPARE(model->rowCount(), 0);
    }

    // A class reset drops the ink that waited for boards of the room left behind.
    void resetDropsWaitingInk()
    {
        VX::BoardViewManager* boards = VX::BoardViewManager::getInstance();
        VX::GraphWritingWriteEvent segment;
        segment.version = 2;
        segment.boardId = 6;
        segment.unitId = 1;
        segment.point1 = {100, 100};
        segment.point2 = {400, 300};
        segment.width = 2;
        segment.creatorId = 7;
        boards->handleGraphEvent(segment.encode());
        QCOMPARE(boards->pendingWriteCount(6), 1);
        VX::runHook(VX::classroomFactories().clearBoardViewManager);
        QCOMPARE(boards->pendingWriteCount(6), 0);
    }
};

QTEST_MAIN(TstClassPartsRegistry)
#include "tst_classpartsregistry.moc"
