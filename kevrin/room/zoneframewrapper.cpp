/*
 * Wraps the room library in one Qt object: requests go down through m_zoneFrame, and the library's
 * callbacks come back up as signals that carry owned copies of the lent data. Init creates the
 * library object and hands itself over as listener, Uninit takes it down again, and requests made
 * outside that span are refused with an error, false, zero or nothing sent. Outgoing commands are
 * serialised to JSON bytes, logged with masking and then sent, while incoming ones are passed on
 * as raw bytes. Key-value and ink syncs are gathered entry by entry and emitted as one map at
 * completion. Callbacks arrive on library threads, so the sync buffers and the ink drop counter
 * have their own mutexes and the answer sheet flag is atomic.
 */
#include "kevrin/room/zoneframewrapper.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/http/statistic.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/userconfig.h"

#include <QDebugStateSaver>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

// Writes a user as one line of key=value text. The state bits appear twice, in decimal and in
// binary padded to at least eight digits: a value of 5 gives
// state_bits=5,state_bits_bin=00000101b.
QDebug operator<<(QDebug debug, const OrvixSdk::UserInfo& info)
{
    const QString text =
        QStringLiteral("uid=%1,identity=%2,nick_name=%3,group_id=%4,group_name=%5,state_bits=%6,state_bits_bin=%7b")
            .arg(info.uid)
            .arg(info.identity)
            .arg(QString::fromStdString(info.nick_name))
            .arg(info.group_id)
            .arg(QString::fromStdString(info.group_name))
            .arg(info.state_bits)
            .arg(info.state_bits, 8, 2, QLatin1Char('0'));
    // Restores the stream's settings on return, so noquote and nospace do not leak into whatever
    // the caller prints next.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << text;
    return debug;
}

namespace VX {

namespace {

// setRotatingStage stores its record under this key and deletes the same key to switch off, so
// both paths must share the value.
constexpr uint kRotatingStageKey = 0x06000000;
// setRotatingStage also reports this number to the usage statistics as the literal text "12";
// change the two together.
constexpr int kRotatingStagePeriod = 12;
// How many ids RequestAtomicIds asks for in one go, by the role of the local user.
constexpr uint kTeacherIdBlock = 5000;
constexpr uint kMemberIdBlock = 1000;
// The bit of the room mode that drives m_answerSheetAuthorized. It lies within the low 16 bits, so
// it also fits the narrower room_mode of on_room_state_notify.
constexpr uint kRoomModeAnswerSheet = 0x400;

// Ids sent to the usage statistics. The values are written out so that adding an entry cannot
// shift the others. The first pair covers stage and microphone changes made through
// SetUserCtlValue; SetUserMicState has its own pair, 10002 and 10003.
enum UsageEvent {
    kEventStageOrMicOn = 10000,
    kEventStageOrMicOff = 10001,
    kEventMicOn = 10002,
    kEventMicOff = 10003,
    kEventAuthOn = 10004,
    kEventAuthOff = 10005,
    kEventPenOn = 10006,
    kEventPenOff = 10007,
    kEventChatSent = 10010,
    kEventChatOff = 10011,
    kEventChatOn = 10012,
    kEventRoomChatAllowed = 10013,
    kEventRoomChatProhibited = 10014,
    kEventHandup = 10015,
    kEventKick = 10016,
    kEventRotatingOn = 10017,
    kEventRotatingOff = 10018,
};

// A lent buffer becomes an owned copy of exactly `length` bytes.
QByteArray copyBytes(const unsigned char* data, int length)
{
    // The negative case matters: QByteArray takes a negative size to mean zero-terminated text and
    // would measure the buffer itself, reading past what was lent.
    if (!data || length <= 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(data), length);
}

QString copyText(const char* text)
{
    // A null pointer gives a null string; other text is read as UTF-8 up to its terminating zero.
    return text ? QString::fromUtf8(text) : QString();
}

quint32 localUid()
{
    // Without a configuration the uid is 0, the same value IsRelevantUser treats as nobody.
    UserConfig* config = UserConfig::GetInstance();
    return config ? config->GetUid() : 0;
}

// Payloads are logged with their secrets masked.
QString payloadLogText(const QByteArray& bytes)
{
    return QString::fromUtf8(redactSecrets(bytes));
}

// Chat texts never reach the log: the message text is masked, anything unreadable
// is logged by its size only.
QString chatLogText(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return QStringLiteral("<%1 bytes>").arg(bytes.size());
    QJsonObject envelope = doc.object();
    // A missing or non-object "data" becomes an empty object here, so the test below fails and the
    // envelope keeps its form.
    QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    if (data.contains(QStringLiteral("msg"))) {
        data.insert(QStringLiteral("msg"), QStringLiteral("***"));
        // QJsonObject has value semantics: data is a copy, and without putting it back the
        // envelope would still hold the real text. {"data":{"msg":"hi"},"type":1} is logged as
        // {"data":{"msg":"***"},"type":1}.
        envelope.insert(QStringLiteral("data"), data);
    }
    // The rebuilt text still passes through the general masking, so secrets outside msg are
    // treated as in any other payload.
    return payloadLogText(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

QString stateBitsText(uint bits)
{
    // Eight digits is a minimum, not a limit: 5 gives 00000101b, while 257 gives 100000001b.
    return QStringLiteral("%1b").arg(bits, 8, 2, QLatin1Char('0'));
}

} // namespace

// Handed to the library in Init as a plain function pointer, hence a free function. Levels outside
// the range from info to critical are dropped, and the rest keep their level in the application's
// log.
void sdkLogCallback(int level, const char* text)
{
    if (level < LOG_LEVEL_INFO || level > LOG_LEVEL_CRITICAL)
        return;
    writeLog(QStringLiteral("ORVIXSDK: ") + copyText(text), QStringLiteral("sdkLogCallback"),
             QStringLiteral(__FILE__), QString::number(__LINE__), level);
}

// Filled by the first getInstance and null again after destroyInstance, so a later getInstance
// builds a fresh object that needs its own Init.
ZoneFrameWrapper* ZoneFrameWrapper::s_instance = nullptr;

ZoneFrameWrapper::ZoneFrameWrapper() : QObject(nullptr) {}

ZoneFrameWrapper::~ZoneFrameWrapper()
{
    // The library must not call into a dead object.
    if (m_initialised)
        Uninit();
}

ZoneFrameWrapper* ZoneFrameWrapper::getInstance()
{
    if (!s_instance)
        s_instance = new ZoneFrameWrapper();
    return s_instance;
}

void ZoneFrameWrapper::destroyInstance()
{
    // Deleting runs the destructor, which shuts the library down first if it is still initialised.
    // Deleting null does nothing, so a second call is harmless.
    delete s_instance;
    s_instance = nullptr;
}

bool ZoneFrameWrapper::Init()
{
    // False here means "already running", not "failed": the live library object is left alone.
    if (m_initialised)
        return false;

    bool ok = false;
    m_zoneFrame = OrvixSdk::create_zone_frame();
    if (m_zoneFrame) {
        const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        m_zoneFrame->SetDataDir(dataDir.toLocal8Bit().toStdString());
        // Done before the library receives this object as its listener, so no entry from an
        // earlier session can mix with what the new one delivers.
        clearSyncBuffers();
        if (m_zoneFrame->Init(this, &sdkLogCallback, this, 1) == OrvixSdk::RESULT_OK) {
            ok = true;
        } else {
            // Takes back the half-made library object, so that m_zoneFrame is non-null after this
            // method only when it succeeded and a later Init can start again from nothing.
            OrvixSdk::destroy_zone_frame();
            m_zoneFrame = nullptr;
        }
    }

    // Signals raised on library threads reach objects in other threads through queued connections,
    // which store the arguments and look their types up by name. An unregistered type would make
    // Qt drop such a delivery with a warning. Registering again on a later Init changes nothing.
    qRegisterMetaType<QMultiMap<qint32, QByteArray>>("QMultiMap<qint32, QByteArray>");
    qRegisterMetaType<QVector<uint>>("QVector<uint>");
    qRegisterMetaType<OrvixSdk::VideoFrame>("VideoFrame");
    qRegisterMetaType<OrvixSdk::UserInfo>("UserInfo");
    qRegisterMetaType<QMap<uint, QByteArray>>("QMap<unsigned, QByteArray>");

    m_initialised = ok;
    return ok;
}

void ZoneFrameWrapper::Uninit()
{
    if (!m_initialised)
        return;
    // The library stops first, then its object goes, and only then is the pointer cleared. The
    // buffers come last, so entries delivered during the shutdown are thrown away too.
    m_zoneFrame->Uninit();
    OrvixSdk::destroy_zone_frame();
    m_zoneFrame = nullptr;
    m_initialised = false;
    clearSyncBuffers();
}

bool ZoneFrameWrapper::hasZoneFrame(const char* operation) const
{
    // The guard for calls that need the library; operation serves the log line only. Helpers such
    // as userControl do not repeat the test, so their callers must have passed it.
    if (m_zoneFrame)
        return true;
    VXLOG_WARNING("ZoneFrameWrapper: room library not initialised", operation);
    return false;
}

OrvixSdk::UserInfo localUserInfo()
{
    OrvixSdk::UserInfo info;
    // Going through getInstance creates the wrapper when there is none yet; with no library object
    // behind it the result is a default record.
    OrvixSdk::IZoneFrame* frame = ZoneFrameWrapper::getInstance()->getZoneFrame();
    if (!frame || frame->GetLocalUserInfo(&info) != OrvixSdk::RESULT_OK)
        return OrvixSdk::UserInfo();
    return info;
}

bool ZoneFrameWrapper::readLocalUser(OrvixSdk::UserInfo* info) const
{
    // Like the guard, but silent, so callers that may run without the library do not fill the log.
    // The contents of info count only when this returns true.
    return m_zoneFrame && m_zoneFrame->GetLocalUserInfo(info) == OrvixSdk::RESULT_OK;
}

void ZoneFrameWrapper::clearSyncBuffers()
{
    // Takes m_syncMutex itself. That mutex is not recursive, so a caller must not already hold it.
    std::lock_guard<std::mutex> lock(m_syncMutex);
    m_kvSyncBuffer.clear();
    m_graphSyncBuffer.clear();
}

int ZoneFrameWrapper::EnterRoom(const OrvixSdk::RoomParam& param)
{
    if (!hasZoneFrame("EnterRoom"))
        return kErrNotInitialised;
    const uint uid = param.uid;
    const uint room_id = param.room_id;
    VXLOG_INFO("", uid, room_id);
    // Must come before the library call: once entering starts, sync entries of the new room may
    // arrive, and clearing afterwards could throw them away.
    clearSyncBuffers();
    return m_zoneFrame->EnterRoom(param);
}

int ZoneFrameWrapper::LeaveRoom()
{
    if (!hasZoneFrame("LeaveRoom"))
        return kErrNotInitialised;
    const int ret = m_zoneFrame->LeaveRoom();
    // Here the clearing follows the library call, so entries that came in while leaving go as
    // well. It happens whatever ret says.
    clearSyncBuffers();
    return ret;
}

// ---------------------------------------------------------------------------
// Questions

bool ZoneFrameWrapper::IsLocalTeacher()
{
    if (!hasZoneFrame("IsLocalTeacher"))
        return false;
    OrvixSdk::UserInfo info;
    // The role is read from the library on each call, not cached. False also covers a user that
    // could not be read, so it does not prove that the user has some other role; the same holds
    // for the questions below.
    return readLocalUser(&info) && info.identity == OrvixSdk::IDENTITY_TEACHER;
}

bool ZoneFrameWrapper::IsLocalAssistant()
{
    if (!hasZoneFrame("IsLocalAssistant"))
        return false;
    OrvixSdk::UserInfo info;
    return readLocalUser(&info) && info.identity == OrvixSdk::IDENTITY_ASSISTANT;
}

bool ZoneFrameWrapper::IsLocalStudent()
{
    if (!hasZoneFrame("IsLocalStudent"))
        return false;
    OrvixSdk::UserInfo info;
    return readLocalUser(&info) && info.identity == OrvixSdk::IDENTITY_STUDENT;
}

bool ZoneFrameWrapper::IsLocalAuthorized()
{
    if (!hasZoneFrame("IsLocalAuthorized"))
        return false;
    OrvixSdk::UserInfo info;
    return readLocalUser(&info) && (info.state_bits & OrvixSdk::USER_STATE_AUTH);
}

bool ZoneFrameWrapper::IsLocalPenEnabled()
{
    if (!hasZoneFrame("IsLocalPenEnabled"))
        return false;
    OrvixSdk::UserInfo info;
    return readLocalUser(&info) && (info.state_bits & OrvixSdk::USER_STATE_PEN);
}

bool ZoneFrameWrapper::GetUserInfo(uint uid, OrvixSdk::UserInfo* info)
{
    if (!hasZoneFrame("GetUserInfo") || !info)
        return false;
    // The local user is tried first, then the library's map of users. The caller's record is
    // written only on success and keeps its old contents when false is returned.
    OrvixSdk::UserInfo local;
    if (readLocalUser(&local) && local.uid == uid) {
        *info = local;
        return true;
    }
    std::map<uint32_t, OrvixSdk::UserInfo> users;
    if (m_zoneFrame->GetUserMap(&users) != OrvixSdk::RESULT_OK)
        return false;
    const auto it = users.find(uid);
    if (it == users.end())
        return false;
    *info = it->second;
    return true;
}

int ZoneFrameWrapper::GetStudentCount()
{
    if (!hasZoneFrame("GetStudentCount"))
        return 0;
    int count = 0;
    // The local user is added separately, which relies on the library's map leaving that user out;
    // otherwise a local student would count twice. A local student and three students in the map
    // give 4. If the map cannot be read, the local part still counts.
    OrvixSdk::UserInfo local;
    if (readLocalUser(&local) && local.identity == OrvixSdk::IDENTITY_STUDENT)
        ++count;
    std::map<uint32_t, OrvixSdk::UserInfo> users;
    if (m_zoneFrame->GetUserMap(&users) == OrvixSdk::RESULT_OK) {
        for (const auto& entry : users)
            count += entry.second.identity == OrvixSdk::IDENTITY_STUDENT ? 1 : 0;
    }
    return count;
}

int ZoneFrameWrapper::GetStudentCount(bool sameGroupOnly)
{
    if (!sameGroupOnly)
        return GetStudentCount();
    if (!hasZoneFrame("GetStudentCount"))
        return 0;
    int count = 0;
    OrvixSdk::UserInfo local;
    const bool localKnown = readLocalUser(&local);
    // The local user needs no group test, being in their own group. For a local student in group 2
    // and students of groups 2, 2 and 3 in the map, the result is 3.
    if (localKnown && local.identity == OrvixSdk::IDENTITY_STUDENT)
        ++count;
    std::map<uint32_t, OrvixSdk::UserInfo> users;
    if (m_zoneFrame->GetUserMap(&users) == OrvixSdk::RESULT_OK) {
        for (const auto& entry : users) {
            if (entry.second.identity == OrvixSdk::IDENTITY_STUDENT && entry.second.group_id == local.group_id)
                ++count;
        }
    }
    return count;
}

bool ZoneFrameWrapper::IsRelevantUser(const OrvixSdk::UserInfo& info)
{
    // The tests run from broad to narrow and the first that applies decides; uid 0 means nobody
    // and comes first, so no later rule can let it through.
    if (info.uid == 0)
        return false;
    const UserConfig* config = UserConfig::GetInstance();
    // Without group teaching, or without a configuration to tell, every real user is relevant.
    if (!config || config->GetGroupFlag() == 0)
        return true;
    if (info.identity == OrvixSdk::IDENTITY_TEACHER || info.identity == OrvixSdk::IDENTITY_ASSISTANT)
        return true;
    // A local teacher or assistant sees all groups, so the group comparison below is reached only
    // by other local users.
    if (IsLocalTeacher())
        return true;
    OrvixSdk::UserInfo local;
    if (readLocalUser(&local) && local.identity == OrvixSdk::IDENTITY_ASSISTANT)
        return true;
    // An enlarged user is shown across groups. With a local student in group 3, a student of group
    // 4 is relevant while this bit is set and not otherwise.
    if (info.state_bits & OrvixSdk::USER_STATE_BIG_HEAD)
        return true;
    return static_cast<int>(info.group_id) == config->GetGroupId();
}

bool ZoneFrameWrapper::IsRelevantUser(uint uid)
{
    OrvixSdk::UserInfo info;
    // An unknown user is turned into uid 0, which the other overload rejects. GetUserInfo leaves
    // the record untouched on failure, so the value is set explicitly.
    if (!GetUserInfo(uid, &info))
        info.uid = 0;
    return IsRelevantUser(info);
}

bool ZoneFrameWrapper::GetGroups(std::map<int, std::string>& groups)
{
    if (!hasZoneFrame("GetGroups"))
        return false;
    m_zoneFrame->GetGroups(&groups);
    return true;
}

QString ZoneFrameWrapper::GetErrorText(uint code)
{
    // The lookup table is filled on the first call and kept, so the texts are those Locale gave at
    // that moment. C++ runs this initialisation once even if several threads arrive together.
    static const QHash<uint, QString> texts = [] {
        static const struct {
            uint code;
            const char* key;
        } entries[] = {
            {100, "IDS_CONNECT_TIMEOUT"},     {101, "IDS_CONNECT_INVALID"},
            {102, "IDS_CONNECT_NET_ERROR"},   {103, "IDS_CONNECT_VERSION_TOO_LOW"},
            {104, "IDS_CONNECT_VERSION_TOO_HIGH"}, {105, "IDS_USER_INACTIVE"},
            {106, "IDS_WRONG_CONNECT"},       {107, "IDS_ROOM_NOT_EXIST"},
            {109, "IDS_ROOM_STATE_ERROR"},    {110, "IDS_REPEAT_CONNECT"},
            {111, "IDS_UP_MIC_LIMITED"},      {112, "IDS_UP_MIC_LOCKED"},
            {113, "IDS_UP_MIC_FULL"},         {114, "IDS_REPEAT_UP_MIC"},
            {115, "IDS_OPEN_MIC_LIMITED"},    {116, "IDS_OPEN_MIC_LOCKED"},
            {117, "IDS_NO_AUTHOR_OPEN_MIC"},  {118, "IDS_REPEAT_OPEN_MIC"},
            {120, "IDS_OPEN_MIC_STATE_ERROR"}, {121, "IDS_TEXT_CHAT_LIMITED"},
            {122, "IDS_TEXT_CHAT_LOCKED"},    {126, "IDS_OPEN_MIC_FULL"},
            {900, "IDS_REQUEST_DENIED"},      {901, "IDS_INVALID_PARAM"},
            {902, "IDS_FORBIDDEN_REQUEST"},   {1000, "IDS_UNKOWN_ERROR"},
        };
        QHash<uint, QString> table;
        for (const auto& entry : entries)
            table.insert(entry.code, Locale::GetInstance()->GetStringFromID(QString::fromLatin1(entry.key)));
        return table;
    }();
    const auto it = texts.constFind(code);
    if (it != texts.constEnd())
        return it.value();
    // A code with no entry, such as 108 or 119, gets the same text as code 1000.
    return Locale::GetInstance()->GetStringFromID(QStringLiteral("IDS_UNKOWN_ERROR"));
}

// ---------------------------------------------------------------------------
// Controls

int ZoneFrameWrapper::userControl(int op, uint uid, uint mask)
{
    // Dereferences the library object without a test, so call it only after hasZoneFrame. The
    // callers pass a set or clear operation, a mask of the bits to change, and uid 0 when the
    // change concerns the whole room.
    return m_zoneFrame->UserControl(op, uid, mask);
}

void ZoneFrameWrapper::postUsageEvent(int eventId, uint uid, const QString& param1)
{
    // In the control reports uid is the user acted upon and param1 the uid of the local user who
    // acted.
    Statistic::EventData data;
    data.id = eventId;
    data.uid = uid;
    data.param1 = param1;
    Statistic::instance()->PostEvent(data);
}

// Applies several state flags to one user. Kick and pen each go as a command of their own, since
// they follow special rules, and the remaining flags are merged into one mask. With pen,
// microphone and chat switched on, two commands are sent: one for the pen and one for microphone
// and chat together. The returned code is that of the merged command.
int ZoneFrameWrapper::SetUserCtlValue(uint uid, const QList<OrvixSdk::UserStateFlag>& flags, bool on)
{
    VXLOG_INFO(QStringLiteral("uid=%1,flags=%2,on=%3").arg(uid).arg(listToString(flags)).arg(logValueToString(on)));
    if (!hasZoneFrame("SetUserCtlValue"))
        return kErrNotInitialised;

    const QString self = QString::number(localUid());
    // A working copy: flags handled on their own are taken out, so the merged mask cannot send
    // them a second time.
    QList<OrvixSdk::UserStateFlag> tempFlags = flags;

    if (tempFlags.contains(OrvixSdk::USER_STATE_KICK)) {
        tempFlags.removeAll(OrvixSdk::USER_STATE_KICK);
        // Nobody is let back in through this call: "off" sends nothing.
        if (on) {
            userControl(OrvixSdk::USER_CONTROL_SET_STATE, uid, OrvixSdk::USER_STATE_KICK);
            postUsageEvent(kEventKick, uid, self);
        }
    }

    if (tempFlags.contains(OrvixSdk::USER_STATE_PEN)) {
        tempFlags.removeAll(OrvixSdk::USER_STATE_PEN);
        // While the answer sheet governs the pens, a single change is replaced by the error
        // signal. The other flags in the list are still carried out.
        if (m_answerSheetAuthorized.load()) {
            emit signal_answer_sheet_authorization_error();
        } else {
            userControl(on ? OrvixSdk::USER_CONTROL_SET_STATE : OrvixSdk::USER_CONTROL_CLEAR_STATE, uid,
                        OrvixSdk::USER_STATE_PEN);
            postUsageEvent(on ? kEventPenOn : kEventPenOff, uid, self);
        }
    }

    // Reached when the list was empty or held only kick and pen. The 0 then says that nothing was
    // left to send, not how those two commands fared.
    if (tempFlags.isEmpty())
        return 0;

    VXLOG_INFO(QStringLiteral("uid=%1,tempFlags=%2,on=%3").arg(uid).arg(listToString(tempFlags)).arg(logValueToString(on)));
    uint data = 0;
    QList<int> events;
    for (const OrvixSdk::UserStateFlag f : tempFlags) {
        // Bits are merged by OR, so a repeated flag does not alter the mask, though it does add
        // another event below.
        data |= f;
        VXLOG_INFO("", data, f);
        switch (f) {
        case OrvixSdk::USER_STATE_MIC:
        case OrvixSdk::USER_STATE_STAGE:
            // Microphone and stage share one event id, so a list with both, switched on, yields
            // 10000 twice.
            events << (on ? kEventStageOrMicOn : kEventStageOrMicOff);
            break;
        case OrvixSdk::USER_STATE_CHAT:
            events << (on ? kEventChatOn : kEventChatOff);
            break;
        case OrvixSdk::USER_STATE_AUTH:
            events << (on ? kEventAuthOn : kEventAuthOff);
            break;
        // Flags without an event, such as the enlarged head, are still part of the mask.
        default:
            break;
        }
    }

    const int ret = userControl(on ? OrvixSdk::USER_CONTROL_SET_STATE : OrvixSdk::USER_CONTROL_CLEAR_STATE, uid, data);

    // Events wait until the command has been issued, and they are posted whatever ret holds.
    for (const int id : events) {
        Statistic::EventData obj;
        obj.id = id;
        obj.uid = uid;
        obj.param1 = self;
        VXLOG_INFO("", obj.id, obj.uid, obj.param1);
        Statistic::instance()->PostEvent(obj);
    }

    VXLOG_INFO("", ret);
    return ret;
}

void ZoneFrameWrapper::SetUserMicState(uint uid, bool on)
{
    if (!hasZoneFrame("SetUserMicState"))
        return;
    userControl(on ? OrvixSdk::USER_CONTROL_SET_STATE : OrvixSdk::USER_CONTROL_CLEAR_STATE, uid,
                OrvixSdk::USER_STATE_MIC);
    // Reported under the microphone's own ids, not the shared stage and microphone pair that
    // SetUserCtlValue posts.
    postUsageEvent(on ? kEventMicOn : kEventMicOff, uid, QString::number(localUid()));
}

void ZoneFrameWrapper::SetUserAuthorized(uint uid, bool on)
{
    if (!hasZoneFrame("SetUserAuthorized"))
        return;
    // While the answer sheet is in force a change for one user is not sent: listeners get the
    // error signal, and no usage event is posted because nothing changed.
    if (m_answerSheetAuthorized.load()) {
        emit signal_answer_sheet_authorization_error();
        return;
    }
    userControl(on ? OrvixSdk::USER_CONTROL_SET_STATE : OrvixSdk::USER_CONTROL_CLEAR_STATE, uid,
                OrvixSdk::USER_STATE_AUTH);
    postUsageEvent(on ? kEventAuthOn : kEventAuthOff, uid, QString::number(localUid()));
}

void ZoneFrameWrapper::SetUserPenState(uint uid, bool on)
{
    if (!hasZoneFrame("SetUserPenState"))
        return;
    if (m_answerSheetAuthorized.load()) {
        emit signal_answer_sheet_authorization_error();
        return;
    }
    userControl(on ? OrvixSdk::USER_CONTROL_SET_STATE : OrvixSdk::USER_CONTROL_CLEAR_STATE, uid,
                OrvixSdk::USER_STATE_PEN);
    postUsageEvent(on ? kEventPenOn : kEventPenOff, uid, QString::number(localUid()));
}

void ZoneFrameWrapper::SetUserChatState(uint uid, bool on)
{
    if (!hasZoneFrame("SetUserChatState"))
        return;
    userControl(on ? OrvixSdk::USER_CONTROL_SET_STATE : OrvixSdk::USER_CONTROL_CLEAR_STATE, uid,
                OrvixSdk::USER_STATE_CHAT);
    postUsageEvent(on ? kEventChatOn : kEventChatOff, uid, QString::number(localUid()));
}

int ZoneFrameWrapper::SetUserHeadState(uint uid, bool is_big)
{
    VXLOG_INFO("SetUserHeadState,uid:", uid, is_big);
    if (!hasZoneFrame("SetUserHeadState"))
        return kErrNotInitialised;
    return userControl(is_big ? OrvixSdk::USER_CONTROL_SET_STATE : OrvixSdk::USER_CONTROL_CLEAR_STATE, uid,
                       OrvixSdk::USER_STATE_BIG_HEAD);
}

void ZoneFrameWrapper::KickUser(uint uid)
{
    if (!hasZoneFrame("KickUser"))
        return;
    userControl(OrvixSdk::USER_CONTROL_SET_STATE, uid, OrvixSdk::USER_STATE_KICK);
    postUsageEvent(kEventKick, uid, QString::number(localUid()));
}

int ZoneFrameWrapper::SetAnswerSheetAuthorized(bool on)
{
    if (!hasZoneFrame("SetAnswerSheetAuthorized"))
        return kErrNotInitialised;
    // Room-wide flags are sent with uid 0. On success the local flag changes at once, without
    // waiting for on_room_state_notify, which later sets it from the room's own mode.
    const int ret = userControl(on ? OrvixSdk::USER_CONTROL_SET_ROOM : OrvixSdk::USER_CONTROL_CLEAR_ROOM, 0,
                                OrvixSdk::ROOM_FLAG_ANSWER_SHEET);
    // A refused change leaves the room as it was, so the flag stays as it was too.
    if (ret == OrvixSdk::RESULT_OK)
        m_answerSheetAuthorized.store(on);
    else
        VXLOG_WARNING("ZoneFrameWrapper::SetAnswerSheetAuthorized refused", on, ret);
    return ret;
}

void ZoneFrameWrapper::SetRoomChatProhibited(bool prohibited)
{
    if (!hasZoneFrame("SetRoomChatProhibited"))
        return;
    // The operations are the reverse of the other setters: the room flag means "chat allowed", so
    // prohibiting chat clears it.
    userControl(prohibited ? OrvixSdk::USER_CONTROL_CLEAR_ROOM : OrvixSdk::USER_CONTROL_SET_ROOM, 0,
                OrvixSdk::ROOM_FLAG_CHAT_ALLOWED);
    postUsageEvent(prohibited ? kEventRoomChatProhibited : kEventRoomChatAllowed, localUid(), QString());
}

void ZoneFrameWrapper::SetRoomAllMicOpen(bool open)
{
    if (!hasZoneFrame("SetRoomAllMicOpen"))
        return;
    userControl(open ? OrvixSdk::USER_CONTROL_SET_ROOM : OrvixSdk::USER_CONTROL_CLEAR_ROOM, 0,
                OrvixSdk::ROOM_FLAG_ALL_MIC_OPEN);
}

// ---------------------------------------------------------------------------
// Sync commands

int ZoneFrameWrapper::SendCtrlMsg(uint dst_uid, ushort priv, const BaseCmd* cmd)
{
    if (!hasZoneFrame("SendCtrlMsg"))
        return kErrNotInitialised;
    if (!cmd)
        return OrvixSdk::RESULT_INVALID_PARAM;
    const QByteArray bytes = serializeSyncCmd(*cmd);
    const QString json_data = payloadLogText(bytes);
    VXLOG_INFO("", dst_uid, priv, json_data);
    // Tested after logging, so an attempt with an unsendable record still leaves a line in the
    // log.
    if (bytes.isEmpty())
        return OrvixSdk::RESULT_INVALID_PARAM;
    return m_zoneFrame->SendCtrlMsg(dst_uid, priv, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                    static_cast<unsigned int>(bytes.size()));
}

int ZoneFrameWrapper::SendChatMsg(uint dst_uid, ushort priv, const ChatEvent* cmd, uint sender_gid)
{
    if (!hasZoneFrame("SendChatMsg"))
        return kErrNotInitialised;
    if (!cmd)
        return OrvixSdk::RESULT_INVALID_PARAM;
    const QByteArray bytes = serializeSyncCmd(*cmd);
    const QString json_data = chatLogText(bytes);
    VXLOG_INFO("", dst_uid, priv, json_data, sender_gid);
    // Starts as the error for a record that cannot be serialised. There is no early return,
    // because the usage report below is posted in that case too.
    int ret = OrvixSdk::RESULT_INVALID_PARAM;
    if (!bytes.isEmpty()) {
        ret = m_zoneFrame->SendChatMsg(dst_uid, priv, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                       static_cast<unsigned int>(bytes.size()), sender_gid);
    }
    // The report counts chat use; the text itself stays private.
    postUsageEvent(kEventChatSent, localUid(), QString());
    return ret;
}

void ZoneFrameWrapper::GivePraise(uint uid)
{
    VXLOG_INFO("", uid);
    if (!hasZoneFrame("GivePraise"))
        return;
    PraiseCmd cmd;
    cmd.uid = uid;
    SendCtrlMsg(0, 0, &cmd);
    // The same signal OnUserPraised emits, raised directly so that listeners in this client learn
    // of the praise they sent; it does not depend on the result of sending.
    emit signal_on_user_praised(uid);
}

bool ZoneFrameWrapper::SendHandup()
{
    if (!hasZoneFrame("SendHandup"))
        return false;
    OrvixSdk::UserInfo local;
    // The command must carry the local uid, so without a readable local user nothing is sent or
    // signalled. True means the hand was announced here, not that the room accepted the command.
    if (!readLocalUser(&local))
        return false;
    HandupCmd cmd;
    cmd.uid = local.uid;
    SendCtrlMsg(0, 0, &cmd);
    emit signal_on_user_handup(local.uid);
    return true;
}

int ZoneFrameWrapper::SendReportEcho(uint uid)
{
    if (!hasZoneFrame("SendReportEcho"))
        return kErrNotInitialised;
    ReportEchoCmd cmd;
    cmd.uid = uid;
    // The uid appears twice: as the addressee and inside the command.
    return SendCtrlMsg(uid, 1, &cmd);
}

int ZoneFrameWrapper::sendPreOpenCameraMsg(uint uid)
{
    VXLOG_INFO("", uid);
    if (!hasZoneFrame("sendPreOpenCameraMsg"))
        return kErrNotInitialised;
    // No field needs filling in: the user concerned is known from the address alone.
    PreOpenCameraCmd cmd;
    return SendCtrlMsg(uid, 1, &cmd);
}

void ZoneFrameWrapper::OnUserHandup(uint uid)
{
    emit signal_on_user_handup(uid);
    // Only a teacher's client reports the event, so one raised hand is not counted again by the
    // other members' clients that hear of it.
    if (IsLocalTeacher())
        postUsageEvent(kEventHandup, uid, QString());
}

void ZoneFrameWrapper::OnUserPraised(uint uid)
{
    VXLOG_INFO("", uid);
    emit signal_on_user_praised(uid);
}

void ZoneFrameWrapper::PreOpenCamera()
{
    if (!hasZoneFrame("PreOpenCamera"))
        return;
    m_zoneFrame->PreOpenCamera();
}

void ZoneFrameWrapper::RequestAtomicIds()
{
    if (!hasZoneFrame("RequestAtomicIds"))
        return;
    // If the local user cannot be read, IsLocalTeacher is false and the smaller block of 1000 is
    // requested.
    m_zoneFrame->RequestAtomicIds(OrvixSdk::ATOMIC_ID_OBJECT_BLOCK,
                                  IsLocalTeacher() ? kTeacherIdBlock : kMemberIdBlock);
}

void ZoneFrameWrapper::RequestAtomicIds(unsigned char type, unsigned int count)
{
    if (!hasZoneFrame("RequestAtomicIds"))
        return;
    m_zoneFrame->RequestAtomicIds(type, count);
}

int ZoneFrameWrapper::KVSet(uint key, const BaseCmd* cmd)
{
    if (!hasZoneFrame("KVSet"))
        return kErrNotInitialised;
    if (!cmd)
        return OrvixSdk::RESULT_INVALID_PARAM;
    const QByteArray bytes = serializeSyncCmd(*cmd);
    const QString json_data = payloadLogText(bytes);
    VXLOG_INFO("", key, json_data);
    // An unsendable record and a refusal by the library end in the same place, so both are logged
    // as critical and returned to the caller.
    int ret = OrvixSdk::RESULT_INVALID_PARAM;
    if (!bytes.isEmpty()) {
        ret = m_zoneFrame->KVSet(key, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                 static_cast<unsigned int>(bytes.size()));
    }
    if (ret != OrvixSdk::RESULT_OK)
        VXLOG_CRITICAL("ZoneFrameWrapper::KVSet failed", key, ret);
    return ret;
}

int ZoneFrameWrapper::KVDelete(uint key)
{
    VXLOG_INFO("", key);
    if (!hasZoneFrame("KVDelete"))
        return kErrNotInitialised;
    return m_zoneFrame->KVDelete(key);
}

void ZoneFrameWrapper::setRotatingStage(bool on)
{
    VXLOG_INFO("", on);
    if (!hasZoneFrame("setRotatingStage"))
        return;
    if (on) {
        RotateStageData data;
        data.is_on = true;
        data.time = kRotatingStagePeriod;
        KVSet(kRotatingStageKey, &data);
    } else {
        // Off is expressed by the absence of the key, not by a stored record with is_on false.
        KVDelete(kRotatingStageKey);
    }
    postUsageEvent(on ? kEventRotatingOn : kEventRotatingOff, localUid(), QStringLiteral("12"));
}

// ---------------------------------------------------------------------------
// Room events (library threads): copy, then emit.

void ZoneFrameWrapper::on_connect_notify(unsigned int result, unsigned char identity, unsigned int state_bits,
                                         unsigned int room_mode, unsigned char room_state)
{
    VXLOG_INFO(QStringLiteral("result=%1,identity=%2,state_bits=%3,state_bits_2=%4,room_mode=%5,room_state=%6")
                   .arg(result)
                   .arg(uint(identity))
                   .arg(state_bits)
                   .arg(stateBitsText(state_bits))
                   .arg(room_mode)
                   .arg(uint(room_state)));
    // A new connection starts every sync afresh.
    clearSyncBuffers();
    // Listeners hear of every result, but what follows belongs to a successful connection, code 0.
    // They then get the local user before the room state, so the state can be applied to a known
    // user.
    emit signal_on_connect_notify(result);
    if (result != 0)
        return;
    OrvixSdk::UserInfo local;
    if (readLocalUser(&local))
        emit signal_on_local_user_add(local);
    const uint roomId = m_zoneFrame ? static_cast<uint>(m_zoneFrame->GetRoomId()) : 0;
    emit signal_on_room_state_init_notify(roomId, static_cast<ushort>(room_mode), static_cast<ushort>(room_state));
    // Takes the flag from the room, so a client that joins while the answer sheet is in force also
    // holds back single pen changes. A mode of 0x401 leaves 0x400 after the mask and sets it;
    // 0x001 clears it.
    m_answerSheetAuthorized.store((room_mode & kRoomModeAnswerSheet) != 0);
}

void ZoneFrameWrapper::on_disconnect_notify()
{
    // A sync cut off halfway is discarded, so its entries cannot be mistaken for part of the next
    // one.
    clearSyncBuffers();
    emit signal_on_disconnect_notify();
}

void ZoneFrameWrapper::on_reconnect_notify(uint64_t notify_code)
{
    // The signal uses Qt's own 64-bit type, which queued connections know without registration; no
    // bits are lost.
    emit signal_on_reconnect_notify(static_cast<qulonglong>(notify_code));
}

void ZoneFrameWrapper::on_add_user(const OrvixSdk::UserInfo& user_info)
{
    VXLOG_INFO("", user_info);
    emit signal_on_remote_user_add(user_info);
}

void ZoneFrameWrapper::on_del_user(const OrvixSdk::UserInfo& user_info)
{
    emit signal_on_del_user(user_info);
}

void ZoneFrameWrapper::on_open_local_mic_notify()
{
    emit signal_on_open_local_mic_notify();
}

void ZoneFrameWrapper::on_close_local_mic_notify()
{
    emit signal_on_close_local_mic_notify();
}

void ZoneFrameWrapper::on_open_remote_mic_notify(unsigned int uid)
{
    emit signal_on_open_remote_mic_notify(uid);
}

void ZoneFrameWrapper::on_close_remote_mic_notify(unsigned int uid)
{
    emit signal_on_close_remote_mic_notify(uid);
}

void ZoneFrameWrapper::on_mic_queue_notify(const unsigned int* ids, int count)
{
    // The id array is only lent, so it is copied element by element. Null or a count of zero or
    // less gives an empty vector, and the signal is still emitted so that listeners learn the
    // queue is empty.
    QVector<uint> ids_vec;
    if (ids && count > 0) {
        ids_vec.reserve(count);
        for (int i = 0; i < count; ++i)
            ids_vec.append(ids[i]);
    }
    emit signal_on_mic_queue_notify(ids_vec);
}

void ZoneFrameWrapper::on_ctrl_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                                       const unsigned char* txt, unsigned short txt_len)
{
    const QByteArray bytes = copyBytes(txt, txt_len);
    const QString data_byte_array = payloadLogText(bytes);
    VXLOG_INFO(QStringLiteral("sender_id=%1,reciver_id=%2,pri=%3,data_byte_array=%4,txt_len=%5")
                   .arg(sender_id)
                   .arg(reciver_id)
                   .arg(uint(pri))
                   .arg(data_byte_array)
                   .arg(uint(txt_len)));
    // The bytes go out unparsed; decoding and rejecting malformed commands is left to the
    // receivers.
    emit signal_on_ctrl_message(sender_id, reciver_id, pri, bytes);
}

void ZoneFrameWrapper::on_chat_message(unsigned int sender_id, unsigned int reciver_id, unsigned char pri,
                                       const unsigned char* data, unsigned short length, unsigned int sender_gid)
{
    const QByteArray bytes = copyBytes(data, length);
    // Uses the chat variant of the log text, so the message itself is masked or, if unreadable,
    // reduced to its size. The signal carries the full bytes.
    const QString data_byte_array = chatLogText(bytes);
    VXLOG_INFO(QStringLiteral("sender_id=%1,reciver_id=%2,pri=%3,data_byte_array=%4,sender_gid=%5")
                   .arg(sender_id)
                   .arg(reciver_id)
                   .arg(uint(pri))
                   .arg(data_byte_array)
                   .arg(sender_gid));
    emit signal_on_chat_message(sender_id, reciver_id, pri, bytes, sender_gid);
}

void ZoneFrameWrapper::on_blob_data(unsigned int sender_id, unsigned int receiver_id, unsigned short token,
                                    unsigned char* data, int length)
{
    const QByteArray bytes = copyBytes(data, length);
    const QString data_byte_array = payloadLogText(bytes);
    VXLOG_INFO(QStringLiteral("sender_id=%1,receiver_id=%2,token=%3,data_byte_array=%4")
                   .arg(sender_id)
                   .arg(receiver_id)
                   .arg(uint(token))
                   .arg(data_byte_array));
    emit signal_on_blob_data(sender_id, receiver_id, token, bytes);
}

void ZoneFrameWrapper::on_blob_data_progress(int type, unsigned int id, unsigned short token, int progress,
                                             int estimate_len)
{
    emit signal_on_blob_data_progress(type, id, token, progress, estimate_len);
}

void ZoneFrameWrapper::on_room_state_notify(unsigned int room_id, unsigned short room_mode, unsigned short room_state)
{
    // Set before the signal, so a slot that runs directly and changes a pen already meets the new
    // rule.
    m_answerSheetAuthorized.store((room_mode & kRoomModeAnswerSheet) != 0);
    VXLOG_INFO(QStringLiteral("room_id=%1,room_mode=%2,room_state=%3").arg(room_id).arg(uint(room_mode)).arg(uint(room_state)));
    emit signal_on_room_state_change_notify(room_id, room_mode, room_state);
}

void ZoneFrameWrapper::on_ignored_notify(unsigned int, unsigned int) {}

void ZoneFrameWrapper::on_user_mic_state_change(unsigned int uid, bool set)
{
    emit signal_on_user_mic_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_stage_state_change(unsigned int uid, bool set)
{
    emit signal_on_user_stage_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_chat_state_change(unsigned int uid, bool set)
{
    emit signal_on_user_chat_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_kick_state_change(unsigned int uid, bool set)
{
    emit signal_on_user_kick_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_auth_state_change(unsigned int uid, bool set)
{
    emit signal_on_user_auth_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_head_state_change(unsigned int uid, bool set)
{
    emit signal_on_user_head_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_pen_state_change(unsigned int uid, bool set)
{
    emit signal_on_user_pen_state_change(uid, set);
}

void ZoneFrameWrapper::on_user_group_state_changed(unsigned int uid, bool set)
{
    emit signal_on_user_group_state_changed(uid, set);
}

void ZoneFrameWrapper::on_kickout_notify(unsigned int uid)
{
    emit signal_on_kickout_notify(uid);
}

void ZoneFrameWrapper::on_error(unsigned int code)
{
    VXLOG_INFO("", code);
    emit signal_on_error(code);
}

void ZoneFrameWrapper::on_lock_notify()
{
    emit signal_on_lock_notify();
}

// Checks the head of an ink record before anyone decodes it: byte 0 is the kind, byte 1 the
// version, and each kind has a minimum length. Longer records pass; unknown kinds fail.
bool ZoneFrameWrapper::isValidInkRecord(const unsigned char* data, int length)
{
    constexpr int kHeadLength = 4;
    constexpr unsigned char kPointer = 1;
    constexpr unsigned char kSegment = 11;
    constexpr unsigned char kErase = 12;
    // Must come first, since the bytes read below exist only when the head is complete.
    if (!data || length < kHeadLength)
        return false;
    // Read as a signed number, so bytes 128 to 255 turn negative and are refused together with 0,
    // leaving versions 1 to 127.
    const qint8 version = static_cast<qint8>(data[1]);
    if (version <= 0)
        return false;
    switch (data[0]) {
    case kPointer:
        return length >= 14;
    case kSegment:
        // Later versions of this kind need two more bytes: 28 are enough for version 1, while
        // version 2 with 29 is refused.
        return length >= (version == 1 ? 28 : 30);
    case kErase:
        return length >= 12;
    default:
        return false;
    }
}

// Limits the log to one line per interval, so a stream of bad records cannot flood it. The first
// drop is logged at once because the clock has not started. If five more fall within the interval
// and a sixth comes after it, that one logs dropped=6. The uid and length shown belong to the
// latest record only.
void ZoneFrameWrapper::reportDroppedInk(uint uid, int length)
{
    int dropped = 0;
    {
        // Counter and clock change together under this lock, which is released before the log line
        // is written.
        std::lock_guard<std::mutex> lock(m_inkDropMutex);
        ++m_inkDropsUnreported;
        if (m_inkDropClock.isValid() && m_inkDropClock.elapsed() < m_inkDropLogIntervalMs.load())
            return;
        dropped = m_inkDropsUnreported;
        m_inkDropsUnreported = 0;
        m_inkDropClock.start();
    }
    VXLOG_WARNING("ZoneFrameWrapper: invalid ink record dropped", uid, length, dropped);
}

void ZoneFrameWrapper::on_graph_data(unsigned int uid, const unsigned char* data, int length)
{
    // Bad records stop here, so listeners of this signal can rely on the head and minimum length.
    if (!isValidInkRecord(data, length)) {
        reportDroppedInk(uid, length);
        return;
    }
    emit signal_on_graph_data(uid, copyBytes(data, length));
}

void ZoneFrameWrapper::on_graph_sync_data(int status, int key, const unsigned char* data, int length)
{
    if (status == OrvixSdk::SYNC_STATUS_ENTRY) {
        if (!isValidInkRecord(data, length)) {
            // During a sync the key takes the place of the uid in the report.
            reportDroppedInk(static_cast<uint>(key), length);
            return;
        }
        std::lock_guard<std::mutex> lock(m_syncMutex);
        // A multimap, because one key may have many records. Qt keeps equal keys with the latest
        // insertion first, so a reader that needs arrival order must walk them backwards.
        m_graphSyncBuffer.insert(key, copyBytes(data, length));
    } else if (status == OrvixSdk::SYNC_STATUS_COMPLETE) {
        QMultiMap<qint32, QByteArray> collected;
        {
            std::lock_guard<std::mutex> lock(m_syncMutex);
            // Swapping hands over the entries and empties the buffer in one step, ready for the
            // next sync. The signal follows outside the lock: a directly connected slot that
            // leaves the room ends in clearSyncBuffers, which would otherwise deadlock. With no
            // entries, an empty map is still emitted to mark the end.
            collected.swap(m_graphSyncBuffer);
        }
        emit signal_on_graph_sync_data(collected);
    }
}

void ZoneFrameWrapper::on_publish_notify(unsigned char key, const unsigned char* data, int size)
{
    const QByteArray bytes = copyBytes(data, size);
    const QString data_byte_array = payloadLogText(bytes);
    VXLOG_INFO(QStringLiteral("key=%1,data_byte_array=%2,size=%3").arg(uint(key)).arg(data_byte_array).arg(size));
    emit signal_on_publish_notify(key, bytes);
}

void ZoneFrameWrapper::on_state_info(const char* info)
{
    const QString state_info_str = copyText(info);
    VXLOG_INFO("", state_info_str);
    emit signal_on_state_info(state_info_str);
}

void ZoneFrameWrapper::on_vch_connect_notify(int res)
{
    emit signal_on_vch_connect_notify(res);
}

void ZoneFrameWrapper::on_vch_error_notify(int res)
{
    emit signal_on_vch_error_notify(res);
}

void ZoneFrameWrapper::on_vch_disconnect_notify()
{
    emit signal_on_vch_disconnect_notify();
}

void ZoneFrameWrapper::on_vch_start_record(unsigned char pic_id, int res)
{
    emit signal_on_vch_start_record(pic_id, res);
}

void ZoneFrameWrapper::on_vch_stop_record(unsigned char pic_id)
{
    emit signal_on_vch_stop_record(pic_id);
}

void ZoneFrameWrapper::on_vch_start_play(unsigned char pic_id, unsigned int uid)
{
    // The signal takes uid first and pic_id second, the reverse of the callback, here and in
    // on_vch_stop_play. Both are integers, so the compiler would accept a mix-up silently.
    emit signal_on_vch_start_play(uid, pic_id);
}

void ZoneFrameWrapper::on_vch_stop_play(unsigned char pic_id, unsigned int uid)
{
    emit signal_on_vch_stop_play(uid, pic_id);
}

void ZoneFrameWrapper::on_vch_state(unsigned int recv_bandwidth, unsigned int send_bandwidth)
{
    emit signal_on_vch_state(recv_bandwidth, send_bandwidth);
}

void ZoneFrameWrapper::on_vch_adjust(unsigned char pic_id, unsigned int rate, int flag)
{
    emit signal_on_vch_adjust(pic_id, rate, flag);
}

void ZoneFrameWrapper::on_kv_op_notify(OrvixSdk::KVOperation operation, unsigned int key, unsigned char* data,
                                       int length)
{
    const QByteArray bytes = copyBytes(data, length);
    const QString data_byte_array = payloadLogText(bytes);
    VXLOG_INFO(QStringLiteral("operation=%1,key=%2,data_byte_array=%3").arg(int(operation)).arg(key).arg(data_byte_array));
    emit signal_on_kv_op_notify(static_cast<uint>(operation), key, bytes);
}

void ZoneFrameWrapper::on_kv_sync_notify(OrvixSdk::SyncStatus status, unsigned int key, unsigned char* data,
                                         int length)
{
    if (status == OrvixSdk::SYNC_STATUS_ENTRY) {
        const QByteArray bytes = copyBytes(data, length);
        const QString data_byte_array = payloadLogText(bytes);
        VXLOG_INFO("", key, data_byte_array);
        // Taken only now, so copying and logging do not hold up other users of the buffers.
        std::lock_guard<std::mutex> lock(m_syncMutex);
        // A plain map: a later entry with the same key replaces the earlier one, unlike the ink
        // buffer, which keeps both.
        m_kvSyncBuffer.insert(key, bytes);
    } else if (status == OrvixSdk::SYNC_STATUS_COMPLETE) {
        QMap<uint, QByteArray> collected;
        {
            std::lock_guard<std::mutex> lock(m_syncMutex);
            // Same hand-over as for ink: swap under the lock, then emit without it. Any status
            // other than entry or complete is ignored.
            collected.swap(m_kvSyncBuffer);
        }
        emit signal_on_kv_sync_notify(collected);
    }
}

void ZoneFrameWrapper::on_class_over()
{
    emit signal_on_class_over();
}

void ZoneFrameWrapper::on_rep_read_notify(unsigned int replay_times, int64_t replay_start_ts)
{
    emit signal_on_rep_read_notify(replay_times, static_cast<qlonglong>(replay_start_ts));
}

void ZoneFrameWrapper::on_rep_reading(unsigned int process)
{
    emit signal_on_rep_reading(process);
}

void ZoneFrameWrapper::on_rep_playing(unsigned int curr_time)
{
    emit signal_on_rep_playing(curr_time);
}

void ZoneFrameWrapper::on_rep_seeking(unsigned int process)
{
    emit signal_on_rep_seeking(process);
}

void ZoneFrameWrapper::on_rep_seek_notify(unsigned int result)
{
    emit signal_on_rep_seek_notify(result);
}

void ZoneFrameWrapper::on_rep_finished_notify()
{
    emit signal_on_rep_finished_notify();
}

void ZoneFrameWrapper::on_rep_media_unreadable_notify()
{
    emit signal_on_rep_media_unreadable_notify();
}

void ZoneFrameWrapper::on_chat_unsent(unsigned int reciver_id, unsigned char pri, const unsigned char* data,
                                      unsigned short length, unsigned int sender_gid)
{
    // Logs only the length and group, so the unsent text stays out of the log; the listener gets a
    // full copy of it.
    VXLOG_INFO(QStringLiteral("chat never taken by the room, length=%1,sender_gid=%2").arg(length).arg(sender_gid));
    emit signal_on_chat_unsent(reciver_id, pri, copyBytes(data, length), sender_gid);
}

void ZoneFrameWrapper::on_graph_refused(const unsigned char* data, int length)
{
    // A malformed record is dropped without entering the count of reportDroppedInk, so that count
    // covers on_graph_data and on_graph_sync_data alone.
    if (!isValidInkRecord(data, length))
        return;
    emit signal_on_graph_refused(copyBytes(data, length));
}

void ZoneFrameWrapper::on_atomic_id_notify(unsigned char type, unsigned int intbase, unsigned int limit)
{
    emit signal_on_atomic_id_notify(type, intbase, limit);
}

// ---------------------------------------------------------------------------
// Device events (library threads).

void ZoneFrameWrapper::on_dev_state_changed(const char* dev_name, unsigned int new_state)
{
    // Device names are lent for the duration of the call, so the signals carry their own copies; a
    // missing name arrives as an empty string.
    emit signal_on_dev_state_changed(copyText(dev_name), new_state);
}

void ZoneFrameWrapper::on_dev_added(const char* dev_name)
{
    emit signal_on_dev_added(copyText(dev_name));
}

void ZoneFrameWrapper::on_dev_removed(const char* dev_name)
{
    emit signal_on_dev_removed(copyText(dev_name));
}

void ZoneFrameWrapper::on_default_device_changed(const char* dev_name, unsigned int flow, unsigned int role)
{
    emit signal_on_default_device_changed(copyText(dev_name), flow, role);
}

void ZoneFrameWrapper::on_open_mic_failed()
{
    emit signal_on_open_mic_failed();
}

void ZoneFrameWrapper::on_open_speaker_failed()
{
    emit signal_on_open_speaker_failed();
}

void ZoneFrameWrapper::on_recording_error()
{
    emit signal_on_recording_error();
}

void ZoneFrameWrapper::on_playing_error()
{
    emit signal_on_playing_error();
}

} // namespace VX
