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

QString ids(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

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

    // The card in the winner's colour (red into blue for a tie) over the darkened canvas; its
    // picture shows the gold trophy above the scores and the score plates behind the numbers.
    void resultCard_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("file");
        QTest::newRow("red wins") << 0 << "contest_result_card.png";
        QTest::newRow("blue wins") << 1 << "contest_result_card_blue.png";
        QTest::newRow("tie") << 2 << "contest_result_card_tie.png";
    }

    void resultCard()
    {
        QFETCH(int, result);
        QFETCH(QString, file);
        OpenClass open;
        registerClassroomWindow(&open, &open);
        QWidget canvas;
        canvas.resize(700, 400);
        canvas.setAutoFillBackground(true);
        canvas.setPalette(QPalette(Qt::white));
        PKResultWidget::lifetimeMs() = 60000;
        auto* card = new PKResultWidget(result, 5, 2, &canvas);
        unregisterClassroomWindow(&open);
        card->move(120, 60);
        canvas.show();
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        VX::Test::saveGrab(&canvas, VX::Test::grabFolder(), file, 4);
        const QImage image = canvas.grab().toImage();
        const auto at = [&image](int x, int y) { return image.pixelColor(QPoint(x, y) * image.devicePixelRatio()); };
        // Outside the card the white canvas lies under the dark veil.
        QVERIFY2(at(40, 40).lightness() < 128, qPrintable(at(40, 40).name()));
        const QColor inside = at(200, 180);
        if (result == 0)
            QVERIFY2(inside.red() > inside.blue() + 60 && inside.red() > inside.green() + 60, qPrintable(inside.name()));
        else if (result == 1)
            QVERIFY2(inside.blue() > inside.red() + 60, qPrintable(inside.name()));
        else // red fading into blue
            QVERIFY(at(160, 180).red() > at(160, 180).blue() + 60 && at(540, 180).blue() > at(540, 180).red() + 60);
        const QImage shot = card->grab().toImage();
        int gold = 0;
        for (int y = 10; y < 100; ++y) {
            for (int x = 180; x < 280; ++x) {
                const QColor c = shot.pixelColor(x, y);
                gold += c.red() > 220 && c.green() > 170 && c.blue() < 120;
            }
        }
        QVERIFY2(gold > 600, qPrintable(QString::number(gold)));
        // Around each score a ring of white: more than the digit's two colours.
        QVERIFY(VX::Test::coloursIn(shot, QRect(160, 150, 52, 52)) > 6);
        QVERIFY(VX::Test::coloursIn(shot, QRect(232, 150, 52, 52)) > 6);
    }

    void contestButton_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"BottomPKButton", "BottomPKButtonBlack", "BottomPKButtonClose", "BottomPKButtonCloseBlack"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // The contest button in each of its looks is a picture, not a blank box.
    void contestButton()
    {
        QFETCH(QString, name);
        QWidget canvas;
        canvas.resize(120, 80);
        canvas.setAutoFillBackground(true);
        canvas.setPalette(QPalette(QColor(0xEE, 0xEE, 0xEE)));
        auto* button = new QPushButton(&canvas);
        button->setObjectName(name);
        button->setFixedSize(44, 44);
        button->move(38, 18);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        const QImage shot = canvas.grab().toImage();
        QVERIFY(VX::Test::showsDrawing(shot, &canvas, button));
        // Both teams' colours or the stop mark on white: far from a one-colour face.
        QVERIFY(VX::Test::coloursIn(shot, button->geometry()) > 10);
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
        QCOMPARE(sheet->nameView()->text(), ids("IDS_ANSWER_SHEET_NAME_TIP") + QStringLiteral("（Xiao Hong）"));
        const QImage image = window.grab().toImage();
        const auto at = [&image](const QPoint& p) { return image.pixelColor(p * image.devicePixelRatio()); };
        // The veil greys the white window; the tag stays white.
        const QColor veiled = at(QPoint(300, 400));
        QVERIFY2(veiled.lightness() < 235 && veiled.lightness() > 150, qPrintable(veiled.name()));
        const QRect tag = sheet->nameView()->geometry();
        QCOMPARE(at(QPoint(tag.left() + 7, tag.center().y())).lightness(), 255);
        // In the panel the page on show, Xiao Hong's, is the teal entry; Xiao Ming's is not.
        AnswerSheetMainView* panel = sheet->mainView();
        QVERIFY(panel);
        const QPoint origin = panel->mapTo(&window, QPoint());
        const QColor current = at(origin + QPoint(30, 291));
        const QColor other = at(origin + QPoint(30, 261));
        QVERIFY2(qAbs(current.red() - 0x03) < 30 && qAbs(current.green() - 0xB5) < 30 && qAbs(current.blue() - 0xAD) < 30,
                 qPrintable(current.name()));
        QVERIFY2(other.lightness() > 200, qPrintable(other.name()));
    }
};

VX_TEST_MAIN(TestContestGrab)
#include "tst_contestgrab.moc"
