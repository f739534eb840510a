/*
 * Decides access in two steps. The identityOf functions turn credentials into a Caller, and
 * mayReach() works out that caller's relations to a target as bits and tests them against the mask
 * the table holds for the kind. A caller without a token can present a signature from sign()
 * instead; it is bound to uid, sign-in and text, so it stops matching once that sign-in leaves the
 * uid's list. The narrower questions, such as mayPush() and mayPeek(), only fill in a target and
 * go through the same table.
 */
#include "localservice/accessgate.h"

#include "localservice/driveplacements.h"
#include "localservice/rooms/roomhost.h"
#include "localservice/servicestate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrl>

namespace LocalService {

namespace {

constexpr unsigned kMembers = AccessGate::Teacher | AccessGate::Assistant | AccessGate::Student;
// Hex digits of a signature: 128 bits of the HMAC.
constexpr int kSignatureHex = 32;
// What a peek ticket signs: no address path can be it.
constexpr char kPeekTicketOf[] = "peek service";

// Gathers the differences of all bytes instead of stopping at the first, so the time taken does
// not tell how long a matching prefix was. Only a length mismatch returns early.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

const std::vector<AccessGate::Rule>& AccessGate::table()
{
    static const std::vector<Rule> rules{
        {Kind::SignInForms, "Signing in", Anyone,
         "password and code sign-in, verification codes, password reset"},
        {Kind::Published, "Published files", Anyone,
         "demo courseware folder /courseware/*, the drive's demo content /files/<path>, photos and gifts, "
         "sensitive words, client updates"},
        {Kind::OwnAccount, "Own account", Owner,
         "keepalive, user info, nick name, course lists, invite codes, trial classes, past courses, the drive "
         "and its uploads (/netdisk/*, /filesys/*, /upload), events, device reports, push sign-in, scenarios"},
        {Kind::Course, "A course", kMembers,
         "course record, members, groups, praise, main courseware, scores, class tools, play records, "
         "class over, courseware closing"},
        {Kind::LiveClass, "A live class", kMembers | Watching,
         "room connect (room entry and resume), media signalling, the classroom's course info"},
        {Kind::CourseHistory, "A course's replay and report", kMembers | Supervisor,
         "/replays/<course>.rec (sign-in headers), /reports/<course> (signed address of the course record)"},
        {Kind::DriveFile, "A drive file", Owner | PlacedIn, "/files/drive:<owner><path>"},
        {Kind::Supervision, "Supervision", Supervisor,
         "organisation, running classes, peek address, peek streams (ticket of the peek address)"},
    };
    return rules;
}

const AccessGate::Rule& AccessGate::ruleOf(Kind kind)
{
    for (const Rule& rule : table()) {
        if (rule.kind == kind)
            return rule;
    }
    return table().front();
}

// Names come out in the order of kNames, whatever the mask: Supervisor | Teacher gives "teacher,
// supervisor".
QString AccessGate::whoText(unsigned who)
{
    static const std::pair<Relation, const char*> kNames[] = {
        {Anyone, "anyone"},
        {Owner, "the signed-in owner"},
        {Teacher, "teacher"},
        {Assistant, "assistant"},
        {Student, "student"},
        {Watching, "supervisor while live"},
        {Supervisor, "supervisor"},
        {PlacedIn, "member or watcher of a class it was placed in"},
    };
    QStringList names;
    for (const auto& name : kNames) {
        if (who & name.first)
            names << QString::fromLatin1(name.second);
    }
    return names.join(QStringLiteral(", "));
}

AccessGate::AccessGate(ServiceState& state)
    : m_state(state)
    , m_key(QByteArray::fromHex(ServiceState::randomHex(32).toLatin1()))
{
}

AccessGate::Caller AccessGate::identityOf(quint32 uid, const QString& token) const
{
    Caller caller;
    if (uid == 0 || token.isEmpty())
        return caller;
    caller.uid = uid;
    // Set before the token is checked, so a failed check reports Ended rather than None, which is
    // kept for requests that present no sign-in.
    caller.signIn = SignIn::Ended;
    if (!m_state.tokenValid(uid, token))
        return caller;
    // The hash is what the signatures are bound to, so the Caller carries it instead of the token.
    return liveCaller(uid, QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256));
}

AccessGate::Caller AccessGate::identityOf(const QString& uidText, const QString& token) const
{
    if (uidText.isEmpty() || token.isEmpty())
        return Caller();
    bool ok = false;
    const quint32 uid = uidText.toUInt(&ok);
    // toUInt() also fails for negative numbers and for values above 4294967295. Those are passed
    // on as 0, which yields None, and are then raised to Ended below; the text "0" converts and
    // stays None.
    Caller caller = identityOf(ok ? uid : 0u, token);
    // A uid that is no number still presented a sign-in.
    if (!ok)
        caller.signIn = SignIn::Ended;
    return caller;
}

AccessGate::Caller AccessGate::identityOfSignIn(quint32 uid, const QByteArray& signInHash) const
{
    Caller caller;
    if (uid == 0 || signInHash.isEmpty())
        return caller;
    caller.uid = uid;
    caller.signIn = SignIn::Ended;
    // A uid can have several sign-ins at once, so each is compared until one matches.
    for (const QByteArray& live : m_state.signInsOf(uid)) {
        if (sameBytes(live, signInHash))
            return liveCaller(uid, live);
    }
    return caller;
}

AccessGate::Caller AccessGate::identityOfSigned(quint32 uid, const QString& what, const QString& signature) const
{
    Caller caller;
    if (uid == 0 || signature.isEmpty())
        return caller;
    caller.uid = uid;
    caller.signIn = SignIn::Ended;
    // toHex() writes lower-case digits, so a signature that arrives in upper case has to be folded
    // before the byte comparison.
    const QByteArray given = signature.toLatin1().toLower();
    // The signature does not say which sign-in made it, so it is recomputed for each live one. The
    // match also decides which hash the Caller carries.
    for (const QByteArray& live : m_state.signInsOf(uid)) {
        if (sameBytes(signatureOf(uid, live, what), given))
            return liveCaller(uid, live);
    }
    return caller;
}

// A valid sign-in whose uid has no account comes back as Ended with an empty hash, so a Live
// result from here always has an account.
AccessGate::Caller AccessGate::liveCaller(quint32 uid, const QByteArray& signInHash) const
{
    Caller caller;
    caller.uid = uid;
    caller.account = m_state.data().accountByUid(uid);
    caller.signIn = caller.account ? SignIn::Live : SignIn::Ended;
    if (caller.account)
        caller.signInHash = signInHash;
    return caller;
}

// Reads caller.account without a test, so the caller must be live; relationsOf() returns early for
// others before it gets here.
unsigned AccessGate::courseRelations(const Caller& caller, const DemoCourse& course) const
{
    unsigned relations = 0;
    if (caller.uid == course.teacher)
        relations |= Teacher;
    // An assistant of 0 means the course has none.
    if (course.assistant != 0 && caller.uid == course.assistant)
        relations |= Assistant;
    if (course.students.contains(caller.uid))
        relations |= Student;
    if (caller.account->monitor != 0) {
        relations |= Supervisor;
        // Watching is for supervisors who are not members, and only while the class is live and
        // its room not closed. A supervisor who also teaches the course gets Teacher | Supervisor,
        // 4 + 64 = 68, without Watching.
        if (!(relations & kMembers) && m_state.data().isLive(course, QDateTime::currentSecsSinceEpoch())
            && !m_state.rooms().isClosed(course.roomId))
            relations |= Watching;
    }
    return relations;
}

unsigned AccessGate::relationsOf(const Caller& caller, const Target& target) const
{
    unsigned relations = Anyone;
    if (!caller.live())
        return relations;
    // An owner of 0 means the target names none and counts as the caller's own. That is how the
    // mayReach() overload without a target can grant OwnAccount.
    if (target.owner == 0 || target.owner == caller.uid)
        relations |= Owner;
    if (caller.account->monitor != 0)
        relations |= Supervisor;
    if (target.course)
        relations |= courseRelations(caller, *target.course);
    // Asked only about another user's file. Each room offered is mapped to its course, and the
    // caller must be a member or be watching there; the Supervisor bit alone is not enough, and a
    // room without a course is refused.
    if (target.owner != 0 && target.owner != caller.uid
        && placedInReach(target.owner, target.path, [this, &caller](quint32 roomId) {
               const DemoCourse* course = m_state.data().courseByRoom(roomId);
               return course && (courseRelations(caller, *course) & (kMembers | Watching)) != 0;
           }))
        relations |= PlacedIn;
    return relations;
}

// Kinds open to Anyone pass before the caller is looked at, so an ended sign-in does not block
// them. The course test matters most for CourseHistory: a supervisor has the Supervisor bit even
// without a course, and it would match that rule.
bool AccessGate::mayReach(const Caller& caller, Kind kind, const Target& target) const
{
    const unsigned who = ruleOf(kind).who;
    if (who & Anyone)
        return true;
    // A course kind without its course reaches nothing.
    if ((kind == Kind::Course || kind == Kind::LiveClass || kind == Kind::CourseHistory) && !target.course)
        return false;
    // One shared bit is enough. For LiveClass the mask is 4 + 8 + 16 + 32 = 60: a student with 1 +
    // 2 + 16 = 19 shares 16 and enters, while a supervisor of a class that is not live has 1 + 2 +
    // 64 = 67, shares nothing and is refused.
    return (relationsOf(caller, target) & who) != 0;
}

bool AccessGate::mayReach(const Caller& caller, Kind kind) const
{
    return mayReach(caller, kind, Target());
}

bool AccessGate::mayEnterClass(const Caller& caller, const DemoCourse& course) const
{
    Target target;
    target.course = &course;
    return mayReach(caller, Kind::LiveClass, target);
}

bool AccessGate::maySignalMedia(const Caller& caller, const DemoCourse& course) const
{
    return mayEnterClass(caller, course);
}

// An ended sign-in still carries its uid, but relationsOf() gives it Anyone alone, so naming it as
// owner does not let it push.
bool AccessGate::mayPush(const Caller& caller) const
{
    Target own;
    own.owner = caller.uid;
    return mayReach(caller, Kind::OwnAccount, own);
}

bool AccessGate::mayPeek(const Caller& caller) const
{
    return mayReach(caller, Kind::Supervision);
}

QByteArray AccessGate::signatureOf(quint32 uid, const QByteArray& signInHash, const QString& what) const
{
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, m_key);
    // Neither the uid's digits nor the hex hash can contain a newline, so the separators keep the
    // fields apart and two different inputs cannot run together into the same text.
    code.addData(QByteArray::number(uid) + '\n' + signInHash.toHex() + '\n' + what.toUtf8());
    return code.result().toHex().left(kSignatureHex);
}

// Returns an empty string without a live sign-in, which identityOfSigned() reads as None if it is
// presented.
QString AccessGate::sign(const Caller& caller, const QString& what) const
{
    if (!caller.live())
        return QString();
    return QString::fromLatin1(signatureOf(caller.uid, caller.signInHash, what));
}

QString AccessGate::signedAddress(const Caller& caller, const QString& path) const
{
    if (!caller.live())
        return path;
    // The signature covers the path before the query is added, so checking it needs the path
    // without "?uid=". The path is joined with + rather than arg(), which leaves percent escapes
    // in it untouched.
    return path + QStringLiteral("?uid=%1&sign=%2").arg(caller.uid).arg(sign(caller, path));
}

QString AccessGate::peekTicket(const Caller& caller) const
{
    return sign(caller, QLatin1String(kPeekTicketOf));
}

// The self id is part of what was signed, so a ticket presented with another uid matches no
// sign-in and gives Ended.
AccessGate::Caller AccessGate::identityOfPeeker(quint32 selfId, const QString& ticket) const
{
    return identityOfSigned(selfId, QLatin1String(kPeekTicketOf), ticket);
}

bool AccessGate::placedInReach(quint32 owner, const QString& path,
                               const std::function<bool(quint32 roomId)>& reaches) const
{
    // With no placements object, no file counts as placed.
    return m_state.placements && m_state.placements->isPlacedFor(owner, path, reaches);
}

} // namespace LocalService
