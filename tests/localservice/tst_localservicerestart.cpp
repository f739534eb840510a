// The local service's answers to an upload whose body it left unread: what follows such a body
// is never read as a next request.

#include "localservicefixture.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"
#include "sdk/orvix/roomevent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace OrvixSdk;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000013");
const QString kMaths = QStringLiteral("demo-live-maths");
const QString kMathsName = QStringLiteral("Maths, live now");
constexpr uint32_t kBoardMetaKey = 0x01000001u;

QString passwordOf(const QString& phone)
{
    return LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString();
}

SignedIn signIn(const LocalServiceProcess& service, const QString& phone)
{
    return service.signIn(phone, passwordOf(phone));
}

// A drawn segment as a member sends it; `n` makes each one its own.
std::string inkRecord(int n)
{
    return "segment " + std::to_string(n) + std::string(24, char('a' + n % 26));
}

bool hasEvent(const QList<RoomEvent>& events, RoomEventKind kind, const std::string& bytes)
{
    for (const RoomEvent& e : events) {
        if (e.kind == kind && e.bytes == bytes)
            return true;
    }
    return false;
}

// Every object of a JSON answer that names a course, wherever it sits.
void coursesIn(const QJsonValue& value, QList<QJsonObject>* out)
{
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            coursesIn(v, out);
    } else if (value.isObject()) {
        const QJsonObject o = value.toObject();
        if (o.contains(QLatin1String("course_id")) && o.contains(QLatin1String("room_id")))
            out->append(o);
        for (const QJsonValue& v : o)
            coursesIn(v, out);
    }
}

QJsonObject courseInfo(const LocalServiceProcess& service, const SignedIn& user, const QString& courseId)
{
    return service.post(QStringLiteral("/course/record_info"), {{QStringLiteral("course_id"), courseId}}, &user)
        .value(QLatin1String("info"))
        .toObject()
        .value(QLatin1String("course_info"))
        .toObject();
}

// A POST with headers of its own; the answer's body.
QByteArray postWith(const LocalServiceProcess& service, const QString& path, const QByteArray& body,
                    const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://") + service.httpAuthority() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    for (const auto& header : headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply* reply = manager.post(request, body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        done.wait(VX::Test::scaledTimeout(10000));
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// An upload slot of the upload library for `user`; its token, empty when refused.
QByteArray uploadToken(const LocalServiceProcess& service, const SignedIn& user, qint64 size,
                       const QByteArray& drivePath = QByteArray())
{
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!drivePath.isEmpty())
        headers.append({"X-Vorda-Filepath", drivePath});
    const QByteArray answer = postWith(service, QStringLiteral("/filesys/ask_auth"),
                                       json({{QStringLiteral("uid"), double(user.uid)},
                                             {QStringLiteral("file_key"), QStringLiteral("kept.pdf")},
                                             {QStringLiteral("size"), double(size)}}),
                                       headers);
    return QJsonDocument::fromJson(answer).object().value(QLatin1String("token")).toString().toLatin1();
}

} // namespace

class TstLocalServiceRestart : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;

    bool startOn(const QString& dataFolder, const QStringList& more = QStringList())
    {
        return m_service.start(QStringList{QStringLiteral("--data-folder"), dataFolder} + more);
    }

    // Ends the service as the row says: killed outright, or asked to stop.
    void endService(bool killed)
    {
        if (killed) {
            QVERIFY(m_service.pid() > 0);
            QCOMPARE(::kill(pid_t(m_service.pid()), SIGKILL), 0);
        }
        m_service.stop();
    }

    quint32 roomOf(const SignedIn& user, const QString& courseId)
    {
        return quint32(courseInfo(m_service, user, courseId).value(QLatin1String("room_id")).toDouble());
    }

private slots:
    void abandonedUploadBodyEndsConnection_data()
    {
        QTest::addColumn<bool>("validToken");
        QTest::addColumn<int>("declared");
        QTest::addColumn<bool>("closes");
        QTest::newRow("unknown upload token") << false << 20000 << true;
        QTest::newRow("body longer than the slot") << true << 100 << true;
        QTest::newRow("body read whole") << true << 20000 << false;
    }

    // What follows an upload body the service left unread is never taken as a next request:
    // the connection ends after the answer. A body read whole keeps it for the next one.
    void abandonedUploadBodyEndsConnection()
    {
        QFETCH(bool, validToken);
        QFETCH(int, declared);
        QFETCH(bool, closes);
        QTemporaryDir data;
        QVERIFY(startOn(data.path()));
        const SignedIn teacher = signIn(m_service, kTeacherPhone);
        const QByteArray token = validToken ? uploadToken(m_service, teacher, declared) : QByteArray(48, 'f');
        QVERIFY(!token.isEmpty());
        // A body whose tail is a whole request of its own.
        const QByteArray next = "GET /replays/nothing.rec HTTP/1.1\r\nHost: x\r\n\r\n";
        const QByteArray body = QByteArray(20000 - next.size(), 'b') + next;
        QTcpSocket socket;
        const QString authority = m_service.httpAuthority();
        socket.connectToHost(authority.section(QLatin1Char(':'), 0, 0), quint16(authority.section(QLatin1Char(':'), -1).toUInt()));
        QVERIFY(socket.waitForConnected(VX::Test::scaledTimeout(5000)));
        socket.write("POST /upload HTTP/1.1\r\nHost: x\r\nX-Upload-Token: " + token
                     + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\n\r\n" + body);
        // A second request after it, as a keep-alive client sends one.
        socket.write("GET /replays/second.rec HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answers;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < VX::Test::scaledTimeout(4000) && socket.state() == QAbstractSocket::ConnectedState) {
            socket.waitForReadyRead(100);
            answers += socket.readAll();
            if (!closes && answers.count("HTTP/1.1 ") >= 2)
                break;
        }
        answers += socket.readAll();
        if (closes) {
            QCOMPARE(answers.count("HTTP/1.1 "), 1);
            QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
            QVERIFY(!m_service.log().contains("request head refused"));
        } else {
            // The upload's answer and then the second request's.
            QCOMPARE(answers.count("HTTP/1.1 "), 2);
            QVERIFY(answers.contains("no such record file"));
        }
    }

};

VX_TEST_CORE_MAIN(TstLocalServiceRestart)
#include "tst_localservicerestart.moc"
