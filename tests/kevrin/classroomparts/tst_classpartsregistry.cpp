// The class parts as the program registers them: the class window's entries are filled, and
// the chat's hidden trigger opens the mini game in the class window, once.

#include "kevrin/classroomparts/classpartsregistry.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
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
};

QTEST_MAIN(TstClassPartsRegistry)
#include "tst_classpartsregistry.moc"
