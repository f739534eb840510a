/*
 * Keeps each account's own password as a salted PBKDF2 hash, with hashes of remembered secrets
 * that are accepted in its place. The entries live in one map under m_mutex, and the file is a
 * full copy of it. keepIn loads that file and sets its path; until then changes stay in memory.
 * setPassword and remember change the map, write it out under the same lock and undo the change
 * when the write fails. matches falls back to the demo digest for an account without an entry.
 */
#include "localservice/passwordstore.h"

#include "localservice/keptfile.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace LocalService {

namespace {

constexpr int kHashBytes = 32;
constexpr int kSecretBytes = 16; // 32 hex digits, the form of a password digest
constexpr qint64 kMaxFile = 4 * 1024 * 1024;

QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    for (int i = 0; i < count; ++i)
        out[i] = char(QRandomGenerator::system()->bounded(256));
    return out;
}

// Lower-casing first makes a hex digest hash the same in either letter case.
QByteArray sha256(const QString& text)
{
    return QCryptographicHash::hash(text.toLower().toLatin1(), QCryptographicHash::Sha256);
}

// Takes as long whatever the bytes hold.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    // Differences gather in diff instead of ending the loop at the first one.
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

// Hex of exactly `bytes` bytes, else empty.
QByteArray fromHex(const QJsonValue& value, int bytes)
{
    // For 32 bytes the text must have 64 digits. Upper case is refused, and a value that is not a
    // string reads as empty text and fails the length test.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]*$"));
    const QString text = value.toString();
    if (text.size() != bytes * 2 || !hex.match(text).hasMatch())
        return QByteArray();
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace

// Stored hashes depend on the lower-casing, the algorithm and kHashBytes, none of which the file
// records: changing one stops existing passwords from matching.
QByteArray PasswordStore::derive(const QString& digest, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, digest.toLower().toLatin1(), salt,
                                              iterations, kHashBytes);
}

bool PasswordStore::keepIn(const QString& file, const std::function<bool(quint32)>& known, QString* error)
{
    // Entries gather here and reach m_entries only once the whole file has passed, so a refusal
    // leaves the store as it was.
    QMap<quint32, Entry> kept;
    QByteArray bytes;
    KeptFile::Failure failure;
    const KeptFile::Read got = KeptFile::read(file, kMaxFile, &bytes, &failure);
    const auto refuse = [&](const QString& why) {
        *error = QStringLiteral("the passwords file %1 cannot be read (%2); no account may fall back to its demo "
                                "password, so the service does not start: mend the file or move it away")
                     .arg(file, why);
        return false;
    };
    if (got == KeptFile::Read::Unreadable)
        return refuse(KeptFile::whatOf(failure));
    if (got == KeptFile::Read::Whole) {
        QJsonParseError parsed{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parsed);
        const QJsonValue passwords = doc.object().value(QLatin1String("passwords"));
        // Text that does not parse gives an empty object above, so this test catches it too.
        if (!passwords.isObject())
            return refuse(doc.isObject() ? QStringLiteral("no passwords object") : parsed.errorString());
        const QJsonObject entries = passwords.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            bool ok = false;
            // An unknown uid is skipped before its fields are checked, so a damaged entry of such
            // an account refuses nothing; the next write leaves it out of the file. A key that is
            // not a number goes on to the refusal below.
            const quint32 uid = it.key().toUInt(&ok);
            // An account the demo data no longer has needs no password.
            if (ok && !known(uid))
                continue;
            const QJsonObject fields = it.value().toObject();
            Entry entry;
            entry.salt = fromHex(fields.value(QLatin1String("salt")), kSaltBytes);
            entry.hash = fromHex(fields.value(QLatin1String("hash")), kHashBytes);
            // A missing or non-numeric count reads as 0. The upper bound limits how long a count
            // from the file can make matches work.
            entry.iterations = fields.value(QLatin1String("iterations")).toInt();
            if (!ok || entry.salt.isEmpty() || entry.hash.isEmpty() || entry.iterations < kMinIterations
                || entry.iterations > kMaxIterations)
                return refuse(QStringLiteral("the entry \"%1\" is not whole").arg(it.key().left(16)));
            // A malformed remembered hash is dropped without refusing the file: the account's
            // password still works without it.
            for (const QJsonValue& secret : fields.value(QLatin1String("remembered")).toArray()) {
                const QByteArray hash = fromHex(secret, kHashBytes);
                if (!hash.isEmpty() && entry.remembered.size() < kMaxRemembered)
                    entry.remembered.append(hash);
            }
            kept.insert(uid, entry);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file = file;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        m_entries.insert(it.key(), it.value());
    return true;
}

bool PasswordStore::hasOwnPassword(quint32 uid) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.contains(uid);
}

bool PasswordStore::matches(quint32 uid, const QString& digest, const QString& demoDigest) const
{
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_entries.constFind(uid);
        // The demo digest counts only while the account has no entry; after setPassword it no
        // longer matches by this path.
        if (it == m_entries.constEnd())
            return sameBytes(digest.toLower().toLatin1(), demoDigest.toLower().toLatin1());
        entry = *it;
    }
    // The slow derivation runs outside the lock.
    const QByteArray secret = sha256(digest);
    // The digest may be a remembered secret or the password's own. All kept hashes are compared
    // without stopping at a hit, but a hit spares the slow derivation.
    bool remembered = false;
    for (const QByteArray& kept : qAsConst(entry.remembered))
        remembered |= sameBytes(secret, kept);
    return remembered || sameBytes(derive(digest, entry.salt, entry.iterations), entry.hash);
}

bool PasswordStore::setPassword(quint32 uid, const QString& digest, QString* error)
{
    // A fresh entry has no remembered secrets, so a password change ends those handed out before.
    // Its iteration count is stored with the hash, so matches repeats the same derivation.
    Entry entry;
    entry.salt = randomBytes(kSaltBytes);
    entry.hash = derive(digest, entry.salt, entry.iterations);
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto before = m_entries.constFind(uid);
    const bool had = before != m_entries.constEnd();
    const Entry previous = had ? *before : Entry();
    m_entries.insert(uid, entry);
    if (writeLocked(error))
        return true;
    // The lock is still held, so no other thread sees the password that could not be written.
    if (had)
        m_entries.insert(uid, previous);
    else
        m_entries.remove(uid);
    return false;
}

// Returns the secret in plain form this once, as only its hash is kept; an empty string means
// failure, with the reason in `error`.
QString PasswordStore::remember(quint32 uid, QString* error)
{
    const QString secret = QString::fromLatin1(randomBytes(kSecretBytes).toHex());
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(uid);
    if (it == m_entries.end()) {
        *error = QStringLiteral("uid %1 has no password of its own").arg(uid);
        return QString();
    }
    const QList<QByteArray> previous = it->remembered;
    it->remembered.append(sha256(secret));
    // New hashes go at the end, so the oldest secret is the first to stop working.
    while (it->remembered.size() > kMaxRemembered)
        it->remembered.removeFirst();
    if (writeLocked(error))
        return secret;
    it->remembered = previous;
    return QString();
}

// The caller must hold m_mutex: it is not taken here, and locking it twice in one thread is not
// allowed.
bool PasswordStore::writeLocked(QString* error) const
{
    if (m_file.isEmpty())
        return true;
    QJsonObject passwords;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        QJsonArray remembered;
        for (const QByteArray& hash : it->remembered)
            remembered.append(QString::fromLatin1(hash.toHex()));
        // keepIn reads back these field names and the lower-case hex that toHex gives, so both
        // sides must change together.
        passwords.insert(QString::number(it.key()),
                         QJsonObject{{QStringLiteral("salt"), QString::fromLatin1(it->salt.toHex())},
                                     {QStringLiteral("iterations"), it->iterations},
                                     {QStringLiteral("hash"), QString::fromLatin1(it->hash.toHex())},
                                     {QStringLiteral("remembered"), remembered}});
    }
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("passwords"), passwords}}).toJson();
    KeptFile::Failure failure;
    if (!KeptFile::write(m_file, text, &failure)) {
        *error = KeptFile::reasonOf(failure);
        return false;
    }
    return true;
}

} // namespace LocalService
