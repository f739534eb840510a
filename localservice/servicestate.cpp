/*
 * Holds what the HTTP side of the service changes while it runs: sign-ins, names, praise, class
 * tools, upload slots and demo rooms, beside the fixed demo data. Where a file was named by a keep
 * method, a change is written there first and enters memory only once the write succeeded, while
 * ending a sign-in takes effect in memory first. m_mutex guards most of the state;
 * m_sessionsWriteMutex puts changes to the sign-ins in order and m_tokenMutex guards their maps.
 * Where two are held, m_tokenMutex is taken last, after either of the others. Ended sign-ins also
 * lose their upload slots and are passed on to the room host.
 */
#include "localservice/servicestate.h"

#include "localservice/accessgate.h"
#include "localservice/keptfile.h"
#include "localservice/rooms/roomhost.h"
#include "localservice/updatestore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QVector>
#include <QWebChannel>

#include <algorithm>

namespace LocalService {

namespace {

// The client's code field takes four digits.
constexpr int kDemoCodeDigits = 4;

// A SHA-256 is 32 bytes, each written as two hex digits; a key of another length in the sessions
// file is skipped.
constexpr int kTokenHashHexChars = 64;

// Counted in QString's UTF-16 units, so a character outside the basic plane uses two of them.
constexpr int kMaxNickNameLength = 32;
// A names file of the demo accounts is small; anything far bigger was not written here.
constexpr qint64 kMaxNickNamesFile = 1024 * 1024;
constexpr qint64 kMaxPraiseFile = 4 * 1024 * 1024;
constexpr qint64 kMaxHeldClassesFile = 4 * 1024 * 1024;
constexpr qint64 kMaxSessionsFile = 16 * 1024 * 1024;

// Sign-ins are kept and looked up under this lower-case hex hash, so neither the maps nor the
// sessions file hold the token itself.
QString tokenHash(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Returned as text because leading zeros count: the draws 0, 0, 4, 2 give "0042". The system
// generator is used, so the digits do not follow from a seed.
QString randomDigits(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out.append(QChar('0' + int(QRandomGenerator::system()->bounded(10))));
    return out;
}

} // namespace

// The demo code is drawn once here and so changes with each start. The room host is held by
// reference and has to outlive this object, and the gate is handed this object while it is still
// being built.
ServiceState::ServiceState(const DemoData& data, RoomHost& rooms, const QString& uploadDir,
                           const QString& updateStoreDir)
    : m_data(data)
    , m_rooms(rooms)
    , m_uploadDir(uploadDir)
    , m_updateStore(updateStoreDir)
    , m_demoCode(randomDigits(kDemoCodeDigits))
    , m_gate(std::make_shared<AccessGate>(*this))
{
}

QString ServiceState::newLoginCode()
{
    return randomDigits(kDemoCodeDigits);
}

// Gives two characters for each byte, so randomHex(24) is 48 characters long.
QString ServiceState::randomHex(int bytes)
{
    QByteArray raw(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        raw[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

namespace {

// The hex MD5 of the account's demo password, the form in which the digest to compare with
// arrives.
QString demoDigestOf(const DemoAccount& account)
{
    return QString::fromLatin1(QCryptographicHash::hash(account.password.toLatin1(), QCryptographicHash::Md5).toHex());
}

} // namespace

bool ServiceState::passwordMatches(const DemoAccount& account, const QString& digest) const
{
    return m_passwords.matches(account.uid, digest, demoDigestOf(account));
}

bool ServiceState::setPassword(quint32 uid, const QString& digest, QString* error)
{
    return m_passwords.setPassword(uid, digest, error);
}

// An account without a password of its own gets the digest of its demo password and leaves error
// untouched; only the other branch can report a failure.
QString ServiceState::rememberedLogin(const DemoAccount& account, QString* error)
{
    if (!m_passwords.hasOwnPassword(account.uid))
        return demoDigestOf(account);
    return m_passwords.remember(account.uid, error);
}

bool ServiceState::keepPasswordsIn(const QString& file, QString* error)
{
    return m_passwords.keepIn(file, [this](quint32 uid) { return m_data.accountByUid(uid) != nullptr; }, error);
}

// What was reported for the account wins over the device in the demo data, which is the answer
// until setReportedDevice is called for that uid.
DemoDevice ServiceState::deviceOf(const DemoAccount& account) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reportedDevices.value(account.uid, account.device);
}

void ServiceState::setReportedDevice(quint32 uid, const DemoDevice& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reportedDevices.insert(uid, device);
}

QString ServiceState::nickNameOf(const DemoAccount& account) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nickNames.value(account.uid, account.nickName);
}

// False leaves the old name in force, in memory as well. The lock is held through the write, so
// two renames at once cannot each write a file that lacks the other's name. Callers check the name
// with acceptableNickName beforehand; here it is taken as given.
bool ServiceState::setNickName(quint32 uid, const QString& nickName, QString* notKept)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_nickNamesFile.isEmpty()) {
        // The file is built from a copy with the new name in it, so a failed write has nothing to
        // undo.
        QMap<quint32, QString> next = m_nickNames;
        next.insert(uid, nickName);
        QJsonObject names;
        for (auto it = next.cbegin(); it != next.cend(); ++it)
            names.insert(QString::number(it.key()), it.value());
        KeptFile::Failure failure;
        if (!KeptFile::write(m_nickNamesFile, QJsonDocument(QJsonObject{{QStringLiteral("nick_names"), names}}).toJson(),
                             &failure)) {
            if (notKept)
                *notKept = KeptFile::reasonOf(failure);
            return false;
        }
    }
    m_nickNames.insert(uid, nickName);
    return true;
}

// The length is that of the untrimmed name: 16 emoji of two units each just fit, a 17th makes it
// too long. Format characters are refused along with control ones because they are invisible; that
// also rules out emoji joined by a zero-width joiner.
bool ServiceState::acceptableNickName(const QString& name)
{
    if (name.trimmed().isEmpty() || name.size() > kMaxNickNameLength)
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    }
    return true;
}

// Entries that do not pass are skipped without failing the start, and they leave the file at the
// next rename, which writes it from memory alone.
bool ServiceState::keepNickNamesIn(const QString& file, QString* warning, QString* error)
{
    QJsonObject doc;
    if (!KeptFile::takeInObject(file, kMaxNickNamesFile,
                                [](const QJsonObject& o) { return o.value(QLatin1String("nick_names")).isObject(); },
                                &doc, warning, error))
        return false;
    QMap<quint32, QString> kept;
    const QJsonObject entries = doc.value(QLatin1String("nick_names")).toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        bool ok = false;
        const quint32 uid = it.key().toUInt(&ok);
        const QString name = it.value().toString();
        // Only demo accounts, only names the API would have taken.
        if (ok && m_data.accountByUid(uid) && acceptableNickName(name))
            kept.insert(uid, name);
    }
    // The file is named only after it was read: a setNickName before this point keeps its name in
    // memory only, and an entry for the same uid in the file then replaces it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nickNamesFile = file;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        m_nickNames.insert(it.key(), it.value());
    return true;
}

void ServiceState::setPublicBase(const QString& base)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_publicBase = base;
}

QString ServiceState::publicBase() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_publicBase;
}

// Returns 0 and starts a new interval, or the seconds still to wait. With an interval of 60 and
// the last trial at 1000, a call at 1045 returns 15 and one at 1060 returns 0.
int ServiceState::trialWaitSecs(quint32 uid, qint64 now, int intervalSecs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto last = m_lastTrial.constFind(uid);
    // A refused call does not touch the recorded time, so asking again and again does not lengthen
    // the wait.
    if (last != m_lastTrial.constEnd() && now - last.value() < intervalSecs)
        return int(intervalSecs - (now - last.value()));
    m_lastTrial.insert(uid, now);
    return 0;
}

QString ServiceState::photoUrlOf(const DemoAccount& account) const
{
    // Only a path starting with a slash belongs to this service and gets the public base in front;
    // an empty or a full address is returned as it stands.
    if (!account.photoUrl.startsWith(QLatin1Char('/')))
        return account.photoUrl;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_publicBase + account.photoUrl;
}

ServiceState::AnswerCard ServiceState::answerCard(const QString& courseId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answerCards.value(courseId);
}

// The change runs under m_mutex, so it must not call back into methods here that take that lock,
// or the thread blocks on itself. It also must not keep the reference, which ends with the entry.
int ServiceState::changeAnswerCard(const QString& courseId, const std::function<int(AnswerCard&)>& change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    AnswerCard& card = m_answerCards[courseId];
    const int result = change(card);
    // The lookup above creates a blank card when the course has none. A card left with flag 0 is
    // taken out again, so a refused change leaves no entry behind.
    if (card.flag == 0)
        m_answerCards.remove(courseId);
    return result;
}

ServiceState::ClassTools ServiceState::classTools(const QString& courseId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_classTools.value(courseId);
}

// The same rules hold for the callback as in changeAnswerCard, but the entry stays in the map
// whatever the change leaves in it.
int ServiceState::changeClassTools(const QString& courseId, const std::function<int(ClassTools&)>& change)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return change(m_classTools[courseId]);
}

// A course without an entry falls back to the demo data; an entry with an empty path counts as an
// answer and is returned as empty.
QString ServiceState::mateOf(const DemoCourse& course) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mates.value(course.courseId, course.mateNetPath);
}

void ServiceState::setMate(const QString& courseId, const QString& netPath)
{
    // A deleted one is kept as empty, so the demo data's does not come back.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mates.insert(courseId, netPath);
}

bool ServiceState::keepSessionsIn(const QString& file, QString* warning, QString* error)
{
    // Damaged sessions cost only a new sign-in: the file goes aside and nobody is signed in.
    QJsonObject sessions;
    // No shape is asked for beyond a JSON object, since the entries are checked one by one below.
    if (!KeptFile::takeInObject(file, kMaxSessionsFile, nullptr, &sessions, warning, error))
        return false;
    QMap<QString, quint32> kept;
    for (auto it = sessions.begin(); it != sessions.end(); ++it) {
        const double uid = it.value().toDouble();
        // JSON numbers are doubles, which hold every 32-bit uid exactly. The range is checked
        // before the cast because converting a double that does not fit is undefined; 0 is left
        // out because it stands for nobody in tokenOwner.
        if (it.key().size() == kTokenHashHexChars && uid >= 1 && uid <= 4294967295.0)
            kept.insert(it.key(), quint32(uid));
    }
    std::lock_guard<std::mutex> writing(m_sessionsWriteMutex);
    m_sessionsFile = file;
    std::lock_guard<std::mutex> lock(m_tokenMutex);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        m_tokens.insert(it.key(), it.value());
        // The file holds no ages, so restored sign-ins are numbered in the order of their hashes,
        // and those issued afterwards count as newer.
        m_tokenOrder.insert(it.key(), m_nextTokenOrder++);
    }
    return true;
}

// Returns the token itself, which exists only in this answer, or an empty string when the sign-in
// could not be kept. In that case the account's older sign-ins stay valid, because they are
// removed only after the write.
QString ServiceState::issueToken(quint32 uid, QString* notKept)
{
    const QString token = randomHex(24);
    const QString hash = tokenHash(token);
    QStringList ended;
    {
        // Held to the end of the block so that no other sign-in change slips in between the copy,
        // the file and the maps. m_tokenMutex is released during the write, so token checks do not
        // wait for the disk.
        std::lock_guard<std::mutex> writing(m_sessionsWriteMutex);
        QMap<QString, quint32> next;
        {
            std::lock_guard<std::mutex> lock(m_tokenMutex);
            next = m_tokens;
            // The account's oldest sign-ins make room for this one.
            QVector<QPair<quint64, QString>> held;
            for (auto it = m_tokens.cbegin(); it != m_tokens.cend(); ++it) {
                if (it.value() == uid)
                    held.append({m_tokenOrder.value(it.key()), it.key()});
            }
            // The pairs start with the issue number, so the sort puts the oldest first.
            std::sort(held.begin(), held.end());
            // Ends just enough to leave one free place. With a limit of 3 and 3 held, i = 0 passes
            // and i = 1 does not, so one goes; with 5 held, three go and two remain beside the new
            // one.
            for (int i = 0; i + kMaxSignInsPerAccount <= held.size(); ++i) {
                ended.append(held.at(i).second);
                next.remove(held.at(i).second);
            }
        }
        next.insert(hash, uid);
        // A sign-in a restart would forget is not handed out.
        if (!m_sessionsFile.isEmpty() && !writeSessionsLocked(next, notKept))
            return QString();
        std::lock_guard<std::mutex> lock(m_tokenMutex);
        for (const QString& old : qAsConst(ended)) {
            m_tokens.remove(old);
            m_tokenOrder.remove(old);
        }
        m_tokens.insert(hash, uid);
        m_tokenOrder.insert(hash, m_nextTokenOrder++);
    }
    // Done after both sign-in locks are released: beginUpload takes m_tokenMutex while holding
    // m_mutex, and taking them the other way round here could deadlock.
    if (!ended.isEmpty()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            dropUploadsLocked([uid, &ended](const Upload& slot) {
                // A slot carries the raw hash bytes while the list holds hex, hence the
                // conversion.
                return slot.uid == uid && ended.contains(QString::fromLatin1(slot.signIn.toHex()));
            });
        }
        endSignIns(ended);
    }
    return token;
}

// The caller holds m_sessionsWriteMutex, which also guards the file's name. The map is passed in
// so that a state can be written before it becomes the current one.
bool ServiceState::writeSessionsLocked(const QMap<QString, quint32>& tokens, QString* notKept) const
{
    QJsonObject sessions;
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it)
        sessions.insert(it.key(), double(it.value()));
    KeptFile::Failure failure;
    if (KeptFile::write(m_sessionsFile, QJsonDocument(sessions).toJson(), &failure))
        return true;
    if (notKept)
        *notKept = KeptFile::reasonOf(failure);
    return false;
}

// Takes the sign-ins that remain, after memory has already dropped the ended ones. If the file had
// to be removed, those remaining stay valid in this run, and the next successful write creates the
// file again with them.
void ServiceState::keepRevocationLocked(const QMap<QString, quint32>& tokens)
{
    if (m_sessionsFile.isEmpty() || writeSessionsLocked(tokens))
        return;
    // The ended token must not come back: with no file, every member signs in again after a
    // restart (a removal needs no room on the disk).
    if (QFile::remove(m_sessionsFile))
        qWarning("sessions file %s removed: an ended sign-in could not be written to it", qPrintable(m_sessionsFile));
    else
        qWarning("sessions file %s holds an ended sign-in and cannot be removed", qPrintable(m_sessionsFile));
}

void ServiceState::endSignIns(const QStringList& signIns)
{
    // The token is refused before this runs: an entry checked after it fails, and one
    // admitted before it is let go here.
    for (const QString& signIn : signIns)
        m_rooms.endSignIn(signIn.toStdString());
}

// Ends every sign-in of the account and returns how many there were. Memory goes first and the
// file second, the reverse of issueToken, because a token must stop working even when the disk
// fails.
int ServiceState::revokeTokensOf(quint32 uid)
{
    QStringList ended;
    {
        std::lock_guard<std::mutex> writing(m_sessionsWriteMutex);
        QMap<QString, quint32> rest;
        {
            std::lock_guard<std::mutex> lock(m_tokenMutex);
            for (auto it = m_tokens.begin(); it != m_tokens.end();) {
                if (it.value() == uid) {
                    ended.append(it.key());
                    m_tokenOrder.remove(it.key());
                    it = m_tokens.erase(it);
                } else {
                    ++it;
                }
            }
            rest = m_tokens;
        }
        if (!ended.isEmpty())
            keepRevocationLocked(rest);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Runs even when no sign-in was found. Slots opened without a sign-in are left alone.
        dropUploadsLocked([uid](const Upload& slot) { return !slot.signIn.isEmpty() && slot.uid == uid; });
    }
    endSignIns(ended);
    return ended.size();
}

// The caller holds m_mutex, and the test runs under it.
void ServiceState::dropUploadsLocked(const std::function<bool(const Upload&)>& ended)
{
    for (auto it = m_uploads.begin(); it != m_uploads.end();) {
        if (ended(*it))
            it = m_uploads.erase(it);
        else
            ++it;
    }
}

// Ends one sign-in, named by the raw bytes of its hash rather than by the token.
void ServiceState::revokeToken(quint32 uid, const QByteArray& tokenHash)
{
    const QString key = QString::fromLatin1(tokenHash.toHex());
    {
        std::lock_guard<std::mutex> writing(m_sessionsWriteMutex);
        QMap<QString, quint32> rest;
        {
            std::lock_guard<std::mutex> lock(m_tokenMutex);
            const auto it = m_tokens.find(key);
            // An unknown hash, or one of another account, changes nothing: no write, no slot
            // dropped, no word to the rooms. A second sign-out with the same token therefore ends
            // here.
            if (it == m_tokens.end() || it.value() != uid)
                return;
            m_tokens.erase(it);
            m_tokenOrder.remove(key);
            rest = m_tokens;
        }
        keepRevocationLocked(rest);
    }
    {
        // The slots opened with that sign-in end with it; one opened from here on is refused,
        // the token being gone.
        std::lock_guard<std::mutex> lock(m_mutex);
        dropUploadsLocked([uid, &tokenHash](const Upload& slot) { return slot.uid == uid && slot.signIn == tokenHash; });
    }
    endSignIns({key});
}

// An unknown token has owner 0, so without the first test it would count as valid for uid 0.
bool ServiceState::tokenValid(quint32 uid, const QString& token) const
{
    return uid != 0 && tokenOwner(token) == uid;
}

// The hashes come back as raw bytes, the form an upload slot's signIn has, and are empty for uid
// 0.
QVector<QByteArray> ServiceState::signInsOf(quint32 uid) const
{
    QVector<QByteArray> hashes;
    std::lock_guard<std::mutex> lock(m_tokenMutex);
    for (auto it = m_tokens.cbegin(); it != m_tokens.cend(); ++it) {
        if (it.value() == uid && uid != 0)
            hashes.append(QByteArray::fromHex(it.key().toLatin1()));
    }
    return hashes;
}

// Returns 0 for an empty or unknown token. The hash is computed before the lock is taken, to keep
// the lock short.
quint32 ServiceState::tokenOwner(const QString& token) const
{
    if (token.isEmpty())
        return 0;
    const QString hash = tokenHash(token);
    std::lock_guard<std::mutex> lock(m_tokenMutex);
    return m_tokens.value(hash, 0);
}

QString ServiceState::signInOf(const QString& token)
{
    return tokenHash(token);
}

// The allowance is for the whole course, not for each member: with an allowance of 5 and counts of
// 2 and 3, the next praise is refused whoever it is for. Reading, writing and counting share one
// lock, so two calls at once cannot both take the last place.
ServiceState::Praise ServiceState::addPraise(const QString& courseId, quint32 uid, quint32 allowance,
                                             QString* notKept)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QMap<quint32, quint32> counts = m_praise.value(courseId);
    // Summed in 64 bits so that many 32-bit counts cannot wrap round and seem to be below the
    // allowance.
    quint64 sum = 0;
    for (quint32 count : qAsConst(counts))
        sum += count;
    if (sum >= allowance)
        return Praise::AllowanceUsed;
    // Raises the local copy only; a member without praise starts from 0.
    ++counts[uid];
    if (!m_praiseFile.isEmpty()) {
        QMap<QString, QMap<quint32, quint32>> next = m_praise;
        next.insert(courseId, counts);
        QJsonObject courses;
        for (auto course = next.cbegin(); course != next.cend(); ++course) {
            QJsonObject byUid;
            for (auto it = course->cbegin(); it != course->cend(); ++it)
                byUid.insert(QString::number(it.key()), double(it.value()));
            courses.insert(course.key(), byUid);
        }
        const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("praise"), courses}}).toJson(QJsonDocument::Compact);
        // Counted only once it is kept.
        KeptFile::Failure failure;
        if (!KeptFile::write(m_praiseFile, text, &failure)) {
            if (notKept)
                *notKept = KeptFile::reasonOf(failure);
            return Praise::NotKept;
        }
    }
    m_praise.insert(courseId, counts);
    return Praise::Counted;
}

// Only reads: nothing is stored here, and the object takes effect once it is handed to
// keepHeldClassesIn.
bool ServiceState::readKeptObject(const QString& file, QJsonObject* out, QString* warning, QString* error)
{
    return KeptFile::takeInObject(file, kMaxHeldClassesFile, nullptr, out, warning, error);
}

// Writes nothing itself; classEnded writes the file from this object. Until a file is named,
// classEnded reports success without recording the end.
void ServiceState::keepHeldClassesIn(const QString& file, const QJsonObject& held)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heldClassesFile = file;
    m_heldClasses = held;
}

// False means the end was not recorded and the held classes are as before, so the call can be
// repeated.
bool ServiceState::classEnded(const DemoCourse& course, QString* notKept)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_heldClassesFile.isEmpty())
        return true;
    const QJsonObject next = m_data.withClassEnded(m_heldClasses, course, QDateTime::currentSecsSinceEpoch());
    KeptFile::Failure failure;
    if (!KeptFile::write(m_heldClassesFile, QJsonDocument(next).toJson(), &failure)) {
        if (notKept)
            *notKept = KeptFile::reasonOf(failure);
        return false;
    }
    m_heldClasses = next;
    return true;
}

// Courses no longer in the demo data are skipped, and what is taken in replaces the whole count of
// its course rather than adding to it.
bool ServiceState::keepPraiseIn(const QString& file, QString* warning, QString* error)
{
    QJsonObject doc;
    if (!KeptFile::takeInObject(file, kMaxPraiseFile,
                                [](const QJsonObject& o) { return o.value(QLatin1String("praise")).isObject(); }, &doc,
                                warning, error))
        return false;
    QMap<QString, QMap<quint32, quint32>> kept;
    const QJsonObject courses = doc.value(QLatin1String("praise")).toObject();
    for (auto course = courses.begin(); course != courses.end(); ++course) {
        if (!m_data.courseById(course.key()))
            continue;
        const QJsonObject byUid = course.value().toObject();
        for (auto it = byUid.begin(); it != byUid.end(); ++it) {
            bool ok = false;
            const quint32 uid = it.key().toUInt(&ok);
            const double count = it.value().toDouble();
            // The bounds keep the cast within range and drop zero, negative and absurd counts; a
            // fraction is cut, so 2.9 becomes 2.
            if (ok && uid != 0 && count >= 1 && count <= 1000000)
                kept[course.key()][uid] = quint32(count);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_praiseFile = file;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        m_praise.insert(it.key(), it.value());
    return true;
}

QMap<quint32, quint32> ServiceState::praises(const QString& courseId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_praise.value(courseId);
}

// Returns the token of the new slot, or an empty string when it is refused. The slot's number and
// stored name are set here, whatever the caller put in them.
QString ServiceState::beginUpload(const Upload& upload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A sign-in that ended while its request was on its way opens nothing: its slots were
    // dropped after its token went.
    if (!upload.signIn.isEmpty()) {
        // Checked while m_mutex is held: the ending side removes the token first and then takes
        // m_mutex to drop slots, so a slot is either refused here or found and dropped there.
        std::lock_guard<std::mutex> tokens(m_tokenMutex);
        if (upload.uid == 0 || m_tokens.value(QString::fromLatin1(upload.signIn.toHex()), 0) != upload.uid)
            return QString();
    }
    // Uploads without a uid have no limit of their own, only the one for all slots.
    if (upload.uid != 0) {
        int held = 0;
        auto oldest = m_uploads.end();
        for (auto it = m_uploads.begin(); it != m_uploads.end(); ++it) {
            if (it->uid != upload.uid)
                continue;
            ++held;
            // A slot whose body is arriving is not a candidate, since erasing it would take it
            // from under the request that fills it. A stored slot can be chosen.
            if (!it->receiving && (oldest == m_uploads.end() || it->opened < oldest->opened))
                oldest = it;
        }
        if (held >= kMaxUploadsPerUser) {
            // All of the user's slots are receiving, so none can make room.
            if (oldest == m_uploads.end())
                return QString();
            m_uploads.erase(oldest);
        }
    }
    // Tested after the user's own oldest slot went, so a user at the limit can still replace one
    // when the table was full.
    if (m_uploads.size() >= kMaxUploads)
        return QString();
    if (upload.anonymousLog) {
        // The last of the tests, so a request refused by an earlier one does not use up a place.
        if (m_anonymousLogUploads >= kMaxAnonymousLogUploads)
            return QString();
        ++m_anonymousLogUploads;
    }
    const QString token = randomHex(24);
    Upload slot = upload;
    // A rising number rather than a time, so that two slots opened in the same instant still have
    // an order.
    slot.opened = ++m_uploadsOpened;
    // The name on disk is random and takes nothing from the request; anonymous logs go to a folder
    // of their own.
    slot.storedName = (upload.anonymousLog ? QStringLiteral("logs/") : QString()) + randomHex(16)
                      + QStringLiteral(".bin");
    m_uploads.insert(token, slot);
    return token;
}

bool ServiceState::upload(const QString& token, Upload* out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_uploads.constFind(token);
    if (it == m_uploads.constEnd())
        return false;
    *out = *it;
    return true;
}

// Gives the slot's body to one request at a time. The caller ends a claim with markStored or
// releaseUploadBody; until then other requests get Taken. A negative maxReceivingBytes means no
// limit.
ServiceState::BodyClaim ServiceState::claimUploadBody(const QString& token, Upload* out, qint64 maxReceivingBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_uploads.find(token);
    if (it == m_uploads.end())
        return BodyClaim::Unknown;
    if (it->receiving || it->stored)
        return BodyClaim::Taken;
    if (maxReceivingBytes >= 0) {
        // Starts with this slot's own size, which the loop does not add again because the slot is
        // not receiving yet. With a limit of 100, a slot of 40 beside 70 already arriving makes
        // 110 and is Crowded; beside 60 it makes exactly 100 and is claimed.
        qint64 receiving = it->size;
        for (const Upload& slot : qAsConst(m_uploads)) {
            if (slot.receiving && slot.uid == it->uid)
                receiving += slot.size;
        }
        if (receiving > maxReceivingBytes) {
            *out = *it;
            // The slot is filled in for the caller but stays unclaimed, so a later try can
            // succeed.
            return BodyClaim::Crowded;
        }
    }
    it->receiving = true;
    *out = *it;
    return BodyClaim::Claimed;
}

// Gives up a claim without storing, after which the body can be claimed anew. The slot may have
// been dropped with its sign-in meanwhile, and then nothing happens.
void ServiceState::releaseUploadBody(const QString& token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_uploads.find(token);
    if (it != m_uploads.end())
        it->receiving = false;
}

void ServiceState::markStored(const QString& token, const QByteArray& md5)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_uploads.find(token);
    // Without a claim in force the call is ignored, so a slot does not become stored after its
    // claim was released.
    if (it == m_uploads.end() || !it->receiving)
        return;
    it->receiving = false;
    it->stored = true;
    it->md5 = md5;
}

// Takes a delivery back so that markDelivered can succeed once more for the slot.
void ServiceState::unmarkDelivered(const QString& token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_uploads.find(token);
    if (it != m_uploads.end())
        it->delivered = false;
}

// Test and set happen under one lock, so of two requests for the same slot only one gets true and
// goes on with the delivery.
bool ServiceState::markDelivered(const QString& token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_uploads.find(token);
    if (it == m_uploads.end() || it->delivered)
        return false;
    it->delivered = true;
    return true;
}

quint32 ServiceState::createDemoRoom(quint32 teacherUid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const quint32 roomId = m_nextDemoRoom++;
    m_demoRooms.insert(roomId, teacherUid);
    return roomId;
}

// True only for the call that removed the room; a repeated one gets false. The number is not
// handed out again by createDemoRoom.
bool ServiceState::destroyDemoRoom(quint32 roomId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_demoRooms.remove(roomId) > 0;
}

bool ServiceState::demoRoomExists(quint32 roomId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_demoRooms.contains(roomId);
}

// Fills m_courseware without a lock, and coursewareFile reads it without one, so loading has to be
// finished before other threads ask for files.
bool ServiceState::loadCourseware(const QString& folder, QString* error)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        *error = QStringLiteral("no courseware folder %1").arg(folder);
        return false;
    }
    // Subfolders are not entered and links are not followed. Files that are too big, and scripts
    // ending in py, are passed over without an error, while a file that cannot be read stops the
    // loading.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        if (entry.size() > kMaxCoursewareFile || entry.suffix() == QLatin1String("py"))
            continue;
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("courseware file %1 cannot be read").arg(entry.fileName());
            return false;
        }
        m_courseware.insert(entry.fileName(), file.readAll());
    }
    // Comes last because the deck package is built from the deck.html loaded above.
    return addDeckPackages(dir, error);
}

// Deck pages reach the client's "context" with Qt's own channel script. A page served over
// HTTP or from a package cannot load it from qrc:, so it goes beside them, read from Qt's
// resource now; the two demo packages are made here with it.
bool ServiceState::addDeckPackages(const QDir& dir, QString* error)
{
    // Names the channel library, so that it is loaded and its resource is there.
    Q_UNUSED(QWebChannel::staticMetaObject.className());
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the web channel script is not in Qt's resources");
        return false;
    }
    const QByteArray script = channel.readAll();
    // Replaces a file of the same name from the folder, so the pages get the script of the Qt in
    // use.
    m_courseware.insert(QStringLiteral("qwebchannel.js"), script);
    QFile game(dir.filePath(QStringLiteral("package/index.html")));
    // The game page lies in a subfolder the loading above does not enter, so it is read here and
    // is not served as a page of its own.
    const QList<QPair<QString, QByteArray>> pages{
        {QStringLiteral("deck.zip"), m_courseware.value(QStringLiteral("deck.html"))},
        {QStringLiteral("game.zip"), game.open(QIODevice::ReadOnly) ? game.readAll() : QByteArray()},
    };
    QTemporaryDir temp;
    for (const auto& page : pages) {
        // A missing page only means that its package is not offered.
        if (page.second.isEmpty())
            continue;
        const QString path = temp.filePath(page.first);
        QFile zip(path);
        // The package is opened for reading only once it was written. On failure the message below
        // replaces whatever writePackage put into error.
        if (!writePackage(path, {{QByteArrayLiteral("index.html"), page.second}, {QByteArrayLiteral("qwebchannel.js"), script}},
                          error)
            || !zip.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the demo package %1 cannot be made").arg(page.first);
            return false;
        }
        // The bytes are kept in memory because the temporary folder goes away when this function
        // returns.
        m_courseware.insert(page.first, zip.readAll());
    }
    return true;
}

// The name is looked up in the map and is not used as a path, so only what was loaded at the start
// can be asked for, by its exact name and case.
bool ServiceState::coursewareFile(const QString& name, QByteArray* bytes) const
{
    const auto it = m_courseware.constFind(name);
    if (it == m_courseware.constEnd())
        return false;
    *bytes = *it;
    return true;
}

} // namespace LocalService
