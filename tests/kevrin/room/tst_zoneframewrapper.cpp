/*
 * Drives ZoneFrameWrapper's own calls against in-process rooms and checks their effect in the
 * room, in its signals, in the log and in the event reports posted to a local HTTP server. init()
 * makes a new driver room for each run, enter() joins it as the local member, and the test then
 * acts and reads back member bits, received messages and reports. The wrapper, server and user
 * settings outlive single tests, so cleanup() leaves the room and resets the group settings.
 * Declaration order matters: the first test needs a wrapper without Init, and the last one
 * destroys it.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "httpserver.h"
#include "orvixdriver.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using OrvixSdk::RoomEventKind;
using VX::ZoneFrameWrapper;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::OrvixDriver;
using VX::Test::LogCapture;

namespace {

// Larger than 2^31 - 1, so a uid that passes through a signed 32-bit value anywhere comes back as
// -1294967295 and fails the comparison.
constexpr quint32 kLocalUid = 3000000001u;
// memberBits() returns this when the member has no record. No row expects a real member to have
// all 32 bits set, so it cannot be confused with a state.
constexpr uint kGone = 0xFFFFFFFFu;

// One posted event, reduced to the fields the tests compare. The uid is 64 bits wide so that large
// unsigned uids stay positive.
struct Report {
    int id = 0;
    qint64 uid = 0;
    QString param1;
};

// A braced list cannot stand on the right of the << that fills a test row, and the value must have
// the exact type of its column. This gives both.
QList<int> intList(std::initializer_list<int> values) { return QList<int>(values); }

// The event ids logged before each event of a combined control call, in order.
QList<int> loggedEventIds()
{
    QList<int> ids;
    const QStringList lines = LogCapture::linesWith(QStringLiteral("obj.id="));
    for (const QString& line : lines) {
        // 7 is the length of "obj.id=", so at is the position of the first digit after it.
        const int at = line.indexOf(QStringLiteral("obj.id=")) + 7;
        // Takes exactly five characters, which fits the five-digit ids used here, such as 10011.
        // An id of another length would be cut or read together with the text behind it.
        ids << line.mid(at, 5).toInt();
    }
    return ids;
}

template <typename T>
QVariant toVariant(const T& value)
{
    return QVariant::fromValue(value);
}
// Being an exact non-template match, this overload wins over the template above. It keeps just the
// number of ink records, so tests using Catcher for that signal cannot see the records themselves.
QVariant toVariant(const QMultiMap<qint32, QByteArray>& value) { return value.size(); }

// Collects a signal's arguments on the GUI thread, whichever thread emitted it.
class Catcher : public QObject {
public:
    template <typename Signal>
    explicit Catcher(Signal signal)
    {
        // With this as context, a signal from a library thread is queued to the thread the Catcher
        // was created on. The list is therefore changed on one thread and needs no lock, but it
        // fills only while the event loop runs.
        connect(ZoneFrameWrapper::getInstance(), signal, this,
                [this](auto... args) { calls << QVariantList{toVariant(args)...}; });
    }
    // The count is a total since the Catcher was created, not since the last wait, so a test waits
    // for 1, then 2, then 3. It returns once there are at least that many calls; surplus ones have
    // to be checked separately.
    bool waitFor(int count) { return QTest::qWaitFor([&] { return calls.size() >= count; }, 5000); }

    // One entry per emission, in order of delivery, holding the arguments at their position in the
    // signal.
    QList<QVariantList> calls;
};

} // namespace

// Qt Test calls init() and cleanup() around each row, not just around each function, so every row
// below gets its own driver and room.
class TestZoneFrameWrapper : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    std::unique_ptr<OrvixDriver> m_driver;
    // Counts up with each row, so no two rows share a room id and a room's leftovers cannot be
    // mistaken for those of the next.
    uint32_t m_nextRoom = 7100;

    ZoneFrameWrapper* w() { return ZoneFrameWrapper::getInstance(); }

    // Decodes the recorded requests in the order the server holds them. The request path is not
    // looked at, and a missing field reads as 0 or as an empty string.
    QList<Report> reports() const
    {
        QList<Report> out;
        const QList<VX::Test::RecordedRequest> requests = m_server.requests();
        for (const VX::Test::RecordedRequest& request : requests) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            Report report;
            report.id = body.value(QStringLiteral("EventID")).toInt();
            // Read as a double because toInt() falls back to 0 for numbers beyond the int range,
            // which kLocalUid is. A double holds every 32-bit value exactly.
            report.uid = qint64(body.value(QStringLiteral("UID")).toDouble());
            report.param1 = body.value(QStringLiteral("Param1")).toString();
            out << report;
        }
        return out;
    }

    // Waits for `count` reports and a little more for any surplus one.
    QList<Report> waitForReports(int count)
    {
        // With a count of 0 there is nothing to wait for, and the fixed 150 ms alone have to show
        // that no report is sent.
        if (count > 0)
            m_server.waitForRequests(count, 5000);
        QTest::qWait(150);
        return reports();
    }

    // Compares reports without depending on the order in which they reach the server. Duplicates
    // are kept, and the expected lists in the test rows must be in ascending order.
    static QList<int> sortedIds(const QList<Report>& list)
    {
        QList<int> ids;
        for (const Report& r : list)
            ids << r.id;
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Enters a fresh room of the driver as the local member with this identity.
    bool enter(uint32_t identity, int groupId = 0)
    {
        // RoomParam is given no identity here, so the driver is told beforehand which one the
        // local uid has in this room.
        m_driver->setIdentity(kLocalUid, identity);
        // Both catchers are connected before EnterRoom, so signals raised during the entry are not
        // missed.
        Catcher connected(&ZoneFrameWrapper::signal_on_connect_notify);
        Catcher synced(&ZoneFrameWrapper::signal_on_graph_sync_data);
        OrvixSdk::RoomParam param;
        param.uid = kLocalUid;
        param.room_id = m_driver->roomId();
        param.nick_name = "local";
        param.group_id = groupId;
        param.connection_string = "conn-0123456789";
        if (w()->EnterRoom(param) != 0)
            return false;
        // The ink sync is the last signal of an entry, as entryAnnouncesTheRoomInOrder() shows, so
        // once it is in, the rest has been delivered. Exactly one connect signal must have come by
        // then.
        if (!synced.waitFor(1) || connected.calls.size() != 1)
            return false;
        // The first argument of the connect signal is the result code. EnterRoom can return 0 and
        // the connect can still be refused, so both are checked.
        return connected.calls.at(0).at(0).toUInt() == 0;
    }

    // Reads the state through the wrapper itself, so the value is the one the application would
    // see.
    uint memberBits(uint uid)
    {
        OrvixSdk::UserInfo info;
        return w()->GetUserInfo(uid, &info) ? info.state_bits : kGone;
    }

    // Returns the newest message of this kind that the member received, parsed, or null if there
    // is none yet, which lets it be polled with QTRY_VERIFY. The raw event can be had as well, for
    // its sender and target fields. The uid must have joined through m_driver, since the member
    // pointer is used unchecked.
    std::shared_ptr<VX::BaseCmd> lastMessage(uint uid, RoomEventKind kind, OrvixSdk::RoomEvent* event = nullptr)
    {
        const QList<OrvixSdk::RoomEvent> got = m_driver->member(uid)->received(kind);
        if (got.isEmpty())
            return nullptr;
        if (event)
            *event = got.last();
        return VX::parseSyncCmd(QByteArray::fromStdString(got.last().bytes));
    }

private slots:
    void initTestCase()
    {
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        // errorTexts() compares against the Chinese texts loaded here.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        // The server has to be running before its address can be put in the environment, and that
        // is done before the network thread starts and could send anything.
        QVERIFY(m_server.start());
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        m_server.setReply("/event/report", HttpScript::text(200, "{\"code\":0}"));
        VX::GlobalNetworkManager::instance()->startThread();
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13700000000")));
        // Gives the settings the same uid that enter() uses, so both sides agree on who the local
        // member is.
        VX::UserConfig::GetInstance()->SetUid(kLocalUid);
    }

    void cleanupTestCase()
    {
        // The wrapper goes first, while the settings and the network thread still exist, and the
        // server stops only after the thread that posts to it has ended.
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        VX::UserConfig::DestroyInstance();
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
        VX::setLogSink(nullptr);
    }

    void init()
    {
        LogCapture::clear();
        m_server.clearRequests();
        m_driver = std::make_unique<OrvixDriver>(m_nextRoom++);
        // Init succeeds once and then holds for the following tests. The one exception is picked
        // by name and needs a wrapper without Init, so renaming that test means changing this
        // string too.
        if (!w()->getZoneFrame() && qstrcmp(QTest::currentTestFunction(), "everyCallNeedsTheLibrary") != 0)
            QVERIFY(w()->Init());
    }

    void cleanup()
    {
        // Leaving comes before the driver is reset. The idle wait and the 50 ms then let
        // outstanding callbacks and queued signals finish while the room they belong to still
        // exists.
        if (w()->getZoneFrame())
            w()->LeaveRoom();
        OrvixDriver::waitIdle();
        QTest::qWait(50);
        m_driver.reset();
        // relevantMembers() turns grouping on in the shared settings. Both values go back to 0 so
        // that other tests run without groups.
        VX::UserConfig::GetInstance()->SetGroupFlag(0);
        VX::UserConfig::GetInstance()->SetGroupId(0);
    }

    // Runs first: the wrapper exists but its Init was never called.
    void everyCallNeedsTheLibrary_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("expected");
        // Calls that return a status code give this value. Calls returning a bool, a count or
        // nothing are expected to give 0, since the test turns their outcome into an int.
        const int failed = ZoneFrameWrapper::kErrNotInitialised;
        QTest::newRow("EnterRoom") << "EnterRoom" << failed;
        QTest::newRow("LeaveRoom") << "LeaveRoom" << failed;
        QTest::newRow("IsLocalTeacher") << "IsLocalTeacher" << 0;
        QTest::newRow("IsLocalAssistant") << "IsLocalAssistant" << 0;
        QTest::newRow("IsLocalStudent") << "IsLocalStudent" << 0;
        QTest::newRow("IsLocalAuthorized") << "IsLocalAuthorized" << 0;
        QTest::newRow("IsLocalPenEnabled") << "IsLocalPenEnabled" << 0;
        QTest::newRow("GetUserInfo") << "GetUserInfo" << 0;
        QTest::newRow("GetStudentCount") << "GetStudentCount" << 0;
        QTest::newRow("GetGroups") << "GetGroups" << 0;
        QTest::newRow("SetUserCtlValue") << "SetUserCtlValue" << failed;
        QTest::newRow("SetUserMicState") << "SetUserMicState" << 0;
        QTest::newRow("SetUserAuthorized") << "SetUserAuthorized" << 0;
        QTest::newRow("SetUserPenState") << "SetUserPenState" << 0;
        QTest::newRow("SetUserChatState") << "SetUserChatState" << 0;
        QTest::newRow("SetUserHeadState") << "SetUserHeadState" << failed;
        QTest::newRow("KickUser") << "KickUser" << 0;
        QTest::newRow("SetAnswerSheetAuthorized") << "SetAnswerSheetAuthorized" << failed;
        QTest::newRow("SetRoomChatProhibited") << "SetRoomChatProhibited" << 0;
        QTest::newRow("SetRoomAllMicOpen") << "SetRoomAllMicOpen" << 0;
        QTest::newRow("SendCtrlMsg") << "SendCtrlMsg" << failed;
        QTest::newRow("SendChatMsg") << "SendChatMsg" << failed;
        QTest::newRow("GivePraise") << "GivePraise" << 0;
        QTest::newRow("SendHandup") << "SendHandup" << 0;
        QTest::newRow("SendReportEcho") << "SendReportEcho" << failed;
        QTest::newRow("sendPreOpenCameraMsg") << "sendPreOpenCameraMsg" << failed;
        QTest::newRow("PreOpenCamera") << "PreOpenCamera" << 0;
        QTest::newRow("RequestAtomicIds") << "RequestAtomicIds" << 0;
        QTest::newRow("KVSet") << "KVSet" << failed;
        QTest::newRow("KVDelete") << "KVDelete" << failed;
        QTest::newRow("setRotatingStage") << "setRotatingStage" << 0;
    }

    void everyCallNeedsTheLibrary()
    {
        QFETCH(QString, operation);
        QFETCH(int, expected);
        // Guards the precondition: if Init had already run, the calls would reach a library and
        // the rows would test something else.
        QVERIFY(!w()->getZoneFrame());
        VX::HandupCmd handup;
        VX::ChatEvent chat;
        OrvixSdk::UserInfo info;
        std::map<int, std::string> groups;
        // Maps a row name to the call it makes, with bools cast to int and calls without a result
        // returning 0. at() throws for an unknown name, so a new row needs an entry here as well.
        const std::map<QString, std::function<int()>> calls{
            {"EnterRoom", [&] { return w()->EnterRoom(OrvixSdk::RoomParam()); }},
            {"LeaveRoom", [&] { return w()->LeaveRoom(); }},
            {"IsLocalTeacher", [&] { return int(w()->IsLocalTeacher()); }},
            {"IsLocalAssistant", [&] { return int(w()->IsLocalAssistant()); }},
            {"IsLocalStudent", [&] { return int(w()->IsLocalStudent()); }},
            {"IsLocalAuthorized", [&] { return int(w()->IsLocalAuthorized()); }},
            {"IsLocalPenEnabled", [&] { return int(w()->IsLocalPenEnabled()); }},
            {"GetUserInfo", [&] { return int(w()->GetUserInfo(5, &info)); }},
            {"GetStudentCount", [&] { return w()->GetStudentCount(); }},
            {"GetGroups", [&] { return int(w()->GetGroups(groups)); }},
            {"SetUserCtlValue", [&] { return w()->SetUserCtlValue(5, {OrvixSdk::USER_STATE_KICK, OrvixSdk::USER_STATE_MIC}, true); }},
            {"SetUserMicState", [&] { w()->SetUserMicState(5, true); return 0; }},
            {"SetUserAuthorized", [&] { w()->SetUserAuthorized(5, true); return 0; }},
            {"SetUserPenState", [&] { w()->SetUserPenState(5, true); return 0; }},
            {"SetUserChatState", [&] { w()->SetUserChatState(5, true); return 0; }},
            {"SetUserHeadState", [&] { return w()->SetUserHeadState(5, true); }},
            {"KickUser", [&] { w()->KickUser(5); return 0; }},
            {"SetAnswerSheetAuthorized", [&] { return w()->SetAnswerSheetAuthorized(true); }},
            {"SetRoomChatProhibited", [&] { w()->SetRoomChatProhibited(true); return 0; }},
            {"SetRoomAllMicOpen", [&] { w()->SetRoomAllMicOpen(true); return 0; }},
            {"SendCtrlMsg", [&] { return w()->SendCtrlMsg(0, 0, &handup); }},
            {"SendChatMsg", [&] { return w()->SendChatMsg(0, 0, &chat, 0); }},
            {"GivePraise", [&] { w()->GivePraise(5); return 0; }},
            {"SendHandup", [&] { return int(w()->SendHandup()); }},
            {"SendReportEcho", [&] { return w()->SendReportEcho(5); }},
            {"sendPreOpenCameraMsg", [&] { return w()->sendPreOpenCameraMsg(5); }},
            {"PreOpenCamera", [&] { w()->PreOpenCamera(); return 0; }},
            {"RequestAtomicIds", [&] { w()->RequestAtomicIds(); return 0; }},
            {"KVSet", [&] { return w()->KVSet(0x07000000, &handup); }},
            {"KVDelete", [&] { return w()->KVDelete(0x07000000); }},
            {"setRotatingStage", [&] { w()->setRotatingStage(true); return 0; }},
        };
        // Giving praise and raising a hand also signal locally. The spies check that this does not
        // happen when the message could not be sent.
        QSignalSpy praised(w(), &ZoneFrameWrapper::signal_on_user_praised);
        QSignalSpy handups(w(), &ZoneFrameWrapper::signal_on_user_handup);
        // The local record reads as nobody, quietly.
        const OrvixSdk::UserInfo nobody = VX::localUserInfo();
        // Read before the call under test, so a line logged by this lookup would push the count
        // below over 1.
        QVERIFY(nobody.uid == 0 && nobody.identity == 0);
        QCOMPARE(calls.at(operation)(), expected);
        const QStringList lines = LogCapture::linesWith(QStringLiteral("room library not initialised"));
        // Exactly one line, also for calls that would do several things, such as two flags in
        // SetUserCtlValue. The line has to name the operation the caller used and not a helper
        // further in.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).contains(QStringLiteral("operation=") + operation), qPrintable(lines.at(0)));
        QCOMPARE(praised.count() + handups.count(), 0);
        // Reports are posted in the background, so the test waits a moment before it concludes
        // that none was sent.
        QTest::qWait(60);
        QCOMPARE(m_server.requestCount(), 0);
    }

    // init() made the first, successful Init.
    void initOnlyOnce()
    {
        OrvixSdk::IZoneFrame* frame = w()->getZoneFrame();
        QVERIFY(frame);
        // A second Init is refused, and the library object from the first must stay in place: a
        // new one would leave the pointer held here dangling or out of date.
        QVERIFY(!w()->Init());
        QCOMPARE(w()->getZoneFrame(), frame);
    }

    void errorTexts_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("100") << 100u << QString::fromUtf8("连接超时");
        QTest::newRow("107") << 107u << QString::fromUtf8("课程还没开始");
        QTest::newRow("110") << 110u << QString::fromUtf8("重复的连接");
        QTest::newRow("122") << 122u << QString::fromUtf8("文字聊天被锁定");
        QTest::newRow("126") << 126u << QString::fromUtf8("已达最大同时开麦限制");
        QTest::newRow("902") << 902u << QString::fromUtf8("禁止的请求");
        QTest::newRow("1000") << 1000u << QString::fromUtf8("未知错误");
        // 108 and 119 lie between codes that have a text of their own. They must give the general
        // unknown-error text and not that of a neighbour, and so must 0 and the largest value.
        QTest::newRow("108 has no entry") << 108u << QString::fromUtf8("未知错误");
        QTest::newRow("119 has no entry") << 119u << QString::fromUtf8("未知错误");
        QTest::newRow("0") << 0u << QString::fromUtf8("未知错误");
        QTest::newRow("largest") << 4294967295u << QString::fromUtf8("未知错误");
    }

    void errorTexts()
    {
        QFETCH(uint, code);
        QFETCH(QString, text);
        QCOMPARE(ZoneFrameWrapper::GetErrorText(code), text);
    }

    void libraryLogLines_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("written");
        // The percent signs must come out as they went in. If the text were used as a format
        // string, %s here and %d%% in the next row would be replaced or read arguments that do not
        // exist.
        QTest::newRow("info") << 1 << "joined %s at 100%" << true;
        QTest::newRow("warning") << 2 << "slow link %d%%" << true;
        QTest::newRow("error") << 3 << "lost" << true;
        // Only levels 1 to 3 are written. 0 and 4 are the first values outside that range on
        // either side.
        QTest::newRow("level 0 dropped") << 0 << "quiet" << false;
        QTest::newRow("level 4 dropped") << 4 << "loud" << false;
    }

    void libraryLogLines()
    {
        QFETCH(int, level);
        QFETCH(QString, text);
        QFETCH(bool, written);
        const QByteArray utf8 = text.toUtf8();
        VX::sdkLogCallback(level, utf8.constData());
        const QStringList lines = LogCapture::linesWith(QStringLiteral("ORVIXSDK: ") + text);
        QCOMPARE(lines.size(), written ? 1 : 0);
        // Accepted levels are passed on unchanged, so library level 2 is captured as level 2.
        if (written)
            QCOMPARE(LogCapture::levelOf(QStringLiteral("ORVIXSDK: ") + text), level);
        // A null text has to be tolerated. Nothing is compared afterwards: getting past this call
        // is the check.
        VX::sdkLogCallback(1, nullptr);
    }

    void logForms()
    {
        // A list prints as its size followed by the numeric values, so two flags with the values 1
        // and 64 give c2(1,64) and an empty list gives c0().
        QCOMPARE(VX::listToString(QList<OrvixSdk::UserStateFlag>{OrvixSdk::USER_STATE_MIC, OrvixSdk::USER_STATE_PEN}),
                 QStringLiteral("c2(1,64)"));
        QCOMPARE(VX::listToString(QList<uint>{}), QStringLiteral("c0()"));
        QCOMPARE(VX::listToString(QList<uint>{4000000000u}), QStringLiteral("c1(4000000000)"));
        OrvixSdk::UserInfo info;
        info.uid = 4000000000u;
        info.identity = 6;
        info.nick_name = "\xe6\x9d\x8e";
        info.group_id = 2;
        info.group_name = "g";
        info.state_bits = 0x41;
        QString text;
        // The 5 behind the record checks that the operator gives back the stream's automatic
        // spacing: the record itself has no spaces between its fields, but " 5 " does. 0x41 prints
        // as 65 and as 01000001b.
        QDebug(&text) << info << 5;
        QCOMPARE(text, QString::fromUtf8("uid=4000000000,identity=6,nick_name=\xe6\x9d\x8e,group_id=2,group_name=g,"
                                         "state_bits=65,state_bits_bin=01000001b 5 "));
    }

    void entryAnnouncesTheRoomInOrder()
    {
        m_driver->join(70, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Han Meimei"));
        // Keys an authorised student may write; the assistant who authorised it has left.
        m_driver->join(69, OrvixSdk::IDENTITY_ASSISTANT);
        // Authorisation is what lets student 70 write the first key below, so it has to come
        // before the write.
        QCOMPARE(m_driver->userControl(69, OrvixSdk::USER_CONTROL_SET_STATE, 70, OrvixSdk::USER_STATE_AUTH), 0);
        m_driver->leave(69);
        QCOMPARE(m_driver->kvSet(70, 0x65000000, QByteArray("{\"data\":{},\"to_uid\":0,\"type\":31,\"ver\":1}")), 0);
        // Written after 0x65000000 but expected before it in the sync, because the map delivers
        // its keys in ascending order.
        m_driver->kvSet(70, 0x01000002, QByteArray("{\"type\":4}"));
        // A 14-byte record with type 1 and version 1, the shortest of that type the wrapper lets
        // through. A shorter one would be dropped and the ink count would be 0.
        QByteArray ink(14, '\0');
        ink[0] = 1;
        ink[1] = 1;
        m_driver->sendGraph(70, ink);

        // One shared list collects notes from the different signals, which makes the order between
        // them visible. Separate spies would only show each signal on its own.
        QStringList order;
        auto note = [&order](const QString& what) { order << what; };
        // Serves as receiver for the lambdas, so they run on this thread. It is declared after the
        // list they write to and is therefore destroyed first, which ends the connections while
        // the list still exists.
        QObject context;
        connect(w(), &ZoneFrameWrapper::signal_on_connect_notify, &context, [&](uint r) { note(QStringLiteral("connect %1").arg(r)); });
        connect(w(), &ZoneFrameWrapper::signal_on_local_user_add, &context, [&](const VX::UserInfo& u) {
            note(QStringLiteral("local %1 %2").arg(u.uid).arg(u.identity));
        });
        connect(w(), &ZoneFrameWrapper::signal_on_room_state_init_notify, &context,
                [&](uint room, ushort, ushort) { note(QStringLiteral("room %1").arg(room)); });
        connect(w(), &ZoneFrameWrapper::signal_on_remote_user_add, &context, [&](const VX::UserInfo& u) {
            note(QStringLiteral("member %1 %2").arg(u.uid).arg(QString::fromStdString(u.nick_name)));
        });
        connect(w(), &ZoneFrameWrapper::signal_on_kv_sync_notify, &context, [&](const QMap<uint, QByteArray>& kv) {
            QStringList keys;
            for (uint key : kv.keys())
                keys << QString::number(key, 16);
            note(QStringLiteral("kv ") + keys.join(QLatin1Char(',')));
        });
        connect(w(), &ZoneFrameWrapper::signal_on_graph_sync_data, &context,
                [&](const QMultiMap<qint32, QByteArray>& ink) { note(QStringLiteral("ink %1").arg(ink.size())); });

        // Returns once the ink sync has arrived. That is also the last note expected, so the list
        // can be compared without another wait.
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        // The local member comes before the room state, the other members after it, and the stored
        // data last. Member 69 has left and must not appear. The 9 is the teacher's identity
        // value.
        QCOMPARE(order, (QStringList{"connect 0", QStringLiteral("local %1 9").arg(kLocalUid),
                                     QStringLiteral("room %1").arg(m_driver->roomId()), "member 70 Han Meimei",
                                     "kv 1000002,65000000", "ink 1"}));
        QVERIFY(LogCapture::linesWith(QStringLiteral("conn-0123456789")).isEmpty());

        // A second member driven by the test arrives while in class.
        Catcher added(&ZoneFrameWrapper::signal_on_remote_user_add);
        // Joins after the entry is complete, so the signal comes from a live arrival and not from
        // the member list of the entry.
        m_driver->join(71, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("Wei"), 3, QStringLiteral("g3"));
        QVERIFY(added.waitFor(1));
        QCOMPARE(added.calls.at(0).at(0).value<VX::UserInfo>().uid, 71u);
        // The log line shows state_bits=4 although nobody changed this member: the chat bit is set
        // on arrival.
        QCOMPARE(LogCapture::linesWith(QStringLiteral("user_info=uid=71,identity=12,nick_name=Wei,group_id=3,group_name=g3,"
                                             "state_bits=4,state_bits_bin=00000100b"))
                     .size(),
                 1);
    }

    void setUserCtlValue_data()
    {
        // preset is set on the member beforehand, and bits is the state expected afterwards,
        // without the chat bit unless chat is among the flags. events lists the posted reports in
        // ascending order, while logged keeps the order in which the flags were handled.
        QTest::addColumn<QList<int>>("flags");
        QTest::addColumn<bool>("on");
        QTest::addColumn<uint>("preset");
        QTest::addColumn<bool>("answerSheet");
        QTest::addColumn<int>("ret");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QList<int>>("events");
        QTest::addColumn<QList<int>>("logged");
        QTest::addColumn<int>("refusals");
        // 1 and 2 add up to the expected 3. Both flags share event 10000, so it is logged and
        // reported twice.
        QTest::newRow("mic and stage in one call") << intList({1, 2}) << true << 0u << false << 0 << 3u
                                                   << intList({10000, 10000}) << intList({10000, 10000}) << 0;
        // Kicking has no off direction: the member stays with the stage bit 2 and nothing is
        // logged or reported.
        QTest::newRow("kick off sends nothing") << intList({8}) << false << 2u << false << 0 << 2u << intList({})
                                                << intList({}) << 0;
        // The kick removes the member, so the mic call after it fails and its code is what gets
        // returned. The mic event 10000 is still logged and reported next to 10016 for the kick.
        QTest::newRow("kick, then mic on a member gone")
            << intList({8, 1}) << true << 0u << false << int(OrvixSdk::RESULT_INVALID_PARAM) << kGone
            << intList({10000, 10016}) << intList({10000}) << 0;
        // The refused pen costs one refusal signal and no report, but it does not stop the list:
        // the stage flag behind it is applied and the call returns 0.
        QTest::newRow("pen refused under answer sheet") << intList({64, 2}) << true << 0u << true << 0 << 2u
                                                        << intList({10000}) << intList({10000}) << 1;
        // 64 + 2 gives 66. The pen's event 10006 is reported without an "obj.id=" line, so just
        // the stage event shows up in the logged ids.
        QTest::newRow("pen with stage") << intList({64, 2}) << true << 0u << false << 0 << 66u
                                        << intList({10000, 10006}) << intList({10000}) << 0;
        QTest::newRow("pen alone off") << intList({64}) << false << 64u << false << 0 << 0u << intList({10007})
                                       << intList({}) << 0;
        // The preset 21 is 16 + 4 + 1, and switching off all three leaves 0. The log follows the
        // flag order 1, 4, 16, which gives 10001, 10011, 10005, while the sorted reports read
        // 10001, 10005, 10011.
        QTest::newRow("mic chat auth off") << intList({1, 4, 16}) << false << 21u << false << 0 << 0u
                                           << intList({10001, 10005, 10011}) << intList({10001, 10011, 10005}) << 0;
        // 4 + 16 + 32 makes 52. The big head flag 32 is applied but has no event, so three flags
        // give two reports.
        QTest::newRow("chat auth head on") << intList({4, 16, 32}) << true << 0u << false << 0 << 52u
                                           << intList({10004, 10012}) << intList({10012, 10004}) << 0;
        QTest::newRow("group stage has no event") << intList({128}) << true << 0u << false << 0 << 128u
                                                  << intList({}) << intList({}) << 0;
    }

    void setUserCtlValue()
    {
        QFETCH(QList<int>, flags);
        QFETCH(bool, on);
        QFETCH(uint, preset);
        QFETCH(bool, answerSheet);
        QFETCH(int, ret);
        QFETCH(uint, bits);
        QFETCH(QList<int>, events);
        QFETCH(QList<int>, logged);
        QFETCH(int, refusals);

        m_driver->join(70, OrvixSdk::IDENTITY_STUDENT);
        m_driver->join(71, OrvixSdk::IDENTITY_ASSISTANT);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        // Another member sets the starting state, so the wrapper under test sends no reports for
        // it.
        if (preset)
            QCOMPARE(m_driver->userControl(71, OrvixSdk::USER_CONTROL_SET_STATE, 70, preset), 0);
        // Switched on after the preset, because the flag would matter to pen and authorisation
        // changes made through the wrapper.
        if (answerSheet) {
            QCOMPARE(w()->SetAnswerSheetAuthorized(true), 0);
            QVERIFY(w()->IsAnswerSheetAuthorized());
        }
        // Members enter allowed to chat.
        const uint chat = OrvixSdk::USER_STATE_CHAT;
        QCOMPARE(memberBits(70), preset | chat);
        // Entry and preparation may leave requests and log lines behind. Clearing both here leaves
        // just what the call under test produces.
        m_server.clearRequests();
        LogCapture::clear();

        QList<OrvixSdk::UserStateFlag> list;
        for (int f : flags)
            list << OrvixSdk::UserStateFlag(f);
        QSignalSpy refused(w(), &ZoneFrameWrapper::signal_answer_sheet_authorization_error);
        QCOMPARE(w()->SetUserCtlValue(70, list, on), ret);
        QCOMPARE(refused.count(), refusals);
        // Adds the chat bit back unless the call itself dealt with it: the pen and stage row
        // expects 66 | 4 = 70. For a kicked member the value stays kGone, since all its bits are
        // already set.
        QCOMPARE(memberBits(70), bits | (list.contains(OrvixSdk::USER_STATE_CHAT) ? 0u : chat));
        QCOMPARE(loggedEventIds(), logged);
        // The whole list is logged in one line and in the compact form, for example
        // flags=c2(1,2),on=true, however many flags it has.
        QCOMPARE(LogCapture::linesWith(QStringLiteral("uid=70,flags=%1,on=%2").arg(VX::listToString(list), QString::fromLatin1(on ? "true" : "false"))).size(), 1);

        const QList<Report> got = waitForReports(events.size());
        QCOMPARE(sortedIds(got), events);
        // A report names the member acted on as its uid and the one who acted as Param1, so mixing
        // the two up would fail here.
        for (const Report& r : got) {
            QCOMPARE(r.uid, qint64(70));
            QCOMPARE(r.param1, QString::number(kLocalUid));
        }
        // The wrapper outlives this row, so the flag is switched off again for the rows that
        // expect the pen to be allowed.
        if (answerSheet)
            QCOMPARE(w()->SetAnswerSheetAuthorized(false), 0);
    }

    void singleControls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("on");
        QTest::addColumn<uint>("preset");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<int>("event");
        // The single mic calls have their own events, 10002 and 10003, whereas SetUserCtlValue
        // uses 10000 and 10001 for the same flag. An event of 0 in these rows means that no report
        // is expected.
        QTest::newRow("mic on") << "mic" << true << 0u << 1u << 10002;
        // The preset 3 has mic and stage set. Taking away the mic must leave the stage bit, 2,
        // alone.
        QTest::newRow("mic off") << "mic" << false << 3u << 2u << 10003;
        // The member already has the chat bit on entry, so the bits do not change here, but the
        // report is sent all the same.
        QTest::newRow("chat on") << "chat" << true << 0u << 4u << 10012;
        QTest::newRow("chat off") << "chat" << false << 4u << 0u << 10011;
        QTest::newRow("auth on") << "auth" << true << 0u << 16u << 10004;
        QTest::newRow("auth off") << "auth" << false << 16u << 0u << 10005;
        QTest::newRow("pen on") << "pen" << true << 0u << 64u << 10006;
        QTest::newRow("pen off") << "pen" << false << 64u << 0u << 10007;
        // Changing the head size works on the member's bits like the others but is not reported in
        // either direction.
        QTest::newRow("big head") << "head" << true << 0u << 32u << 0;
        QTest::newRow("small head") << "head" << false << 32u << 0u << 0;
        QTest::newRow("kick") << "kick" << true << 0u << kGone << 10016;
    }

    void singleControls()
    {
        QFETCH(QString, control);
        QFETCH(bool, on);
        QFETCH(uint, preset);
        QFETCH(uint, bits);
        QFETCH(int, event);
        m_driver->join(70, OrvixSdk::IDENTITY_STUDENT);
        // The local member is an assistant in this test, so a teacher sets the presets from
        // outside.
        m_driver->join(71, OrvixSdk::IDENTITY_TEACHER);
        QVERIFY(enter(OrvixSdk::IDENTITY_ASSISTANT));
        if (preset)
            QCOMPARE(m_driver->userControl(71, OrvixSdk::USER_CONTROL_SET_STATE, 70, preset), 0);
        // Members enter allowed to chat; only the chat control changes that bit.
        const uint chat = control == QLatin1String("chat") ? 0u : uint(OrvixSdk::USER_STATE_CHAT);
        // Confirms the starting state first. Otherwise a preset that failed to apply could make an
        // "off" row pass without doing anything.
        QCOMPARE(memberBits(70), preset | uint(OrvixSdk::USER_STATE_CHAT));
        m_server.clearRequests();

        if (control == QLatin1String("mic"))
            w()->SetUserMicState(70, on);
        else if (control == QLatin1String("chat"))
            w()->SetUserChatState(70, on);
        else if (control == QLatin1String("auth"))
            w()->SetUserAuthorized(70, on);
        else if (control == QLatin1String("pen"))
            w()->SetUserPenState(70, on);
        else if (control == QLatin1String("head"))
            QCOMPARE(w()->SetUserHeadState(70, on), 0);
        else
            w()->KickUser(70);
        // Read straight after the call without waiting: the member's record must be up to date by
        // the time the control returns.
        QCOMPARE(memberBits(70), bits | chat);
        const QList<Report> got = waitForReports(event ? 1 : 0);
        QCOMPARE(got.size(), event ? 1 : 0);
        if (event) {
            QCOMPARE(got.at(0).id, event);
            QCOMPARE(got.at(0).uid, qint64(70));
            QCOMPARE(got.at(0).param1, QString::number(kLocalUid));
        }
    }

    void roomControls()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        // The room's new mode comes back as a state change signal, so these checks wait for it.
        // The catcher lives through the three steps and its count keeps growing.
        Catcher states(&ZoneFrameWrapper::signal_on_room_state_change_notify);
        m_server.clearRequests();

        w()->SetRoomChatProhibited(true);
        QVERIFY(states.waitFor(1));
        // The second argument is the room mode, in which 0x100 stands for the chat ban. Just that
        // bit is tested, so other mode bits may be set.
        QVERIFY(states.calls.last().at(1).value<ushort>() & 0x100);
        QList<Report> got = waitForReports(1);
        QCOMPARE(got.size(), 1);
        // Banning chat is 10014 and allowing it again is 10013. The local member is the subject of
        // the report, so Param1 stays empty, unlike in the reports about another member.
        QCOMPARE(got.at(0).id, 10014);
        QCOMPARE(got.at(0).uid, qint64(kLocalUid));
        QCOMPARE(got.at(0).param1, QString());

        m_server.clearRequests();
        w()->SetRoomChatProhibited(false);
        QVERIFY(states.waitFor(2));
        QVERIFY(!(states.calls.last().at(1).value<ushort>() & 0x100));
        got = waitForReports(1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).id, 10013);

        m_server.clearRequests();
        w()->SetRoomAllMicOpen(true);
        QVERIFY(states.waitFor(3));
        QVERIFY(states.calls.last().at(1).value<ushort>() & 0x200);
        // Opening the microphones for the room sets 0x200 but sends no report. The zero count
        // makes this a plain 150 ms wait.
        QCOMPARE(waitForReports(0).size(), 0);
    }

    void answerSheetFlagFollowsOnlySuccess()
    {
        // The local member is a student here, so a teacher has to be present who is allowed to
        // change the room flag.
        m_driver->join(80, OrvixSdk::IDENTITY_TEACHER);
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        QVERIFY(!w()->IsAnswerSheetAuthorized());

        // A student may not switch it: the refusal leaves the flag alone.
        QCOMPARE(w()->SetAnswerSheetAuthorized(true), int(OrvixSdk::RESULT_FORBIDDEN_REQUEST));
        QVERIFY(!w()->IsAnswerSheetAuthorized());

        QCOMPARE(m_driver->userControl(80, OrvixSdk::USER_CONTROL_SET_ROOM, 0, OrvixSdk::ROOM_FLAG_ANSWER_SHEET), 0);
        // The flag changes through a notice from the library and not through a call of ours, so it
        // has to be awaited.
        QTRY_VERIFY(w()->IsAnswerSheetAuthorized());
        // The refusal is tested in both directions. Storing the requested value before looking at
        // the result would turn the flag off here.
        QCOMPARE(w()->SetAnswerSheetAuthorized(false), int(OrvixSdk::RESULT_FORBIDDEN_REQUEST));
        QVERIFY(w()->IsAnswerSheetAuthorized());

        QSignalSpy refused(w(), &ZoneFrameWrapper::signal_answer_sheet_authorization_error);
        // The flag blocks these two calls in the wrapper itself, whichever way it was switched on.
        // The signals come during the calls, so the count can be read at once.
        w()->SetUserPenState(80, true);
        w()->SetUserAuthorized(80, true);
        QCOMPARE(refused.count(), 2);
    }

    void answerSheetFlagIsStoredOnSuccess()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QCOMPARE(w()->SetAnswerSheetAuthorized(true), 0);
        // On success the flag is right as soon as the call returns, without waiting for the room
        // state notice.
        QVERIFY(w()->IsAnswerSheetAuthorized());
        QCOMPARE(w()->SetAnswerSheetAuthorized(false), 0);
        QVERIFY(!w()->IsAnswerSheetAuthorized());
    }

    void atomicIdBlocks_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("count");
        // A teacher asks for a block five times as large as the other members do.
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << 5000u;
        QTest::newRow("assistant") << uint(OrvixSdk::IDENTITY_ASSISTANT) << 1000u;
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << 1000u;
    }

    void atomicIdBlocks()
    {
        QFETCH(uint, identity);
        QFETCH(uint, count);
        QVERIFY(enter(identity));
        Catcher granted(&ZoneFrameWrapper::signal_on_atomic_id_notify);
        w()->RequestAtomicIds();
        QVERIFY(granted.waitFor(1));
        QCOMPARE(granted.calls.at(0).at(0).toUInt(), 0u);
        // Only the distance between the two bounds is compared, so the test does not depend on
        // where the library starts counting.
        QCOMPARE(granted.calls.at(0).at(2).toUInt() - granted.calls.at(0).at(1).toUInt(), count);
    }

    void rotatingStage()
    {
        m_driver->join(70, OrvixSdk::IDENTITY_STUDENT);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        m_server.clearRequests();

        // Switching on stores a record under the key 0x06000000 and switching off deletes that
        // key, so the room's stored data is what carries the state.
        w()->setRotatingStage(true);
        std::string value;
        QCOMPARE(w()->getZoneFrame()->KVGet(0x06000000, &value), 0);
        const std::shared_ptr<VX::BaseCmd> cmd = VX::parseSyncCmd(QByteArray::fromStdString(value));
        // Gives null when the stored text parses as another kind of record, so the check below
        // covers the type as well. The raw pointer is valid as long as cmd is.
        const auto* data = dynamic_cast<const VX::RotateStageData*>(cmd.get());
        QVERIFY(data);
        QVERIFY(data->is_on);
        QCOMPARE(data->time, 12);
        // The value could be read back directly, but its change reaches the other member later, so
        // this part is polled.
        QTRY_COMPARE(m_driver->member(70)->received(RoomEventKind::KVOp).size(), 1);
        QList<Report> got = waitForReports(1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).id, 10017);
        QCOMPARE(got.at(0).uid, qint64(kLocalUid));
        // The interval of 12 goes into the report as text. Switching off reports the same 12,
        // although no record is stored any more.
        QCOMPARE(got.at(0).param1, QStringLiteral("12"));

        m_server.clearRequests();
        w()->setRotatingStage(false);
        // A non-zero result means the key is gone. Storing a record with is_on set to false would
        // not satisfy this.
        QVERIFY(w()->getZoneFrame()->KVGet(0x06000000, &value) != 0);
        QTRY_COMPARE(m_driver->member(70)->received(RoomEventKind::KVOp).size(), 2);
        QCOMPARE(m_driver->member(70)->received(RoomEventKind::KVOp).last().a, uint32_t(OrvixSdk::KV_OPERATION_DELETE));
        got = waitForReports(1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).id, 10018);
        QCOMPARE(got.at(0).param1, QStringLiteral("12"));
    }

    void keyValueWrites()
    {
        m_driver->join(70, OrvixSdk::IDENTITY_STUDENT);
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        VX::MediaSyncCommand media;
        media.cw_id = 5;
        media.necessary = false;
        QCOMPARE(w()->KVSet(0x00000005, &media), 0);
        QTRY_COMPARE(m_driver->member(70)->received(RoomEventKind::KVOp).size(), 1);
        // The other member gets exactly the bytes the serialiser produces, so the wrapper adds
        // nothing around them.
        QCOMPARE(QByteArray::fromStdString(m_driver->member(70)->received(RoomEventKind::KVOp).at(0).bytes),
                 VX::serializeSyncCmd(media));
        QCOMPARE(LogCapture::linesWith(QStringLiteral("key=5,json_data=")).size(), 1);

        // A record that cannot be coded is never stored.
        VX::BoardShapeSyncEvent shape;
        // Type 3 with three points is a combination the serialiser rejects. KVSet must then return
        // the error without calling the library, so the key stays unknown and one failure is
        // logged.
        shape.object_type = 3;
        shape.points = {VX::BoardShapePoint(), VX::BoardShapePoint(), VX::BoardShapePoint()};
        QCOMPARE(w()->KVSet(0x64000009, &shape), int(OrvixSdk::RESULT_INVALID_PARAM));
        std::string value;
        QVERIFY(w()->getZoneFrame()->KVGet(0x64000009, &value) != 0);
        QCOMPARE(LogCapture::linesWith(QStringLiteral("ZoneFrameWrapper::KVSet failed")).size(), 1);

        QCOMPARE(w()->KVDelete(0x00000005), 0);
        QTRY_COMPARE(m_driver->member(70)->received(RoomEventKind::KVOp).size(), 2);

        // Outside a room the library refuses; the failure is logged critical.
        QCOMPARE(w()->LeaveRoom(), 0);
        // The rejected shape above has already logged a failure line, which would otherwise be
        // counted again below.
        LogCapture::clear();
        const int ret = w()->KVSet(0x00000005, &media);
        // Any non-zero code will do. What matters is that the library's refusal reaches the caller
        // and is not turned into success.
        QVERIFY(ret != 0);
        const QStringList lines = LogCapture::linesWith(QStringLiteral("ZoneFrameWrapper::KVSet failed"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(LogCapture::levelOf(QStringLiteral("ZoneFrameWrapper::KVSet failed")), int(VX::LOG_LEVEL_CRITICAL));
    }

    void chatTextStaysPrivate()
    {
        m_driver->join(70, OrvixSdk::IDENTITY_STUDENT);
        // Enters as a member of group 3, the same group that is passed to SendChatMsg below and
        // that the receiver finds in field d of the event.
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT, 3));
        m_server.clearRequests();
        LogCapture::clear();
        VX::ChatEvent chat;
        chat.uid = kLocalUid;
        VX::setChatMsg(chat, QStringLiteral("see you at five"));
        QCOMPARE(w()->SendChatMsg(0, 0, &chat, 3), 0);

        OrvixSdk::RoomEvent event;
        // Polls until the message has arrived and keeps the raw event of the successful try.
        QTRY_VERIFY(lastMessage(70, RoomEventKind::ChatMessage, &event));
        // Held in a named variable because the cast pointer below points into it. A temporary
        // would be destroyed at the end of its statement.
        const std::shared_ptr<VX::BaseCmd> message = lastMessage(70, RoomEventKind::ChatMessage);
        const auto* got = dynamic_cast<const VX::ChatEvent*>(message.get());
        QVERIFY(got);
        QCOMPARE(VX::chatMsg(*got), QStringLiteral("see you at five"));
        QCOMPARE(event.d, 3u);

        // The receiver has the text by now, but no log line may contain it. The next check makes
        // sure that the send was logged at all, so the absence means something.
        QVERIFY(LogCapture::linesWith(QStringLiteral("see you")).isEmpty());
        QCOMPARE(LogCapture::linesWith(QStringLiteral("dst_uid=0,priv=0,json_data=")).size(), 1);
        const QList<Report> reports = waitForReports(1);
        QCOMPARE(reports.size(), 1);
        // The chat report carries the sender's uid and an empty Param1. Its body is searched as
        // well, so the text cannot travel in a field that Report leaves out.
        QCOMPARE(reports.at(0).id, 10010);
        QCOMPARE(reports.at(0).uid, qint64(kLocalUid));
        QCOMPARE(reports.at(0).param1, QString());
        const QList<VX::Test::RecordedRequest> requests = m_server.requests();
        QVERIFY(!requests.at(0).body.contains("see you"));
    }

    void controlMessages()
    {
        m_driver->join(70, OrvixSdk::IDENTITY_STUDENT);
        m_driver->join(71, OrvixSdk::IDENTITY_STUDENT);
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        // The wrapper signals the sender's own hand and praise locally during the call, so both
        // counts are read without waiting.
        QSignalSpy handups(w(), &ZoneFrameWrapper::signal_on_user_handup);
        QSignalSpy praised(w(), &ZoneFrameWrapper::signal_on_user_praised);

        QVERIFY(w()->SendHandup());
        QCOMPARE(handups.count(), 1);
        QCOMPARE(handups.at(0).at(0).toUInt(), kLocalUid);
        OrvixSdk::RoomEvent event;
        QTRY_VERIFY(lastMessage(71, RoomEventKind::CtrlMessage));
        const std::shared_ptr<VX::BaseCmd> handupMessage = lastMessage(70, RoomEventKind::CtrlMessage, &event);
        const auto* handup = dynamic_cast<const VX::HandupCmd*>(handupMessage.get());
        QVERIFY(handup);
        QCOMPARE(handup->uid, kLocalUid);
        // a is the sender and b the target, where 0 addresses everybody in the room.
        QCOMPARE(event.a, kLocalUid);
        QCOMPARE(event.b, 0u);

        w()->GivePraise(71);
        QCOMPARE(praised.count(), 1);
        QCOMPARE(praised.at(0).at(0).toUInt(), 71u);
        // Member 70 now has the raised hand and the praise. This count of 2 is compared again at
        // the end to show that the private messages passed it by.
        QTRY_COMPARE(m_driver->member(70)->received(RoomEventKind::CtrlMessage).size(), 2);
        const std::shared_ptr<VX::BaseCmd> praiseMessage = lastMessage(70, RoomEventKind::CtrlMessage);
        const auto* praise = dynamic_cast<const VX::PraiseCmd*>(praiseMessage.get());
        QVERIFY(praise);
        QCOMPARE(praise->uid, 71u);

        QCOMPARE(w()->SendReportEcho(71), 0);
        QCOMPARE(w()->sendPreOpenCameraMsg(71), 0);
        // The two messages to everybody and the two private ones make four, so the private ones
        // are at positions 2 and 3.
        QTRY_COMPARE(m_driver->member(71)->received(RoomEventKind::CtrlMessage).size(), 4);
        const QList<OrvixSdk::RoomEvent> toOne = m_driver->member(71)->received(RoomEventKind::CtrlMessage);
        const std::shared_ptr<VX::BaseCmd> echo = VX::parseSyncCmd(QByteArray::fromStdString(toOne.at(2).bytes));
        QVERIFY(dynamic_cast<const VX::ReportEchoCmd*>(echo.get()));
        // The static cast is fine here because the dynamic cast just above has confirmed the type.
        QCOMPARE(static_cast<const VX::ReportEchoCmd*>(echo.get())->uid, 71u);
        // A private message has its target in b and 1 in c. The report echo also repeats the uid
        // inside its own data.
        QCOMPARE(toOne.at(2).b, 71u);
        QCOMPARE(toOne.at(2).c, 1u);
        const std::shared_ptr<VX::BaseCmd> camera = VX::parseSyncCmd(QByteArray::fromStdString(toOne.at(3).bytes));
        QVERIFY(camera);
        // This message is told by its type number and not by a class. The pointer is checked first
        // because it is used directly here.
        QCOMPARE(camera->type, 46);
        QCOMPARE(toOne.at(3).c, 1u);
        // Messages to one member reach nobody else.
        QTest::qWait(50);
        QCOMPARE(m_driver->member(70)->received(RoomEventKind::CtrlMessage).size(), 2);
    }

    void receivedHandup_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("reported");
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << true;
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << false;
    }

    void receivedHandup()
    {
        QFETCH(uint, identity);
        QFETCH(bool, reported);
        QVERIFY(enter(identity));
        m_server.clearRequests();
        QSignalSpy handups(w(), &ZoneFrameWrapper::signal_on_user_handup);
        QSignalSpy praised(w(), &ZoneFrameWrapper::signal_on_user_praised);
        // Calls the handlers directly instead of having a message sent, so the test covers just
        // what follows once a raised hand or praise is known.
        w()->OnUserHandup(4000000002u);
        w()->OnUserPraised(4000000003u);
        QCOMPARE(handups.count(), 1);
        QCOMPARE(handups.at(0).at(0).toUInt(), 4000000002u);
        QCOMPARE(praised.at(0).at(0).toUInt(), 4000000003u);
        const QList<Report> got = waitForReports(reported ? 1 : 0);
        // Praise is passed in as well but must not be reported, so a teacher sends one report for
        // the two calls and a student none.
        QCOMPARE(got.size(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(got.at(0).id, 10015);
            // The report is about the member who raised the hand and not about the teacher sending
            // it. This uid is also beyond the signed 32-bit range.
            QCOMPARE(got.at(0).uid, qint64(4000000002u));
            QCOMPARE(got.at(0).param1, QString());
        }
    }

    void localQuestions_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<QList<int>>("answers"); // teacher, assistant, student, authorized, pen
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << 0u << intList({1, 0, 0, 0, 0});
        QTest::newRow("assistant") << uint(OrvixSdk::IDENTITY_ASSISTANT) << 0u << intList({0, 1, 0, 0, 0});
        // Bits 16 and 64 are asked about separately: being authorised does not count as having the
        // pen, and the next row shows the reverse.
        QTest::newRow("student with auth") << uint(OrvixSdk::IDENTITY_STUDENT) << 16u << intList({0, 0, 1, 1, 0});
        QTest::newRow("student with pen") << uint(OrvixSdk::IDENTITY_STUDENT) << 64u << intList({0, 0, 1, 0, 1});
        QTest::newRow("observer") << uint(OrvixSdk::IDENTITY_OBSERVER) << 0u << intList({0, 0, 0, 0, 0});
    }

    void localQuestions()
    {
        QFETCH(uint, identity);
        QFETCH(uint, bits);
        QFETCH(QList<int>, answers);
        // A student cannot grant these bits to themselves in this setup, so a teacher in the room
        // sets them.
        m_driver->join(80, OrvixSdk::IDENTITY_TEACHER);
        QVERIFY(enter(identity));
        if (bits)
            QCOMPARE(m_driver->userControl(80, OrvixSdk::USER_CONTROL_SET_STATE, kLocalUid, bits), 0);
        // Collecting the answers in a fixed order lets one comparison cover all five, including
        // those that must be false.
        const QList<int> got{w()->IsLocalTeacher(), w()->IsLocalAssistant(), w()->IsLocalStudent(),
                             w()->IsLocalAuthorized(), w()->IsLocalPenEnabled()};
        QCOMPARE(got, answers);
        const OrvixSdk::UserInfo local = VX::localUserInfo();
        QCOMPARE(local.uid, kLocalUid);
        QCOMPARE(local.identity, identity);

        // After leaving, nothing local can be read.
        QCOMPARE(w()->LeaveRoom(), 0);
        QVERIFY(!w()->IsLocalTeacher() && !w()->IsLocalAssistant() && !w()->IsLocalStudent());
        QCOMPARE(VX::localUserInfo().uid, 0u);
        QCOMPARE(VX::localUserInfo().identity, 0u);
        QVERIFY(!w()->SendHandup());
    }

    void membersAndGroups()
    {
        m_driver->join(70, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("a"), 2, QStringLiteral("two"));
        m_driver->join(71, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("b"), 3, QStringLiteral("three"));
        m_driver->join(72, OrvixSdk::IDENTITY_TEACHER, QStringLiteral("c"));
        m_driver->join(73, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("d"), 2, QStringLiteral("two"));
        // The local member counts too, so the room has four students, three of them in group 2,
        // and one teacher who joined without a group.
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT, 2));

        QCOMPARE(w()->GetStudentCount(), 4);
        QCOMPARE(w()->GetStudentCount(false), 4);
        // With true, just the local member's group is counted: 70, 73 and the local member.
        // Student 71 is in group 3 and is left out. The call without an argument behaves like
        // false.
        QCOMPARE(w()->GetStudentCount(true), 3);

        OrvixSdk::UserInfo info;
        QVERIFY(w()->GetUserInfo(kLocalUid, &info));
        QCOMPARE(info.uid, kLocalUid);
        QCOMPARE(info.identity, uint(OrvixSdk::IDENTITY_STUDENT));
        QVERIFY(w()->GetUserInfo(71, &info));
        QCOMPARE(QString::fromStdString(info.nick_name), QStringLiteral("b"));
        // An unknown uid and a null target both give false. The second case uses a uid that
        // exists, so it is the pointer alone that is refused.
        QVERIFY(!w()->GetUserInfo(99, &info));
        QVERIFY(!w()->GetUserInfo(70, nullptr));

        std::map<int, std::string> groups;
        QVERIFY(w()->GetGroups(groups));
        // Two members share group 2 and it is listed once. The teacher's missing group does not
        // add an entry.
        QCOMPARE(groups.size(), size_t(2));
        QCOMPARE(groups.count(2), size_t(1));
        QCOMPARE(QString::fromStdString(groups.at(3)), QStringLiteral("three"));
    }

    void relevantMembers_data()
    {
        QTest::addColumn<int>("groupFlag");
        QTest::addColumn<uint>("localIdentity");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("groupId");
        QTest::addColumn<uint>("bits");
        QTest::addColumn<bool>("relevant");
        const uint student = OrvixSdk::IDENTITY_STUDENT;
        // A uid of 0 is refused before the group settings are looked at. The last row repeats this
        // with a local teacher, who otherwise sees everybody.
        QTest::newRow("uid 0 without groups") << 0 << student << 0u << student << 2u << 0u << false;
        // With the group flag at 0 the groups play no part, so a member of group 9 is relevant to
        // one of group 2.
        QTest::newRow("no groups") << 0 << student << 70u << student << 9u << 0u << true;
        QTest::newRow("teacher of any group") << 1 << student << 70u << uint(OrvixSdk::IDENTITY_TEACHER) << 9u << 0u
                                              << true;
        QTest::newRow("assistant of any group") << 1 << student << 70u << uint(OrvixSdk::IDENTITY_ASSISTANT) << 9u
                                                << 0u << true;
        QTest::newRow("same group") << 1 << student << 70u << student << 2u << 0u << true;
        QTest::newRow("other group") << 1 << student << 70u << student << 9u << 0u << false;
        // Bit 32, the big head, makes a member relevant across groups. Without it, the row above
        // is refused for the same two groups.
        QTest::newRow("other group with big head") << 1 << student << 70u << student << 9u << 32u << true;
        QTest::newRow("local teacher sees all") << 1 << uint(OrvixSdk::IDENTITY_TEACHER) << 70u << student << 9u
                                                << 0u << true;
        QTest::newRow("local assistant sees all") << 1 << uint(OrvixSdk::IDENTITY_ASSISTANT) << 70u << student << 9u
                                                  << 0u << true;
        QTest::newRow("uid 0 with groups") << 1 << uint(OrvixSdk::IDENTITY_TEACHER) << 0u << student << 2u << 0u
                                           << false;
    }

    void relevantMembers()
    {
        QFETCH(int, groupFlag);
        QFETCH(uint, localIdentity);
        QFETCH(uint, uid);
        QFETCH(uint, identity);
        QFETCH(uint, groupId);
        QFETCH(uint, bits);
        QFETCH(bool, relevant);
        // The group settings are in place before the room is entered, and the local group is 2 in
        // both the settings and the room.
        VX::UserConfig::GetInstance()->SetGroupFlag(groupFlag);
        VX::UserConfig::GetInstance()->SetGroupId(2);
        QVERIFY(enter(localIdentity, 2));
        OrvixSdk::UserInfo info;
        info.uid = uid;
        info.identity = identity;
        info.group_id = groupId;
        info.state_bits = bits;
        // Tests the overload that takes a finished record. It is filled by hand, so the member
        // need not be in the room.
        QCOMPARE(w()->IsRelevantUser(info), relevant);

        // By uid: the record is fetched from the room first.
        if (uid != 0 && bits == 0) {
            // join() is not given any state bits here, so the row that needs bit 32 is left to the
            // check above. The rows with uid 0 are left out as well.
            QCOMPARE(m_driver->join(uid, identity, QString(), groupId), 0);
            QTRY_VERIFY(w()->GetUserInfo(uid, &info));
            QCOMPARE(w()->IsRelevantUser(uid), relevant);
        }
        // A uid nobody in the room has is irrelevant in every row, also with grouping off, because
        // there is no record to judge.
        QVERIFY(!w()->IsRelevantUser(4000000099u));
    }

    // Runs last: the library must not keep calling into a deleted wrapper.
    void destroyingReleasesTheLibrary()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        // Shows that the driver does hold the library object at this point. Without this, the
        // check after the destruction could pass for the wrong reason.
        QVERIFY(OrvixDriver::zoneFrame());
        ZoneFrameWrapper::destroyInstance();
        QVERIFY(!OrvixDriver::zoneFrame());
        // A new arrival would normally be announced to the local member. If the library still held
        // the wrapper as its receiver, this call would reach freed memory.
        QCOMPARE(m_driver->join(70, OrvixSdk::IDENTITY_STUDENT), 0);
        // Only member 70 is left, so destroying the wrapper has also taken the local member out of
        // the room.
        QCOMPARE(m_driver->room().memberCount(), size_t(1));
    }
};

// The moc code is included after the class because Q_OBJECT is used in a source file here. The
// slots rely on running in their declared order.
VX_TEST_MAIN(TestZoneFrameWrapper)
#include "tst_zoneframewrapper.moc"
