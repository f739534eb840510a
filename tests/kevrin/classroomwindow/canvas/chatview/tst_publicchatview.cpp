// The chat panel in a room of the in-process service, the test driver playing the other
// members: permissions, notices, sending, the checks on received records, the unread
// counter, the emotion picker and the hidden game's trigger.

#include "driverroomentry.h"
#include "logcapture.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/chatview/chatdisplayview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatemotionview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatgroupfilterview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatinputview.h"
#include "kevrin/classroomwindow/canvas/chatview/chattoolbarview.h"
#include "kevrin/classroomwindow/canvas/chatview/chatunit.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QImage>
#include <QJSValue>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using ProhibitCalls = QList<QPair<bool, bool>>;
// Test columns need a type known to Qt's meta-type system. The pair list goes in by its alias,
// because the comma in its full name would split the macro's argument.
Q_DECLARE_METATYPE(QList<quint64>)
Q_DECLARE_METATYPE(ProhibitCalls)

using OrvixSdk::RoomEventKind;
using VX::ChatDisplayView;
using VX::PublicChatView;
using VX::Test::OrvixDriver;

namespace {

// Above 2147483647, so a uid that passes through a signed int on its way would come out changed
// and fail the comparisons.
constexpr quint32 kLocalUid = 3000000011u;
constexpr quint32 kStudentA = 11;  // group 3
constexpr quint32 kStudentB = 12;  // group 8
constexpr quint32 kTeacher = 21;
constexpr quint32 kRoomId = 7201;

// The string shown for an id. It depends on the table loaded in initTestCase(), which runs before
// the row functions that call this.
QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QLatin1String(key));
}

// The bytes of a chat message as a member sends them. The uid inside is independent of the sender
// the room reports, which lets received() build a record that names somebody else.
QByteArray chatRecord(quint32 uid, const QString& message)
{
    VX::ChatEvent event;
    event.uid = uid;
    VX::setChatMsg(event, message);
    return VX::serializeSyncCmd(event);
}

// "uid:text" of every entry the QML list shows, top to bottom.
QStringList listedRows(ChatDisplayView* display)
{
    // The rows live in a QML model without a C++ type here, so they are read through the
    // meta-object. A missing item or model gives an empty list.
    QObject* view = display->findQmlItem(QStringLiteral("chatMessageView"));
    QObject* model = view ? view->property("model").value<QObject*>() : nullptr;
    QStringList out;
    if (!model)
        return out;
    const int count = model->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QJSValue row;
        QMetaObject::invokeMethod(model, "get", Q_RETURN_ARG(QJSValue, row), Q_ARG(int, i));
        // A notice has an empty id in the model, so its row starts with ":"; storedRows() writes
        // "0:" for the same entry.
        out << row.property(QStringLiteral("id")).toString() + QLatin1Char(':')
                   + row.property(QStringLiteral("message")).toString();
    }
    return out;
}

// The stored messages in the form of listedRows(), so that what is kept and what is displayed can
// be compared with one expected list.
QStringList storedRows(const QList<ChatDisplayView::StoredMessage>& list)
{
    QStringList out;
    for (const auto& m : list)
        out << QString::number(m.uid) + QLatin1Char(':') + m.text;
    return out;
}

// The texts of one message type in stored order, which leaves notices out of a check on messages
// and the other way round.
QStringList texts(const QList<ChatDisplayView::StoredMessage>& list, int type)
{
    QStringList out;
    for (const auto& m : list) {
        if (m.type == type)
            out << m.text;
    }
    return out;
}

} // namespace

// Tests of the room path call enterRoom(): a message goes from the driver through the room to
// ZoneFrameWrapper's signal, from there to deliverChatRecord(), and into the panel's display.
// Tests that need no room build a PublicChatView of their own. init() resets the global hooks, the
// log and the delivery results, and cleanup() takes the room and panel down, so rows do not affect
// each other.
class TestPublicChatView : public QObject {
    Q_OBJECT

    VX::Test::DriverRoomEntry m_entry;
    // Built by enterRoom() once the room is populated, and destroyed by cleanup() before the room
    // is left.
    std::unique_ptr<PublicChatView> m_panel;
    // Kept so that cleanup() can cut the delivery before the panel it uses is gone.
    QMetaObject::Connection m_delivery;
    // The results of deliverChatRecord() in order of arrival. A dropped record adds false, so
    // tests can wait on the size for either outcome.
    QList<bool> m_delivered;

    // The local member enters with `identity`, the driver adds two students and a teacher,
    // and received chat goes to the panel the way the canvas hands it over.
    void enterRoom(quint32 identity)
    {
        // The driver is taken from the entry after this, so entering comes first.
        QVERIFY(m_entry.enter(kRoomId, kLocalUid, identity, "local", "conn-chat"));
        OrvixDriver* d = m_entry.driver();
        // These joins define which groups are listed: 3 and 8. The teacher joins without one.
        QCOMPARE(d->join(kStudentA, OrvixSdk::IDENTITY_STUDENT, "Ann", 3, "Lions"), 0);
        QCOMPARE(d->join(kStudentB, OrvixSdk::IDENTITY_STUDENT, "Bo", 8, "Tigers"), 0);
        QCOMPARE(d->join(kTeacher, OrvixSdk::IDENTITY_TEACHER, "Ms Li"), 0);
        // Lets the joins finish before the panel is built.
        OrvixDriver::waitIdle();
        m_panel = std::make_unique<PublicChatView>();
        // The channel travels as the last argument, 0 for the whole class. The second and third
        // arguments are not used here.
        m_delivery = connect(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_chat_message,
                             this, [this](uint sender, uint, uchar, QByteArray bytes, uint group) {
                                 m_delivered << VX::deliverChatRecord(m_panel.get(), sender, bytes, group);
                             });
    }

private slots:
    void initTestCase()
    {
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        // init() calls GetInstance() before each test, so the configuration has to exist from here
        // on.
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000002")));
        // Sends log lines to the capture, where received() looks for the dropped records.
        VX::setLogSink(&VX::Test::LogCapture::sink);
    }

    void cleanupTestCase()
    {
        // The wrapper is shut down before its instance is destroyed, and both happen once, after
        // the last test.
        VX::ZoneFrameWrapper::getInstance()->Uninit();
        VX::ZoneFrameWrapper::destroyInstance();
        VX::UserConfig::DestroyInstance();
    }

    void init()
    {
        // Groups on, so the panel's history shows what it stored.
        VX::UserConfig::GetInstance()->SetGroupFlag(1);
        // Empty functions remove what hiddenGame() installed. Those lambdas refer to local
        // variables of a finished test and must not be called again.
        VX::setChatGameLauncher({});
        VX::setChatClassWindowFinder({});
        m_delivered.clear();
        VX::Test::LogCapture::clear();
    }

    void cleanup()
    {
        // The order matters: the connected lambda passes the panel on, so the connection goes
        // first, then the panel, then the room. This also runs after tests that never entered a
        // room, where the connection and the panel are already empty.
        disconnect(m_delivery);
        m_panel.reset();
        m_entry.leave();
    }

    void permissions_data()
    {
        QTest::addColumn<bool>("teacher");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("prohibited");
        QTest::addColumn<bool>("blocked");
        // A student is blocked when muted, when the room is prohibited, or both; a teacher is
        // blocked by neither.
        QTest::newRow("student free") << false << false << false << false;
        QTest::newRow("student muted") << false << true << false << true;
        QTest::newRow("student in a prohibited room") << false << false << true << true;
        QTest::newRow("student both") << false << true << true << true;
        QTest::newRow("teacher in a prohibited room") << true << false << true << false;
        QTest::newRow("teacher muted") << true << true << true << false;
    }

    void permissions()
    {
        QFETCH(bool, teacher);
        QFETCH(bool, muted);
        QFETCH(bool, prohibited);
        QFETCH(bool, blocked);
        PublicChatView panel;
        panel.setTeacherMode(teacher);
        // True is the value that blocks a student here, as the muted rows expect.
        panel.setChatAllowed(muted);
        panel.setGlobalProhibit(prohibited, true);
        QCOMPARE(panel.isBlocked(), blocked);
        // Field, emotion button and keyboard focus all have to follow isBlocked(); a blocked panel
        // must not hand its focus to the field.
        QCOMPARE(panel.input()->isEnabled(), !blocked);
        QCOMPARE(panel.toolbar()->toolButton(VX::ChatToolbarView::kEmotionTool)->isEnabled(), !blocked);
        QCOMPARE(panel.focusProxy() == panel.input(), !blocked);
        // The prohibit button exists only in teacher mode, and it shows the room's state even
        // though that state does not block the teacher.
        QCOMPARE(panel.toolbar()->prohibitButton() != nullptr, teacher);
        if (teacher)
            QCOMPARE(panel.toolbar()->prohibitButton()->isChecked(), prohibited);
    }

    // Room-state notices: (prohibited, initial) calls in order -> the notices added.
    void notices_data()
    {
        QTest::addColumn<ProhibitCalls>("calls");
        QTest::addColumn<QStringList>("notices");
        using Calls = ProhibitCalls;
        // The second value of a pair marks the first state after entering. Not prohibited is the
        // normal case then and needs no notice, while a prohibited room is announced at once.
        QTest::newRow("first state, not prohibited") << Calls{{false, true}} << QStringList{};
        QTest::newRow("first state, prohibited") << Calls{{true, true}} << QStringList{text("IDS_PROHIBIT_ON")};
        // Only a change adds a notice, so the same value reported again stays silent.
        QTest::newRow("repeated value adds nothing")
            << Calls{{true, true}, {true, false}} << QStringList{text("IDS_PROHIBIT_ON")};
        QTest::newRow("on then off")
            << Calls{{false, true}, {true, false}, {false, false}}
            << QStringList{text("IDS_PROHIBIT_ON"), text("IDS_PROHIBIT_OFF")};
    }

    void notices()
    {
        QFETCH(ProhibitCalls, calls);
        QFETCH(QStringList, notices);
        PublicChatView panel;
        for (const auto& call : calls)
            panel.setGlobalProhibit(call.first, call.second);
        // Notices are stored in channel 0, the whole class, as system messages.
        QCOMPARE(texts(panel.display()->history(0), ChatDisplayView::SystemChatMessage), notices);
    }

    void sentMessageReachesTheRoom()
    {
        enterRoom(OrvixSdk::IDENTITY_STUDENT);
        // Calls the panel's slot directly, so the field's limits, wait and word check take no
        // part.
        m_panel->onInputSent(QStringLiteral("hello [:3:]"));
        VX::Test::OrvixMember* teacher = m_entry.driver()->member(kTeacher);
        QTRY_COMPARE(teacher->received(RoomEventKind::ChatMessage).size(), 1);
        const OrvixSdk::RoomEvent ev = teacher->received(RoomEventKind::ChatMessage).first();
        QCOMPARE(ev.a, kLocalUid);
        // A record of another kind gives a null pointer in the cast, which the next check catches.
        auto record = std::dynamic_pointer_cast<VX::ChatEvent>(VX::parseSyncCmd(QByteArray::fromStdString(ev.bytes)));
        QVERIFY(record);
        QCOMPARE(record->uid, kLocalUid);
        QCOMPARE(VX::chatMsg(*record), QStringLiteral("hello [:3:]"));
        const auto own = m_panel->display()->history(0);
        // One row, whether or not the room's echo has arrived by now.
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.first().uid, kLocalUid);
        QCOMPARE(own.first().type, int(ChatDisplayView::MyChatMessage));
        // The room sends it back; it stays the one own row.
        QTRY_COMPARE(m_delivered, (QList<bool>{true}));
        QCOMPARE(storedRows(m_panel->display()->history(0)), QStringList{QString::number(kLocalUid) + ":hello [:3:]"});
    }

    // Two members chat in the same moment: the panel lists what the room took first first,
    // its own message included, as the other members do.
    void sameMomentChatInRoomOrder_data()
    {
        // Each row names who reached the room first and the channel used; group 3 repeats the case
        // outside the whole class.
        QTest::addColumn<bool>("peerFirst");
        QTest::addColumn<int>("channel");
        QTest::newRow("the other's message reached the room first") << true << 0;
        QTest::newRow("own message reached the room first") << false << 0;
        QTest::newRow("the other's message first, in a group") << true << 3;
    }

    void sameMomentChatInRoomOrder()
    {
        QFETCH(bool, peerFirst);
        QFETCH(int, channel);
        enterRoom(OrvixSdk::IDENTITY_TEACHER);
        m_panel->setTeacherMode(true);
        m_panel->show();
        // Channel 0 is current from the start; a group has to be chosen through the bar, which
        // wants its position as well as its id.
        if (channel != 0) {
            const int index = m_panel->groupBar()->groupIds().indexOf(uint32_t(channel));
            m_panel->groupBar()->slotClickGroup(index, uint32_t(channel), QStringLiteral("Lions"));
            QCOMPARE(m_panel->currentChannel(), quint32(channel));
        }
        OrvixDriver* d = m_entry.driver();
        const QString peerRow = QString::number(kStudentA) + QStringLiteral(":theirs");
        const QString ownRow = QString::number(kLocalUid) + QStringLiteral(":mine");
        if (peerFirst) {
            // The other's message is in the room, not yet delivered here, when this one is sent.
            QCOMPARE(d->sendChat(kStudentA, 0, chatRecord(kStudentA, "theirs"), 0, uint32_t(channel)), 0);
            // No event loop runs between the two sends, so the panel adds its own row before it
            // has seen the earlier message. When that one arrives, it has to be placed above the
            // waiting row.
            m_panel->onInputSent(QStringLiteral("mine"));
        } else {
            m_panel->onInputSent(QStringLiteral("mine"));
            QCOMPARE(d->sendChat(kStudentA, 0, chatRecord(kStudentA, "theirs"), 0, uint32_t(channel)), 0);
        }
        // The room's order, as another member received it.
        VX::Test::OrvixMember* teacher = d->member(kTeacher);
        QTRY_COMPARE(teacher->received(RoomEventKind::ChatMessage).size(), 2);
        // The expected order is first checked against what the teacher received. If the panel's
        // list differs afterwards, the panel is at fault and not the room.
        const QStringList roomOrder = peerFirst ? QStringList{peerRow, ownRow} : QStringList{ownRow, peerRow};
        QStringList teacherRows;
        for (const OrvixSdk::RoomEvent& ev : teacher->received(RoomEventKind::ChatMessage)) {
            auto record = std::dynamic_pointer_cast<VX::ChatEvent>(VX::parseSyncCmd(QByteArray::fromStdString(ev.bytes)));
            QVERIFY(record);
            teacherRows << QString::number(ev.a) + QLatin1Char(':') + VX::chatMsg(*record);
        }
        QCOMPARE(teacherRows, roomOrder);
        // The peer's message and the own echo both come in.
        QTRY_COMPARE(m_delivered.size(), 2);
        // Lets late deliveries and queued list updates finish, so a row added twice would show up
        // in the comparisons.
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
        QCOMPARE(listedRows(m_panel->display()), roomOrder);
        QCOMPARE(storedRows(m_panel->display()->history(channel)), roomOrder);
        // Switching away and back keeps that order, each row shown once.
        m_panel->slotGroupChanged(8, QStringLiteral("Tigers"));
        // Group 8 has no messages, so nothing of the former channel may remain in the list.
        QCOMPARE(listedRows(m_panel->display()), QStringList{});
        m_panel->slotGroupChanged(uint32_t(channel), QStringLiteral("x"));
        QCOMPARE(listedRows(m_panel->display()), roomOrder);
        // The echo has confirmed the waiting row instead of adding a second one: one own and one
        // peer message are stored.
        const auto own = m_panel->display()->history(channel);
        QCOMPARE(texts(own, ChatDisplayView::MyChatMessage), QStringList{"mine"});
        QCOMPARE(texts(own, ChatDisplayView::PeerChatMessage), QStringList{"theirs"});
    }

    // 300 bytes of Chinese travel cut at a character boundary, and the sender sees that.
    void longTextCutAndShownAsSent()
    {
        enterRoom(OrvixSdk::IDENTITY_STUDENT);
        const QString full(100, QChar(0x4E2D));
        m_panel->onInputSent(full);
        VX::Test::OrvixMember* teacher = m_entry.driver()->member(kTeacher);
        QTRY_COMPARE(teacher->received(RoomEventKind::ChatMessage).size(), 1);
        auto record = std::dynamic_pointer_cast<VX::ChatEvent>(VX::parseSyncCmd(
            QByteArray::fromStdString(teacher->received(RoomEventKind::ChatMessage).first().bytes)));
        QVERIFY(record);
        const QString travelled = VX::chatMsg(*record);
        // 100 characters of 3 bytes make 300. The record carries 85 of them, 255 bytes; one more
        // would be 258.
        QCOMPARE(travelled, QString(85, QChar(0x4E2D)));
        QCOMPARE(travelled.toUtf8().size(), 255);
        // The own row already holds the cut text. With the full text, the echo would not match
        // what the sender sees.
        QCOMPARE(texts(m_panel->display()->history(0), ChatDisplayView::MyChatMessage), QStringList{travelled});
        QTRY_COMPARE(m_delivered, (QList<bool>{true}));
        QCOMPARE(texts(m_panel->display()->history(0), ChatDisplayView::MyChatMessage), QStringList{travelled});
    }

    // A member without the chat bit is refused by the room; the panel says so and shows nothing.
    void refusedMessageNotShown()
    {
        enterRoom(OrvixSdk::IDENTITY_STUDENT);
        // The teacher takes the chat bit from the local member. The wait below lets the change
        // take effect before the message is sent.
        QCOMPARE(m_entry.driver()->userControl(kTeacher, OrvixSdk::USER_CONTROL_CLEAR_STATE, kLocalUid,
                                               OrvixSdk::USER_STATE_CHAT),
                 0);
        OrvixDriver::waitIdle();
        m_panel->onInputSent(QStringLiteral("muted text"));
        const auto list = m_panel->display()->history(0);
        QCOMPARE(texts(list, ChatDisplayView::MyChatMessage), QStringList{});
        // The refusal is known when onInputSent() returns, so the notice is there without waiting.
        QCOMPARE(texts(list, ChatDisplayView::SystemChatMessage), QStringList{text("IDS_SEND_FAILED")});
        QVERIFY(m_entry.driver()->member(kTeacher)->received(RoomEventKind::ChatMessage).isEmpty());
        // The driver's students chat: they entered with the bit set.
        QCOMPARE(m_entry.driver()->sendChat(kStudentA, 0, chatRecord(kStudentA, "ok")), 0);
        // Exactly one delivery, the student's, so the refused text did not come back to the panel
        // either.
        QTRY_COMPARE(m_delivered, (QList<bool>{true}));
    }

    // Own messages still waiting when the room library gives the link up: the one it names is
    // marked not sent where it stands, the failure notice right below it; the other waits on,
    // and what arrives later goes above it.
    void unsentMessageMarkedWithTheFailureNotice()
    {
        enterRoom(OrvixSdk::IDENTITY_STUDENT);
        m_panel->show();
        ChatDisplayView* display = m_panel->display();
        // One peer row, then two own rows that wait for their echo.
        display->addMessage(kStudentA, ChatDisplayView::PeerChatMessage, QStringLiteral("before"), 0, true);
        display->addOwnMessage(kLocalUid, QStringLiteral("lost"), 0, true);
        display->addOwnMessage(kLocalUid, QStringLiteral("waits"), 0, true);
        VX::ZoneFrameWrapper* room = VX::ZoneFrameWrapper::getInstance();
        // Emitted by hand in place of the room library. The waiting row is found by the record, so
        // its text must equal that of the row.
        emit room->signal_on_chat_unsent(0, 0, chatRecord(kLocalUid, QStringLiteral("lost")), 0);
        // Not waiting here (it came back, or was never shown): nothing changes.
        emit room->signal_on_chat_unsent(0, 0, chatRecord(kLocalUid, QStringLiteral("elsewhere")), 0);
        emit room->signal_on_chat_unsent(0, 0, QByteArray("not a record"), 0);
        // The row "waits" has no place in the room's order yet and stays last, so this one goes
        // above it but below the failed row and its notice.
        display->addMessage(kStudentA, ChatDisplayView::PeerChatMessage, QStringLiteral("after"), 0, true);
        QCoreApplication::processEvents();
        const QString a = QString::number(kStudentA) + QLatin1Char(':');
        const QString own = QString::number(kLocalUid) + QLatin1Char(':');
        const QString failed = text("IDS_SEND_FAILED");
        // The notice stays directly under "lost", and later messages do not push in between.
        QCOMPARE(listedRows(display), (QStringList{a + "before", own + "lost", QLatin1Char(':') + failed, a + "after",
                                                   own + "waits"}));
        QCOMPARE(storedRows(display->history(0)),
                 (QStringList{a + "before", own + "lost", QStringLiteral("0:") + failed, a + "after", own + "waits"}));
        QList<bool> unsent;
        QList<bool> pending;
        // One flag per shown row, top to bottom. The failed row changes from pending to unsent,
        // and "waits" is the one still pending.
        for (const ChatDisplayView::StoredMessage& m : display->shown()) {
            unsent << m.unsent;
            pending << m.pending;
        }
        QCOMPARE(unsent, (QList<bool>{false, true, false, false, false}));
        QCOMPARE(pending, (QList<bool>{false, false, false, false, true}));
    }

    // Records from the room: (sender, uid in the record, channel, record kind) -> delivered.
    void received_data()
    {
        QTest::addColumn<quint32>("sender");
        QTest::addColumn<quint32>("recordUid");
        QTest::addColumn<quint32>("channel");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        // Student A is in group 3, so 0 and 3 are accepted and 8 is not, although it exists. A
        // teacher may use 8 too. Nobody joined with group 42, so it is refused for both.
        QTest::newRow("student, whole class") << kStudentA << kStudentA << 0u << "chat" << true;
        QTest::newRow("student, own group") << kStudentA << kStudentA << 3u << "chat" << true;
        QTest::newRow("student, another group") << kStudentA << kStudentA << 8u << "chat" << false;
        QTest::newRow("student, unlisted group") << kStudentA << kStudentA << 42u << "chat" << false;
        QTest::newRow("teacher, any listed group") << kTeacher << kTeacher << 8u << "chat" << true;
        QTest::newRow("teacher, unlisted group") << kTeacher << kTeacher << 42u << "chat" << false;
        // The room reports the sender, and the uid written in the record has to agree with it.
        // Otherwise a member could speak under another's name.
        QTest::newRow("spoofed uid") << kStudentA << kTeacher << 0u << "chat" << false;
        QTest::newRow("hand-up record") << kStudentA << kStudentA << 0u << "handup" << false;
        QTest::newRow("not a record") << kStudentA << kStudentA << 0u << "garbage" << false;
    }

    void received()
    {
        QFETCH(quint32, sender);
        QFETCH(quint32, recordUid);
        QFETCH(quint32, channel);
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        enterRoom(OrvixSdk::IDENTITY_TEACHER);
        m_panel->setTeacherMode(true);
        QByteArray bytes;
        if (kind == "chat") {
            // The markup has to arrive unchanged in the history, as text.
            bytes = chatRecord(recordUid, QStringLiteral("<b>hi</b> [:2:]"));
        } else if (kind == "handup") {
            // A valid record of the wrong kind: it can be parsed but is not chat.
            VX::HandupCmd handup;
            handup.uid = recordUid;
            bytes = VX::serializeSyncCmd(handup);
        } else {
            bytes = "{not json";
        }
        // As the room library hands it over: the room itself refuses a student's foreign
        // channel, but the panel still checks what arrives.
        QVERIFY(VX::Test::OrvixDriver::fireRoomEvent([&](OrvixSdk::IWBZoneEvent* e) {
            e->on_chat_message(sender, 0, 0, reinterpret_cast<const unsigned char*>(bytes.constData()),
                               ushort(bytes.size()), channel);
        }));
        // Accepted and dropped records both add one entry, so this wait fits all rows.
        QTRY_COMPARE(m_delivered.size(), 1);
        const QStringList drops = VX::Test::LogCapture::linesWith(QStringLiteral("dropped"));
        QCOMPARE(m_delivered.first(), accepted);
        // Each dropped record leaves one log line, and an accepted one leaves none.
        QCOMPARE(drops.size(), accepted ? 0 : 1);
        // The log names the sender and the length, never the text (the line's source path may
        // hold any word, so the whole text is looked for).
        for (const QString& line : drops) {
            QVERIFY(line.contains(QString::number(sender)));
            QVERIFY(!line.contains(QStringLiteral("<b>hi</b>")));
        }
        // The history of the channel it was sent to, so a dropped record must not be stored there
        // even though it is not displayed.
        const auto list = m_panel->display()->history(static_cast<int>(channel));
        QCOMPARE(list.size(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(list.first().uid, sender);
            QCOMPARE(list.first().type, int(ChatDisplayView::PeerChatMessage));
            QCOMPARE(list.first().text, QStringLiteral("<b>hi</b> [:2:]"));
        }
    }

    void unknownSenderDropped()
    {
        enterRoom(OrvixSdk::IDENTITY_TEACHER);
        // Sender and record agree on 999, but no such member is in the room, so the agreement
        // alone is not enough. The call goes straight to the delivery function and adds nothing to
        // m_delivered.
        QVERIFY(!VX::deliverChatRecord(m_panel.get(), 999, chatRecord(999, "who"), 0));
        QVERIFY(VX::deliverChatRecord(m_panel.get(), kStudentB, chatRecord(kStudentB, "me"), 0));
        QCOMPARE(texts(m_panel->display()->history(0), ChatDisplayView::PeerChatMessage), QStringList{"me"});
    }

    // A message of another channel is stored, not shown; choosing the channel shows it.
    void otherChannelStoredThenShown()
    {
        enterRoom(OrvixSdk::IDENTITY_TEACHER);
        m_panel->setTeacherMode(true);
        m_panel->show();
        QCOMPARE(m_entry.driver()->sendChat(kStudentB, 0, chatRecord(kStudentB, "tiger talk"), 0, 8), 0);
        QTRY_COMPARE(m_delivered.size(), 1);
        QObject* list = m_panel->display()->findQmlItem(QStringLiteral("chatMessageView"));
        // The panel is on channel 0, so the message for group 8 has arrived but the list stays
        // empty. Switching below fills it from the stored history.
        QCOMPARE(list->property("count").toInt(), 0);
        m_panel->slotGroupChanged(8, QStringLiteral("Tigers"));
        QCOMPARE(list->property("count").toInt(), 1);
    }

    void unreadCounter_data()
    {
        QTest::addColumn<int>("increases");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << 0 << "";
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        // The text stops at 99 while the count goes on to 150.
        QTest::newRow("150") << 150 << "99";
    }

    void unreadCounter()
    {
        QFETCH(int, increases);
        QFETCH(QString, shown);
        VX::ChatCountView badge;
        for (int i = 0; i < increases; ++i)
            badge.increaseCount();
        QCOMPARE(badge.count(), increases);
        QCOMPARE(badge.countText(), shown);
        // Starts transparent and is rendered without the window background, so opaque pixels can
        // come only from the badge's own painting.
        QImage image(badge.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        badge.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The centre is painted exactly when there is a count.
        QCOMPARE(qAlpha(image.pixel(3, 13)) > 0, increases > 0);
        badge.clearCount();
        QCOMPARE(badge.countText(), QString());
    }

    void emotionPicker()
    {
        PublicChatView panel;
        panel.show();
        panel.onToolButtonClicked(VX::ChatToolbarView::kEmotionTool);
        // The open state changes at once, but the widget's visibility may follow later, so that is
        // waited for.
        QVERIFY(panel.isPickerOpen());
        QTRY_VERIFY(panel.picker()->isVisible());
        // -1 means nothing was chosen: the picker closes and the field stays empty.
        emit panel.picker()->emotionChosen(-1);
        QVERIFY(!panel.isPickerOpen());
        QCOMPARE(panel.input()->toMessageText(panel.input()->toHtml()), QString());
        panel.onToolButtonClicked(VX::ChatToolbarView::kEmotionTool);
        emit panel.picker()->emotionChosen(5);
        QCOMPARE(panel.input()->toMessageText(panel.input()->toHtml()), QStringLiteral("[:5:]"));
        QTRY_VERIFY(!panel.picker()->isVisible());
        // A press outside the open picker closes it and inserts nothing.
        panel.onToolButtonClicked(VX::ChatToolbarView::kEmotionTool);
        QTRY_VERIFY(panel.picker()->isVisible());
        QSignalSpy chosen(panel.picker(), &VX::ChatEmotionView::emotionChosen);
        // The position lies outside the picker's rectangle, above and to the left, but the press
        // is sent to the picker itself. It answers with -1 like a cancelled choice.
        QTest::mousePress(panel.picker(), Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), -1);
        QVERIFY(!panel.isPickerOpen());
        QTRY_VERIFY(!panel.picker()->isVisible());
        // Still the one emotion from before, so the press added nothing.
        QCOMPARE(panel.input()->toMessageText(panel.input()->toHtml()), QStringLiteral("[:5:]"));
        // Other tool ids open nothing.
        panel.onToolButtonClicked(2);
        QVERIFY(!panel.isPickerOpen());
    }

    void destroyedWhilePickerOpen()
    {
        // On the heap, so that it can be deleted in the middle of the test while its picker is
        // open.
        auto* panel = new PublicChatView;
        panel->show();
        QPointer<VX::ChatEmotionView> picker = panel->picker();
        panel->onToolButtonClicked(VX::ChatToolbarView::kEmotionTool);
        QVERIFY(panel->isPickerOpen());
        delete panel;
        // QPointer turns null when its object is destroyed, so the picker has gone together with
        // the panel.
        QVERIFY(picker.isNull());
        // The picker's show animation was running; nothing of the panel is reached later.
        QTest::qWait(150);
    }

    // (message, draws the generator answers, launcher set, window open) -> game opened.
    void hiddenGame_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<quint64>>("draws");
        QTest::addColumn<bool>("launcher");
        QTest::addColumn<bool>("window");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QList<quint64>>("bounds");
        using D = QList<quint64>;
        // "666" asks for a draw below 4, where 0 opens the game and 3 does not. "1" asks for one
        // below 80, where 9 opens it and 10 does not.
        QTest::newRow("three sixes, lucky") << "666" << D{0} << true << true << true << D{4};
        QTest::newRow("three sixes, unlucky") << "666" << D{3} << true << true << false << D{4};
        QTest::newRow("one, lucky") << "1" << D{9} << true << true << true << D{80};
        QTest::newRow("one, unlucky") << "1" << D{10} << true << true << false << D{80};
        // 6666666666 is larger than 2147483647, the highest int, so it is treated as ordinary text
        // and no draw is made.
        QTest::newRow("ten sixes do not fit an int") << "6666666666" << D{} << true << true << false << D{};
        QTest::newRow("two sixes") << "66" << D{} << true << true << false << D{};
        // The phrase opens the game without a draw.
        QTest::newRow("relax phrase") << text("IDS_HAVE_A_RELAX") << D{} << true << true << true << D{};
        // The draw comes before the launcher and the window are looked at, so a bound is asked for
        // even when the game cannot open.
        QTest::newRow("no game registered") << "666" << D{0} << false << true << false << D{4};
        QTest::newRow("no class window") << "666" << D{0} << true << false << false << D{4};
    }

    void hiddenGame()
    {
        QFETCH(QString, message);
        QFETCH(QList<quint64>, draws);
        QFETCH(bool, launcher);
        QFETCH(bool, window);
        QFETCH(bool, opened);
        QFETCH(QList<quint64>, bounds);
        enterRoom(OrvixSdk::IDENTITY_STUDENT);
        // Stands in for the class window; its address shows that the launcher gets exactly what
        // the finder returned.
        QWidget classWindow;
        QList<QWidget*> launched;
        if (launcher)
            VX::setChatGameLauncher([&launched](QWidget* w) { launched << w; });
        if (window)
            VX::setChatClassWindowFinder([&classWindow] { return &classWindow; });
        QList<quint64> asked;
        // Replaces the generator before anything is sent. It notes each bound and gives the
        // scripted answers in turn, and after those the highest draw allowed, bound - 1.
        m_panel->setRandom([&](quint64 bound) {
            asked << bound;
            return draws.isEmpty() ? bound - 1 : draws.takeFirst();
        });
        m_panel->show();
        m_panel->onInputSent(message);
        QCOMPARE(asked, bounds);
        QCOMPARE(launched.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(launched.first(), &classWindow);
        // Opening the game hides the panel; in the other rows it stays visible.
        QCOMPARE(m_panel->isVisible(), !opened);
        // Sent and shown as an own message either way.
        QCOMPARE(texts(m_panel->display()->history(0), ChatDisplayView::MyChatMessage), QStringList{message});
    }

    void floatingAndDocked()
    {
        // Declared before the panel, which is its child on the stack. The panel is destroyed first
        // and leaves its parent, which would otherwise delete it.
        QWidget window;
        PublicChatView panel(&window);
        QCOMPARE(panel.size(), QSize(290, 442));
        QCOMPARE(panel.input()->pos(), QPoint(23, 362));
        // Without a parent the panel becomes a window of its own, with a smaller size and the
        // field moved to match. Attaching it again has to restore the docked size.
        panel.attachTo(nullptr);
        QVERIFY(panel.isWindow());
        QCOMPARE(panel.size(), QSize(272, 412));
        QCOMPARE(panel.input()->pos(), QPoint(14, 352));
        panel.attachTo(&window);
        QCOMPARE(panel.parentWidget(), &window);
        QCOMPARE(panel.size(), QSize(290, 442));
    }
};

QTEST_MAIN(TestPublicChatView)
#include "tst_publicchatview.moc"
