#pragma once

// The passwords users set for themselves. A password arrives as the hex MD5 that a client
// sends at sign-in; only a salted PBKDF2-SHA256 of it is kept, in memory and in one file of
// the data folder, which is written before a change is reported as made. A code sign-in of
// such an account hands out a random secret that a later password sign-in may send in the
// password's place (the client's remembered login); only its SHA-256 is kept. Accounts whose
// password was never changed keep their demo password. Every member function may be called
// from any thread.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <mutex>

namespace LocalService {

class PasswordStore {
public:
    // Qt's PBKDF2 takes about 3 µs an iteration here: some 60 ms a check, paid only by
    // accounts whose users set a password, one check at a time per account.
    static constexpr int kIterations = 20000;
    // Kept entries may carry their own count, within these bounds.
    static constexpr int kMinIterations = 1000;
    static constexpr int kMaxIterations = 10000000;
    static constexpr int kSaltBytes = 16;
    // Remembered secrets per account: the oldest goes when a new one would pass this.
    static constexpr int kMaxRemembered = 16;

    // Takes in what `file` holds for the uids `known` accepts and writes every later change to
    // it first. False, with the reason naming the file, when a file there cannot be read whole
    // (unreadable, no passwords object, an entry that is not whole): no account may fall back
    // to its demo password, so the service does not start; the file is left as it is.
    bool keepIn(const QString& file, const std::function<bool(quint32 uid)>& known, QString* error);

    bool hasOwnPassword(quint32 uid) const;
    // Whether `digest` signs uid in: its own password or one of its remembered secrets, or,
    // while it has no password of its own, `demoDigest`.
    bool matches(quint32 uid, const QString& digest, const QString& demoDigest) const;
    // The account's own password from now on; its remembered secrets end. False, with nothing
    // changed and the reason a member is shown, when it cannot be kept.
    bool setPassword(quint32 uid, const QString& digest, QString* error);
    // A new secret a password sign-in of uid may send; empty when it cannot be kept.
    QString remember(quint32 uid, QString* error);

private:
    struct Entry {
        QByteArray salt;
        int iterations = kIterations;
        QByteArray hash;
        QList<QByteArray> remembered; // SHA-256 of each secret, oldest first
    };
    static QByteArray derive(const QString& digest, const QByteArray& salt, int iterations);
    // Writes m_entries to m_file (when set); m_mutex held.
    bool writeLocked(QString* error) const;

    mutable std::mutex m_mutex;
    QMap<quint32, Entry> m_entries;
    QString m_file;
};

} // namespace LocalService
