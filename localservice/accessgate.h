#pragma once

// Who may reach what in the service, decided in one place. Every HTTP route, file and replay
// fetch, upload body, room entry and resume, media signalling, push session and peek stream
// asks the gate: first who is asking (no sign-in, a live sign-in, an ended one), then whether
// what that caller is to the thing asked for is among what the table allows for its kind.
// Every member function may be called from any thread.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <vector>

namespace LocalService {

class ServiceState;
struct DemoAccount;
struct DemoCourse;

class AccessGate {
public:
    enum class SignIn { None, Ended, Live };
    struct Caller {
        SignIn signIn = SignIn::None;
        quint32 uid = 0;
        const DemoAccount* account = nullptr; // a live sign-in's account
        QByteArray signInHash;                // SHA-256 (raw) of a live sign-in's token
        bool live() const { return signIn == SignIn::Live && account; }
    };

    // What a caller is to the thing it asks for; a rule names the ones it lets in.
    enum Relation : unsigned {
        Anyone = 1u << 0,     // no sign-in needed
        Owner = 1u << 1,      // a live sign-in to its own account (and drive)
        Teacher = 1u << 2,    // of the course
        Assistant = 1u << 3,  // of the course
        Student = 1u << 4,    // of the course
        Watching = 1u << 5,   // a supervisor of the organisation while the class is live
        Supervisor = 1u << 6, // a supervisor of the organisation
        PlacedIn = 1u << 7,   // a member, or a supervisor watching, of a class the file was placed in
    };

    enum class Kind { SignInForms, Published, OwnAccount, Course, LiveClass, CourseHistory, DriveFile, Supervision };
    struct Rule {
        Kind kind;
        const char* what;  // the kind, in words
        unsigned who;      // Relation bits
        const char* where; // the routes and ports it covers
    };
    // The one table the gate enforces (the README shows it).
    static const std::vector<Rule>& table();
    static const Rule& ruleOf(Kind kind);
    // The relations of a rule in words, as the README lists them.
    static QString whoText(unsigned who);

    // The thing asked for: a course or class, or a drive file (owner and path).
    struct Target {
        const DemoCourse* course = nullptr;
        quint32 owner = 0;
        QString path;
    };

    explicit AccessGate(ServiceState& state);

    // Who presents that uid and token: None when either is missing, Live when the token is a
    // sign-in of that uid now, else Ended.
    Caller identityOf(quint32 uid, const QString& token) const;
    Caller identityOf(const QString& uidText, const QString& token) const;
    // Who holds a sign-in known by its token's SHA-256 (raw), as a room ticket keeps it: Live
    // while it is one of the uid's sign-ins, Ended once it ended.
    Caller identityOfSignIn(quint32 uid, const QByteArray& signInHash) const;
    // Who presents a signature this gate made for `what` (see sign): the sign-in it was made
    // for while that lives; Ended for one that ended or was never made here.
    Caller identityOfSigned(quint32 uid, const QString& what, const QString& signature) const;

    // What the caller is to the target, as Relation bits.
    unsigned relationsOf(const Caller& caller, const Target& target) const;
    // Whether the table lets the caller reach a thing of that kind.
    bool mayReach(const Caller& caller, Kind kind, const Target& target) const;
    // The same for a kind of no particular thing (own account, supervision, published files).
    bool mayReach(const Caller& caller, Kind kind) const;

    // The questions of the rooms, the media signalling, the push peer and the peek service.
    bool mayEnterClass(const Caller& caller, const DemoCourse& course) const;
    bool maySignalMedia(const Caller& caller, const DemoCourse& course) const;
    bool mayPush(const Caller& caller) const;
    bool mayPeek(const Caller& caller) const;

    // A signature of `what` for the caller's live sign-in (hex), good while it lives; empty for
    // any other caller.
    QString sign(const Caller& caller, const QString& what) const;
    // The path with the caller's signature ("?uid=…&sign=…"): an address a client opens
    // without sign-in headers (a report in a web view); the bare path for no live caller.
    QString signedAddress(const Caller& caller, const QString& path) const;

    // The ticket a supervisor's peeker presents in its hello, good while the sign-in lives; and
    // who presents one (uid: the hello's self id).
    QString peekTicket(const Caller& caller) const;
    Caller identityOfPeeker(quint32 selfId, const QString& ticket) const;

    // Whether the owner placed that drive file, as it is now, in a room `reaches` accepts.
    bool placedInReach(quint32 owner, const QString& path, const std::function<bool(quint32 roomId)>& reaches) const;

private:
    QByteArray signatureOf(quint32 uid, const QByteArray& signInHash, const QString& what) const;
    Caller liveCaller(quint32 uid, const QByteArray& signInHash) const;
    unsigned courseRelations(const Caller& caller, const DemoCourse& course) const;

    ServiceState& m_state;
    const QByteArray m_key; // signs addresses and peek tickets, new each run
};

} // namespace LocalService
