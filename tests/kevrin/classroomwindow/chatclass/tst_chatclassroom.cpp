// Chat, raised hands and the group filter in one class of the in-process room, wired the
// way the canvas wires them: a driven student and the local teacher chat both ways with
// emotions and group channels, the student's raised hand reaches the teacher's list and
// "speak" puts its tile on the board. The word list comes from the local service. Pictures
// of the panel, the list and the popup go to grabs/ beside the test program.

#include "../../camera/cameratestsupport.h"
#include "../../camera/fakeclassroomwindow.h"
#include "clientfixture.h"
#include "grabsupport.h"
#include "httpserver.h"
#include "localservicefixture.h"

#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/peerviewarea.h"
#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatemotionview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatgroupfilterview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatinputview.h"
#include "kevrin/classroomwindow/canvas/chatview/chattoolbarview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/classroomwindow/canvas/handupview/handupitem.h"
#include "kevrin/classroomwindow/canvas/handupview/handupview.h"
#include "kevrin/classroomwindow/userlist/filtergrouplistwidget.h"
#include "kevrin/common/sensitywordutility.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/userconfig.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QListWidget>
#include <QPushButton>
#include <QQuickItem>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using OrvixSdk::RoomEventKind;
using VX::ChatDisplayView;

namespace {

constexpr quint32 kTeacher = 1000;
constexpr quint32 kStudent = 2001;
constexpr quint32 kOther = 2002;

QByteArray chatRecord(quint32 uid, const QString& text)
{
    VX::ChatEvent event;
    event.uid = uid;
    VX::setChatMsg(event, text);
    return VX::serializeSyncCmd(event);
}

QByteArray handupRecord(quint32 uid)
{
    VX::HandupCmd cmd;
    cmd.uid = uid;
    return VX::serializeSyncCmd(cmd);
}

int shownCount(VX::PublicChatView* panel)
{
    QObject* list = panel->display()->findQmlItem(QStringLiteral("chatMessageView"));
    return list ? list->property("count").toInt() : -1;
}

// Stands in for the canvas: makes the panel and the list and hands them the room's events.
class CanvasStandIn : public QWidget {
public:
    explicit CanvasStandIn(QWidget* window)
        : QWidget(window)
        , chat(new VX::PublicChatView(window))
        , hands(new VX::HandupView(this))
    {
        resize(1000, 600);
        hands->hide();
        hands->move(300, 10);
        chat->move(1000 - 290, 0);
        VX::ZoneFrameWrapper* room = VX::ZoneFrameWrapper::getInstance();
        connect(room, &VX::ZoneFrameWrapper::signal_on_chat_message, this,
                [this](uint sender, uint, uchar, QByteArray bytes, uint group) {
                    VX::deliverChatRecord(chat, sender, bytes, group);
                });
        // What the room-sync dispatch does for a hand-up: the record must name its sender.
        connect(room, &VX::ZoneFrameWrapper::signal_on_ctrl_message, this,
                [room](uint sender, uint, uchar, QByteArray bytes) {
                    auto cmd = std::dynamic_pointer_cast<VX::HandupCmd>(VX::parseSyncCmd(bytes));
                    if (cmd && cmd->uid == sender)
                        room->OnUserHandup(cmd->uid);
                });
        connect(room, &VX::ZoneFrameWrapper::signal_on_user_handup, this, [this, room](uint uid) {
            if (!room->IsLocalTeacher())
                return;
            OrvixSdk::UserInfo info;
            if (room->GetUserInfo(uid, &info)) {
                hands->addHandup(info);
                hands->show();
            }
        });
    }

    // The local member joined.
    void localJoined(const OrvixSdk::UserInfo& me)
    {
        chat->setTeacherMode(me.identity == OrvixSdk::IDENTITY_TEACHER || me.identity == OrvixSdk::IDENTITY_ASSISTANT);
        chat->setChatAllowed((me.state_bits & OrvixSdk::USER_STATE_CHAT) == 0);
        chat->setGlobalProhibit(false, true);
    }

    VX::PublicChatView* chat;
    VX::HandupView* hands;
};

// The rows fade through graphics effects, which a widget grab leaves out: this takes the
// widget's area of the screen instead, and checks it shows more than a plain fill.
void saveScreenGrab(QWidget* widget, const QString& folder, const QString& name)
{
    QCoreApplication::processEvents();
    QWidget* top = widget->window();
    const QRect area(widget->mapTo(top, QPoint(0, 0)), widget->size());
    const QImage image = top->screen()->grabWindow(top->winId(), area.x(), area.y(), area.width(), area.height()).toImage();
    QVERIFY(!image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    QVERIFY2(colours.size() > 3, qPrintable(name + QStringLiteral(": ") + QString::number(colours.size())));
    QVERIFY(image.save(folder + QLatin1Char('/') + name, "PNG"));
}

} // namespace

class TestChatClassroom : public QObject {
    Q_OBJECT

    VX::Test::LocalServiceProcess m_service;

private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start());
        VX::Test::startClientAgainst(m_service.httpAuthority());
        QVERIFY(VX::Test::applySkin());
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000003")));
        VX::UserConfig::GetInstance()->SetGroupFlag(1);
        QVERIFY(ModelTest::startModel());
        VX::PeerView::PeerViewAnimation::appearDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::fadeDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::foldDurationMs() = 10;
        VX::PeerView::PeerViewAnimation::moveDurationMs() = 30;
    }

    void cleanupTestCase()
    {
        ModelTest::stopModel();
        VX::UserConfig::DestroyInstance();
        VX::Test::stopClient();
        m_service.stop();
    }

    void classroom()
    {
        VX::Test::HttpServer outside;
        QVERIFY(outside.start());

        auto window = std::make_unique<QWidget>();
        window->resize(1400, 900);
        window->setStyleSheet(QStringLiteral("background:#3a3f44;"));
        CameraTest::FakeClassroomWindow access(1000, window.get());
        new VX::CameraView(window.get());
        auto room = std::make_unique<ModelTest::Classroom>();
        auto* canvas = new CanvasStandIn(window.get());
        canvas->move(0, 200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QVERIFY(room->enter(kTeacher, OrvixSdk::IDENTITY_TEACHER));
        room->driver().setStageSeatCount(10);
        VX::PeerViewArea::getInstance()->setAreaSize(QSize(1000, 500));
        QVERIFY(room->join(kStudent, OrvixSdk::IDENTITY_STUDENT, 3));
        QVERIFY(room->join(kOther, OrvixSdk::IDENTITY_STUDENT, 8));
        CameraTest::seatCourse(7);
        OrvixSdk::UserInfo me = VX::localUserInfo();
        QCOMPARE(me.uid, kTeacher);
        canvas->localJoined(me);
        VX::PublicChatView* chat = canvas->chat;
        chat->showPanel();
        QVERIFY(!chat->isBlocked());
        QVERIFY(chat->toolbar()->prohibitButton());

        // The student writes to the whole class, with an emotion.
        VX::Test::OrvixDriver& driver = room->driver();
        QCOMPARE(driver.sendChat(kStudent, 0, chatRecord(kStudent, QStringLiteral("hello [:5:]"))), 0);
        QTRY_COMPARE(shownCount(chat), 1);
        // A hostile marker from the other student is shown as typed and fetches nothing.
        const QString hostile = "[:1' src='" + outside.url(QStringLiteral("/x.png")) + "' width='4000:]";
        QCOMPARE(driver.sendChat(kOther, 0, chatRecord(kOther, hostile)), 0);
        QTRY_COMPARE(shownCount(chat), 2);
        QCOMPARE(chat->display()->history(0).last().text, hostile);
        // The student writes in its group's channel: kept, not shown on the class channel.
        QCOMPARE(driver.sendChat(kStudent, 0, chatRecord(kStudent, QStringLiteral("lions only")), 0, 3), 0);
        QTRY_COMPARE(chat->display()->history(3).size(), 1);
        QCOMPARE(shownCount(chat), 2);
        // The teacher steps the group bar to that channel and answers there with an emotion.
        chat->groupBar()->findChild<QPushButton*>(QStringLiteral("grpRightBtn"))->click();
        QCOMPARE(chat->currentChannel(), 3u);
        QTRY_COMPARE(shownCount(chat), 1);
        chat->input()->setFocus();
        chat->input()->insertPlainText(QStringLiteral("well done "));
        chat->input()->insertEmotion(12);
        QTest::keyClick(chat->input(), Qt::Key_Return);
        VX::Test::OrvixMember* student = driver.member(kStudent);
        auto fromTeacher = [student] {
            QList<OrvixSdk::RoomEvent> out;
            for (const OrvixSdk::RoomEvent& ev : student->received(RoomEventKind::ChatMessage)) {
                if (ev.a == kTeacher)
                    out << ev;
            }
            return out;
        };
        QTRY_COMPARE(fromTeacher().size(), 1);
        const OrvixSdk::RoomEvent sent = fromTeacher().first();
        // Sent on the group's channel.
        QCOMPARE(sent.d, 3u);
        auto record = std::dynamic_pointer_cast<VX::ChatEvent>(VX::parseSyncCmd(QByteArray::fromStdString(sent.bytes)));
        QVERIFY(record);
        QCOMPARE(VX::chatMsg(*record), QStringLiteral("well done [:12:]"));
        QCOMPARE(shownCount(chat), 2);

        // The service's word list: a word only it holds is refused.
        QTRY_VERIFY_WITH_TIMEOUT(chat->input()->wordChecker()->isLoaded(), 10000);
        QCOMPARE(chat->input()->wordChecker()->findSensitiveWord(QStringLiteral("use 外挂 now")).trimmed(), QStringLiteral("外挂"));
        QCOMPARE(chat->input()->wordChecker()->findSensitiveWord(QStringLiteral("spamlink")), QStringLiteral("spamlink"));

        // The emotion picker open over the list, for the picture.
        chat->onToolButtonClicked(VX::ChatToolbarView::kEmotionTool);
        QTRY_VERIFY(chat->picker()->isVisible());
        QTest::qWait(200);
        const QString folder = VX::Test::grabFolder();
        chat->groupBar()->findChild<QPushButton*>(QStringLiteral("grpLeftBtn"))->click();
        QTRY_COMPARE(shownCount(chat), 2);
        QTest::qWait(300);
        VX::Test::saveGrab(chat, folder, QStringLiteral("chatpanel.png"), 20);
        emit chat->picker()->emotionChosen(-1);
        QCOMPARE(outside.requestCount(), 0);

        // The student raises a hand: the teacher's list shows it; a hand-up naming someone
        // else is dropped on the way.
        QCOMPARE(driver.sendCtrl(kOther, 0, handupRecord(kStudent)), 0);
        QCOMPARE(driver.sendCtrl(kStudent, 0, handupRecord(kStudent)), 0);
        QTRY_VERIFY(canvas->hands->isVisible());
        QTRY_VERIFY(canvas->hands->item(kStudent));
        QCOMPARE(canvas->hands->uids(), (QList<quint32>{kStudent}));
        QTRY_COMPARE(canvas->hands->item(kStudent)->opacityEffect()->opacity(), 1.0);
        saveScreenGrab(canvas->hands, folder, QStringLiteral("handuplist.png"));
        // "Speak": the member is big on stage and its tile lands on the board.
        canvas->hands->item(kStudent)->actionButton()->click();
        QTRY_VERIFY(room->roomBits(kStudent) & OrvixSdk::USER_STATE_BIG_HEAD);
        QTRY_COMPARE(CameraTest::tileMode(kStudent), int(VX::PeerView::OnBoard));

        // The roster's group filter over the room's students' groups.
        QList<ZUBFilter::Data> groups;
        for (const char* name : {"g3", "g8"})
            groups << ZUBFilter::Data{QString::fromLatin1(name), QString::fromLatin1(name), false};
        auto popup = QSharedPointer<VX::FilterGroupListWidget>::create(groups);
        popup->setValue(2);
        QSignalSpy chosen(popup.data(), &VX::FilterGroupListWidget::sigSelectFinished);
        popup->move(window->mapToGlobal(QPoint(40, 40)));
        popup->show();
        QVERIFY(QTest::qWaitForWindowExposed(popup.data()));
        popup->row(2)->checkBox()->click();
        VX::Test::saveGrab(popup.data(), folder, QStringLiteral("groupfilter.png"), 3, 1);
        popup->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), 2);
        const auto values = chosen.at(0).at(1).value<QList<ZUBFilter::Data>>();
        QCOMPARE(values.size(), 1);
        QCOMPARE(values.first().text, QStringLiteral("g8"));

        room.reset();
        VX::PeerViewManager::destroyInstance();
        window.reset();
    }
};

QTEST_MAIN(TestChatClassroom)
#include "tst_chatclassroom.moc"
