// Pictures of the contest panel with a team table open, the result card and the answer-sheet
// overlay with the teacher's panel, with the skin, for a look by eye.

#include "openclass.h"
#include "grabsupport.h"

#include <QPalette>
#include "testenvironment.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/gadget/answersheet/answersheetview.h"
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/settings/userconfig.h"

#include <QPushButton>
#include <QtTest>

using namespace VX;

using PKTest::OpenClass;

namespace {

PKUserInfo record(quint32 uid, int group, int points)
{
    PKUserInfo info;
    info.uid = uid;
    info.group = quint8(group);
    info.praise_count = quint16(points);
    return info;
}

} // namespace

class TestContestGrab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::applySkin());
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000046")));
    }

    void cleanupTestCase() { UserConfig::DestroyInstance(); }

    void panelWithTable()
    {
        QWidget canvas;
        canvas.resize(900, 400);
        // The backdrop by palette: a style sheet here would reach every widget of the panel.
        canvas.setAutoFillBackground(true);
        canvas.setPalette(QPalette(QColor(0x01, 0x75, 0x78)));
        auto* panel = new PKMainWidget(&canvas);
        PKKVPackage package;
        for (const PKUserInfo& info : {record(11, 0, 4), record(12, 1, 2), record(13, 0, 1), record(14, 1, 0)})
            package.users.insert(info.uid, info);
        panel->onNewPackageAdded(package);
        // The tables list the members the room knows: it announces them.
        const QStringList names{QStringLiteral("Xiao Ming"), QStringLiteral("Xiao Hong"), QStringLiteral("Xiao Gang"),
                                QStringLiteral("Li Lei")};
        for (quint32 uid = 11; uid <= 14; ++uid) {
            VX::UserInfo member;
            member.uid = uid;
            member.nick_name = names.at(int(uid - 11)).toStdString();
            for (PKGroupTableView* table : {panel->progress()->redTable(), panel->progress()->blueTable()})
                table->tableModel()->onRemoteUserAdd(member);
        }
        PKMetaSyncCmd meta;
        meta.groups = {PKGroupPraise{0, 5}, PKGroupPraise{1, 2}};
        panel->progress()->updateUI(meta);
        panel->progress()->updateTeamMessage(0);
        panel->move(canvas.width() / 2 - panel->width() / 2, 5);
        canvas.show();
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        QTest::qWait(400); // the bars' animation
        panel->progress()->redButton()->click();
        QVERIFY(panel->progress()->redTable()->isVisible());
        QCOMPARE(panel->progress()->redTable()->model()->rowCount(), 2);
        VX::Test::saveGrab(&canvas, VX::Test::grabFolder(), QStringLiteral("contest_panel_table.png"), 4);
    }

    void resultCard()
    {
        OpenClass open;
        registerClassroomWindow(&open, &open);
        QWidget canvas;
        canvas.resize(700, 400);
        PKResultWidget::lifetimeMs() = 60000;
        auto* card = new PKResultWidget(0, 5, 2, &canvas);
        unregisterClassroomWindow(&open);
        card->move(120, 60);
        canvas.show();
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        VX::Test::saveGrab(&canvas, VX::Test::grabFolder(), QStringLiteral("contest_result_card.png"), 4);
    }

    void answerSheetOverlay()
    {
        QWidget window;
        window.resize(1000, 700);
        window.setAutoFillBackground(true);
        window.setPalette(QPalette(Qt::white));
        auto* sheet = new AnswerSheetView(&window);
        sheet->resize(window.size());
        window.show();
        sheet->show();
        sheet->setRole(AnswerSheetView::RoleTeacher);
        sheet->setParticipants({{10, 0, QStringLiteral("Xiao Ming"), QStringLiteral("Group A")},
                                {20, 1, QStringLiteral("Xiao Hong"), QString()}});
        sheet->createBoardView(1000);
        sheet->setAction(1, 2);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(300);
        VX::Test::saveGrab(&window, VX::Test::grabFolder(), QStringLiteral("answer_sheet_overlay.png"), 4);
    }
};

VX_TEST_MAIN(TestContestGrab)
#include "tst_contestgrab.moc"
