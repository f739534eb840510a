#pragma once

// What the HTTP API, the push peer and the rooms share: the demo data, the
// sign-in tokens, praise counts, upload slots, demo rooms, the update file store
// and the drive. Every member function may be called from any thread.

#include "localservice/demodata.h"
#include "localservice/demodrive.h"
#include "localservice/passwordstore.h"
#include "localservice/updatestore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <QVector>
#include <QString>

#include <functional>
#include <QHash>

#include <memory>
#include <mutex>

class QDir;

namespace LocalService {

class AccessGate;
class RoomHost;
class ClassRecordings;
class DrivePlacements;
class MediaService;
class DataBudget;

class ServiceState {
public:
    ServiceState(const DemoData& data, RoomHost& rooms, const QString& uploadDir, const QString& updateStoreDir);

    const DemoData& data() const { return m_data; }
    RoomHost& rooms() { return m_rooms; }
    const RoomHost& rooms() const { return m_rooms; }
    QString uploadDir() const { return m_uploadDir; }
    const UpdateStore& updateStore() const { return m_updateStore; }

    // The one verification code of this run (shown on the console at start, never logged).
    QString demoCode() const { return m_demoCode; }
    // A new random login code, as long as the run's.
    static QString newLoginCode();

    // Keeps the sign-ins of every run in `file`, so users stay signed in across a restart. The
    // file holds each token's SHA-256 and its uid, never a token. A file that cannot be taken in
    // is moved aside (named in `warning`) and the service starts with no sign-ins; false, with
    // the reason, only when it cannot be moved aside either.
    bool keepSessionsIn(const QString& file, QString* warning, QString* error);

    // A new token of uid; empty, with the reason a member is shown, when the sign-in cannot be
    // kept in the sessions file. An account holds at most kMaxSignInsPerAccount sign-ins: a new
    // one past that ends the account's oldest, as a sign-off would.
    QString issueToken(quint32 uid, QString* notKept = nullptr);
    static constexpr int kMaxSignInsPerAccount = 32;
    bool tokenValid(quint32 uid, const QString& token) const;
    // The uid a token was issued to, 0 for none.
    quint32 tokenOwner(const QString& token) const;
    // The name of a token's sign-in as room tickets carry it: the token's SHA-256 in hex.
    static QString signInOf(const QString& token);
    // The SHA-256 (raw) of each token of the user that works now. Never waits on the disk: the
    // rooms' thread asks it (through the gate) at every entry and resume.
    QVector<QByteArray> signInsOf(quint32 uid) const;
    // Who may reach what: asked by every route and port.
    AccessGate& gate() const { return *m_gate; }
    // Every token of the user stops working, with the upload slots opened with them, and what
    // each sign-in opened in the rooms ends; how many tokens there were.
    int revokeTokensOf(quint32 uid);
    // The token with that SHA-256 (raw bytes) stops working, when it is the user's, and the
    // upload slots opened with it and what it opened in the rooms end.
    void revokeToken(quint32 uid, const QByteArray& tokenHash);
    // Ends the user's push sessions (they are told they were signed out); set by the
    // service's main. Without it, nothing.
    std::function<void(quint32 uid)> endPushSessionsOf;

    // Whether the hex MD5 a sign-in sends is the account's password (the demo one until the
    // user sets one) or a secret a code sign-in handed out for it.
    bool passwordMatches(const DemoAccount& account, const QString& digest) const;
    // The account's password from now on, kept in the passwords file before this returns
    // true; false, with the old password standing, when it cannot be kept.
    bool setPassword(quint32 uid, const QString& digest, QString* error);
    // What a code sign-in hands out for the client's remembered login: the demo password's
    // digest, or for a password the user set, a new secret; empty when it cannot be kept.
    QString rememberedLogin(const DemoAccount& account, QString* error);
    // Keeps the passwords users set in `file` across restarts (see PasswordStore); false with
    // the reason when a file there cannot be read: the service does not start then.
    bool keepPasswordsIn(const QString& file, QString* error);

    enum class Praise { Counted, AllowanceUsed, NotKept };
    // Counts one praise for uid unless the course's praises already reach `allowance`; NotKept,
    // with the reason a member is shown and nothing counted, when it cannot be written.
    Praise addPraise(const QString& courseId, quint32 uid, quint32 allowance, QString* notKept = nullptr);
    QMap<quint32, quint32> praises(const QString& courseId) const;
    // Keeps the classes ended here in `file` (DemoData::withClassEnded), as `held` starts.
    void keepHeldClassesIn(const QString& file, const QJsonObject& held);
    // A class ended now: kept as a past course, and its course offered afresh at the next start.
    // False, with the reason a member is shown and nothing changed, when it cannot be kept.
    bool classEnded(const DemoCourse& course, QString* notKept = nullptr);
    // Reads a small JSON object file of the data folder: an empty object when there is none; a
    // file that cannot be taken in is moved aside, `warning` saying where. False, with the
    // reason, when such a file cannot be moved aside either.
    static bool readKeptObject(const QString& file, QJsonObject* out, QString* warning, QString* error);

    // Keeps the praise counts in `file` across restarts: those it holds are taken in, and each
    // praise is written to it first. A file that cannot be taken in is moved aside (named in
    // `warning`); false, with the reason, when it cannot be moved aside either.
    bool keepPraiseIn(const QString& file, QString* warning, QString* error);

    struct Upload {
        quint32 uid = 0;
        QString fileKey;
        qint64 size = 0;
        bool anonymousLog = false; // a log without a user (uid 0), kept under "logs/"
        QString storedName; // generated, inside uploadDir
        bool receiving = false; // a body is being written to it
        bool stored = false;
        QByteArray md5;     // hex, once stored
        QString netPath;    // the drive path the upload names, when it is one
        bool delivered = false;
        QByteArray signIn;  // SHA-256 of the sign-in token the slot was opened with; empty for a log
        quint64 opened = 0; // order of opening
    };
    static constexpr int kMaxUploads = 1000;
    // Of those, the most one user holds: a new one lets go of the user's oldest without a body
    // on its way, so no user can take up everybody's slots.
    static constexpr int kMaxUploadsPerUser = 64;
    // How much the data folder may hold; set by the service's main, null for no bound.
    const DataBudget* budget = nullptr;
    // Of those, the most that anonymous log uploads may take.
    static constexpr int kMaxAnonymousLogUploads = 200;
    // A token for a new upload slot; empty when the slots (or the anonymous ones) are used up.
    QString beginUpload(const Upload& upload);
    bool upload(const QString& token, Upload* out) const;
    enum class BodyClaim { Claimed, Taken, Unknown, Crowded };
    // A slot takes one body: Claimed (and the slot receiving) only for a slot that has neither
    // a body on its way nor one stored.
    // Crowded when the bodies of the slot's user on their way would then declare more than
    // `maxReceivingBytes` (negative: no bound); those without a user count as one user.
    BodyClaim claimUploadBody(const QString& token, Upload* out, qint64 maxReceivingBytes = -1);
    // The claimed body was not stored: the slot may take another.
    void releaseUploadBody(const QString& token);
    // The claimed body is stored; `md5` (hex) is that of the bytes written.
    void markStored(const QString& token, const QByteArray& md5);
    // A stored upload that did not reach the drive may be delivered again.
    void unmarkDelivered(const QString& token);
    // True the first time only: a stored upload reaches the drive once.
    bool markDelivered(const QString& token);

    // The demo courseware served below /courseware/: the files of one folder, read at start,
    // with the web channel script and the two deck packages made from its pages ("deck.zip"
    // the converted deck, "game.zip" the HTML package). False when the folder cannot be read;
    // files above kMaxCoursewareFile are left out.
    static constexpr qint64 kMaxCoursewareFile = 16 * 1024 * 1024;
    bool loadCourseware(const QString& folder, QString* error);
    // A file of that folder by its exact name; false for any other name.
    bool coursewareFile(const QString& name, QByteArray* bytes) const;

    DemoDrive& drive() { return m_drive; }
    // How long the drive takes to convert a file, in milliseconds.
    int convertMs = 1000;
    // Where the supervision peek service listens ("host:port"); empty while it does not.
    QString peekAddress;
    // How often a demo class of the organisation starts or ends, for supervisors.
    int supervisionTurnMs = 20000;
    // The room of the running class a uid hosts, 0 when none (set by the supervision area).
    std::function<quint32(quint32 uid)> supervisedRoomOf;
    // Runs work after delayMs on the service's main thread; set by the service's main. Without
    // it, work runs at once.
    std::function<void(int delayMs, std::function<void()> work)> runLater;

    // The record files of the classes; set by the service's main, null without.
    ClassRecordings* recordings = nullptr;
    // The classes' rooms on the media server; null when the service runs without media.
    MediaService* media = nullptr;
    // The drive files placed in each class; set by the service's main. Without it, a drive file
    // goes to its owner only.
    DrivePlacements* placements = nullptr;

    // Rooms made through the demo room endpoints: room id to member ids.
    quint32 createDemoRoom(quint32 teacherUid);
    bool destroyDemoRoom(quint32 roomId);
    bool demoRoomExists(quint32 roomId) const;

    // Sends a push message to a signed-in user, for routes that notify one; set by the
    // service's main, false when the user has no push session.
    std::function<bool(quint32 uid, int msgid, const QByteArray& body)> pushToUser;

    // The device a member's client reported on its last room connect, over that of the demo data.
    DemoDevice deviceOf(const DemoAccount& account) const;
    void setReportedDevice(quint32 uid, const DemoDevice& device);

    // Nick names changed through the API, over those of the demo data.
    QString nickNameOf(const DemoAccount& account) const;
    // False, with the reason a member is shown and the old name standing, when the name
    // cannot be kept.
    bool setNickName(quint32 uid, const QString& nickName, QString* notKept = nullptr);
    // A name the service takes: not blank, at most 32 characters, no control characters.
    static bool acceptableNickName(const QString& name);
    // Keeps changed nick names in `file` across restarts: the names it already holds for demo
    // accounts are taken in, and every change is written to it first. A file that cannot be
    // taken in is moved aside (named in `warning`); false, with the reason, when it cannot be
    // moved aside either.
    bool keepNickNamesIn(const QString& file, QString* warning, QString* error);

    // A photo address of the demo data that starts with "/" names a file of this service:
    // it is given out under the address the API listens on, set once it does.
    void setPublicBase(const QString& base);
    QString photoUrlOf(const DemoAccount& account) const;

    // The main courseware of a course, a cloud-drive path; empty for none. It starts as the
    // demo data's and follows what its host sets or deletes while the service runs.
    // A course's answer card: the quiz, who it was posed to and their answers in topic order.
    struct AnswerCard {
        int flag = 0; // 0 none, 1 answering, 2 ended
        QVector<QString> options;
        QVector<QString> results;
        QVector<QString> participants; // "uid/name", as posed
        qint64 startTs = 0;
        QMap<QString, QVector<QPair<QString, qint64>>> answers; // by "uid/name"
    };
    AnswerCard answerCard(const QString& courseId) const;
    // Runs `change` on the course's card under the lock and hands back its result.
    int changeAnswerCard(const QString& courseId, const std::function<int(AnswerCard&)>& change);

    // A course's dice, race and timer. Times are the service's clock in milliseconds.
    struct ClassTools {
        int dice = -1; // -1 closed, 0 open, 1 to 6 the last roll
        bool raceOn = false;
        qint64 raceStartMs = 0;
        int raceLastTime = 5;    // answering time, seconds
        int racePrepareTime = 3; // countdown before answering, seconds
        int choiceFlag = 0;      // 0 no result yet, 1 a winner, -1 nobody
        quint32 choice = 0;
        QVector<quint32> raceUids; // in the order they buzzed, each once
        bool timerOn = false;
        qint64 timerStartMs = 0;
        int timerCount = 0;
        int lastCount = 0;
    };
    ClassTools classTools(const QString& courseId) const;
    // Runs `change` on the course's tools under the lock and hands back its result.
    int changeClassTools(const QString& courseId, const std::function<int(ClassTools&)>& change);

    QString mateOf(const DemoCourse& course) const;
    void setMate(const QString& courseId, const QString& netPath);

    // Quick trial classes: 0, and the moment noted, when the user may create one at `now`;
    // else the seconds still to wait.
    int trialWaitSecs(quint32 uid, qint64 now, int intervalSecs);

    // The address under which the service's own files are given out.
    QString publicBase() const;

    static QString randomHex(int bytes);

private:
    bool addDeckPackages(const QDir& dir, QString* error);
    // The sessions file holding `tokens`; m_sessionsWriteMutex held. False, with the failure,
    // when not written.
    bool writeSessionsLocked(const QMap<QString, quint32>& tokens, QString* notKept = nullptr) const;
    // After an ended sign-in: a sessions file that cannot be written anew goes, so that no
    // ended token comes back after a restart. m_sessionsWriteMutex held.
    void keepRevocationLocked(const QMap<QString, quint32>& tokens);
    // What the ended sign-ins (token hashes in hex) opened in the rooms ends.
    void endSignIns(const QStringList& signIns);
    // Forgets the upload slots of a sign-in that ended; m_mutex held.
    void dropUploadsLocked(const std::function<bool(const Upload&)>& ended);
    const DemoData& m_data;
    RoomHost& m_rooms;
    const QString m_uploadDir;
    const UpdateStore m_updateStore;
    const QString m_demoCode;
    mutable std::mutex m_mutex;
    // The sign-ins, keyed by the token's SHA-256 (hex), under a lock of their own that is never
    // held across a write: the sessions file is written under m_sessionsWriteMutex, which
    // keeps its writes in order.
    mutable std::mutex m_tokenMutex;
    std::mutex m_sessionsWriteMutex;
    QMap<QString, quint32> m_tokens;
    // When each sign-in was made, in the order of this run (those read from the file first).
    QHash<QString, quint64> m_tokenOrder;
    quint64 m_nextTokenOrder = 0;
    QString m_sessionsFile;
    QMap<QString, QMap<quint32, quint32>> m_praise;
    QString m_praiseFile;
    QString m_heldClassesFile;
    QJsonObject m_heldClasses;
    QHash<quint32, qint64> m_lastTrial;
    QMap<QString, Upload> m_uploads;
    int m_anonymousLogUploads = 0;
    quint64 m_uploadsOpened = 0;
    QMap<quint32, quint32> m_demoRooms;
    QMap<quint32, QString> m_nickNames;
    PasswordStore m_passwords;
    QMap<quint32, DemoDevice> m_reportedDevices;
    QString m_nickNamesFile;
    QMap<QString, QString> m_mates;
    QMap<QString, AnswerCard> m_answerCards;
    QMap<QString, ClassTools> m_classTools;
    QString m_publicBase;
    DemoDrive m_drive;
    QMap<QString, QByteArray> m_courseware; // written before the servers start, then read only
    quint32 m_nextDemoRoom = 990001;
    std::shared_ptr<AccessGate> m_gate;
};

} // namespace LocalService
