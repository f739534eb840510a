// Uploads and the drive against the real local service, as clients and a hostile user drive
// them: an upload slot takes one body, and a stored body is named by the bytes written; a
// drive file placed in a class and then replaced under its name is not shown to the class; a
// drive filled to its bound with long paths holds every answered change after a restart; a
// killed service's upload temporary is gone at the next start; uploads running together stay
// within the data folder's bound.

#include "driverecords.h"
#include "localservicefixture.h"
#include "testenvironment.h"

#include "sdk/orvix/orvixsdk.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace OrvixSdk;
using VX::Test::LocalServiceProcess;
using VX::Test::RoomClient;
using VX::Test::SignedIn;
using VX::Test::boardPictureRecord;
using VX::Test::driveFilePath;
using VX::Test::passwordOf;

namespace {

const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000011");
const QString kLateStudentPhone = QStringLiteral("13800000013");
constexpr quint32 kMathsRoom = 880001; // teacher 10001, students 20001, 20002, 3000000001
// The code of a body sent to a slot that has one.
constexpr int kSlotTaken = 28;

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; i += 4) {
        const quint32 word = QRandomGenerator::global()->generate();
        memcpy(bytes.data() + i, &word, size_t(qMin(4, size - i)));
    }
    return bytes;
}

QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QList<QPair<QByteArray, QByteArray>> signInHeaders(const SignedIn& user)
{
    return {{"vx-uid", QByteArray::number(user.uid)}, {"vx-token", user.token.toLatin1()}};
}

int codeOf(const QJsonObject& answer) { return answer.value(QLatin1String("code")).toInt(-1); }

// An upload body sent by hand on a connection of its own: the head first, the body when told.
class RawUpload {
public:
    bool begin(const QString& authority, const QByteArray& token, qint64 size)
    {
        const int colon = authority.lastIndexOf(QLatin1Char(':'));
        m_socket.connectToHost(authority.left(colon), quint16(authority.mid(colon + 1).toUInt()));
        if (!m_socket.waitForConnected(VX::Test::scaledTimeout(5000)))
            return false;
        m_socket.write("POST /upload HTTP/1.1\r\nHost: " + authority.toLatin1() + "\r\nX-Upload-Token: " + token
                       + "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(size)
                       + "\r\n\r\n");
        return m_socket.waitForBytesWritten(VX::Test::scaledTimeout(5000));
    }
    void send(const QByteArray& bytes)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            return;
        m_socket.write(bytes);
        while (m_socket.bytesToWrite() > 0 && m_socket.state() == QAbstractSocket::ConnectedState
               && m_socket.waitForBytesWritten(VX::Test::scaledTimeout(5000))) {
        }
    }
    // The answer's code; -1 when none came.
    int answer()
    {
        QByteArray got;
        while (!got.contains("\r\n\r\n") || !QJsonDocument::fromJson(got.mid(got.indexOf("\r\n\r\n") + 4)).isObject()) {
            if (!m_socket.waitForReadyRead(VX::Test::scaledTimeout(10000)))
                break;
            got += m_socket.readAll();
        }
        got += m_socket.readAll();
        return codeOf(QJsonDocument::fromJson(got.mid(got.indexOf("\r\n\r\n") + 4)).object());
    }

private:
    QTcpSocket m_socket;
};

} // namespace

class TstLocalServiceDriveFiles : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;
    std::unique_ptr<QTemporaryDir> m_data;

    bool start(const QStringList& more = QStringList())
    {
        return m_service.start(QStringList{QStringLiteral("--data-folder"), m_data->path()} + more);
    }
    QString uploads() const { return QDir(m_data->path()).filePath(QStringLiteral("uploads")); }
    SignedIn signIn(const QString& phone) { return m_service.signIn(phone, passwordOf(phone)); }

    // An upload slot for `size` bytes, for the drive path when one is given; empty when refused.
    QByteArray askSlot(const SignedIn& user, qint64 size, const QString& drivePath = QString())
    {
        auto headers = signInHeaders(user);
        if (!drivePath.isEmpty())
            headers.append({"X-Vorda-Filepath", drivePath.toUtf8()});
        const QJsonObject ask{{QStringLiteral("uid"), double(user.uid)},
                              {QStringLiteral("file_key"), QStringLiteral("body.bin")},
                              {QStringLiteral("size"), double(size)}};
        return m_service.postBytes(QStringLiteral("/filesys/ask_auth"), QJsonDocument(ask).toJson(), headers)
            .value(QLatin1String("token"))
            .toString()
            .toLatin1();
    }

    // A file uploaded into the user's drive as the client does it: registered, sent, confirmed.
    bool uploadToDrive(const SignedIn& user, const QString& folder, const QString& name, const QByteArray& bytes)
    {
        const int registered = codeOf(m_service.post(QStringLiteral("/netdisk/upload_file"),
                                                     {{QStringLiteral("upload_dir"), folder},
                                                      {QStringLiteral("filename"), name},
                                                      {QStringLiteral("md5"), md5Of(bytes)},
                                                      {QStringLiteral("file_size"), double(bytes.size())}},
                                                     &user));
        if (registered != 24)
            return registered == 0;
        const QByteArray token =
            askSlot(user, bytes.size(), (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) + name);
        return !token.isEmpty()
               && codeOf(m_service.postBytes(QStringLiteral("/upload"), bytes, {{"X-Upload-Token", token}})) == 0
               && codeOf(m_service.postBytes(QStringLiteral("/filesys/fetch_meta"), QByteArray(), {{"X-Upload-Token", token}}))
                      == 0;
    }

    QSet<QString> storedUploads() const
    {
        const QStringList names = QDir(uploads()).entryList({QStringLiteral("*.bin")}, QDir::Files);
        return QSet<QString>(names.begin(), names.end());
    }

private slots:
    void init()
    {
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
    }
    void cleanup() { m_service.stop(); }

    // Two bodies at once on one slot, 200 times: one is stored, the other refused with its
    // code, and the slot names the MD5 of the bytes it holds.
    void oneBodyPerSlot()
    {
        QVERIFY(start());
        const SignedIn user = signIn(kStudentPhone);
        QVERIFY(user.uid != 0);
        constexpr int kPairs = 200;
        constexpr int kSize = 96 * 1024;
        QNetworkAccessManager network;
        QSet<QString> seen = storedUploads();
        int mismatches = 0;
        int refused = 0;
        for (int pair = 0; pair < kPairs; ++pair) {
            const QByteArray token = askSlot(user, kSize);
            QVERIFY(!token.isEmpty());
            const QByteArray bodies[2] = {randomBytes(kSize), randomBytes(kSize)};
            QNetworkReply* replies[2];
            for (int i = 0; i < 2; ++i) {
                QNetworkRequest request(QUrl(QStringLiteral("http://") + m_service.httpAuthority() + QStringLiteral("/upload")));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
                request.setRawHeader("X-Upload-Token", token);
                replies[i] = network.post(request, bodies[i]);
            }
            QTRY_VERIFY_WITH_TIMEOUT(replies[0]->isFinished() && replies[1]->isFinished(), VX::Test::scaledTimeout(10000));
            int codes[2];
            for (int i = 0; i < 2; ++i) {
                codes[i] = codeOf(QJsonDocument::fromJson(replies[i]->readAll()).object());
                replies[i]->deleteLater();
            }
            const QJsonObject meta =
                m_service.postBytes(QStringLiteral("/filesys/fetch_meta"), QByteArray(), {{"X-Upload-Token", token}});
            const QString md5 = meta.value(QLatin1String("md5")).toString();
            const QSet<QString> now = storedUploads();
            const QSet<QString> fresh = now - seen;
            seen = now;
            QCOMPARE(fresh.size(), 1);
            QFile stored(QDir(uploads()).filePath(*fresh.begin()));
            QVERIFY(stored.open(QIODevice::ReadOnly));
            const QString held = md5Of(stored.readAll());
            const int winner = codes[0] == 0 ? 0 : 1;
            if (held != md5 || held != md5Of(bodies[winner]))
                ++mismatches;
            if (codes[1 - winner] == kSlotTaken && codes[winner] == 0)
                ++refused;
        }
        qInfo("%d of %d slots named another body's MD5 than the bytes they hold; %d second bodies refused", mismatches,
              kPairs, refused);
        QCOMPARE(mismatches, 0);
        QCOMPARE(refused, kPairs);
    }

    // A body kept under an MD5 it does not hash to (as an earlier run let happen) does not
    // outlive the genuine upload: the file is served as its owner sent it.
    void storedBodyTakesItsName()
    {
        const QByteArray genuine = randomBytes(50000);
        const QByteArray foreign = randomBytes(50000);
        QDir().mkpath(QDir(uploads()).filePath(QStringLiteral("drive")));
        QFile planted(QDir(uploads()).filePath(QStringLiteral("drive/") + md5Of(genuine)));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        QCOMPARE(planted.write(foreign), qint64(foreign.size()));
        planted.close();
        QVERIFY(start());
        const SignedIn owner = signIn(kStudentPhone);
        QVERIFY(uploadToDrive(owner, QStringLiteral("/"), QStringLiteral("genuine.png"), genuine));
        int status = 0;
        const QByteArray served = m_service.get(driveFilePath(owner.uid, QStringLiteral("/genuine.png")), owner, &status);
        QCOMPARE(status, 200);
        QVERIFY(served == genuine);
    }

    // The teacher shows a picture of his drive in class, deletes it and uploads a private file
    // under the same name: the class is not shown the private file (the untouched row shows the
    // placement holds).
    void replacedFileIsNotShown_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<int>("status");
        QTest::newRow("untouched") << "untouched" << 200;
        QTest::newRow("replaced by a private file") << "replaced" << 403;
        // Removing the file ended its placement; the class is shown it again once it is placed again.
        QTest::newRow("removed, uploaded again as it was") << "same" << 403;
    }

    void replacedFileIsNotShown()
    {
        QFETCH(QString, then);
        QFETCH(int, status);
        QVERIFY(start());
        const SignedIn teacher = signIn(kTeacherPhone);
        const SignedIn student = signIn(kStudentPhone);
        const QString path = QStringLiteral("/pic.png");
        const QByteArray shown = randomBytes(40000);
        QVERIFY(uploadToDrive(teacher, QStringLiteral("/"), QStringLiteral("pic.png"), shown));

        RoomClient teacherIn;
        RoomClient studentIn;
        QCOMPARE(teacherIn.enter(teacher.uid, kMathsRoom, m_service.roomConnection(teacher, kMathsRoom)), int(RESULT_OK));
        QCOMPARE(teacherIn.waitConnected(), int(RESULT_OK));
        QCOMPARE(studentIn.enter(student.uid, kMathsRoom, m_service.roomConnection(student, kMathsRoom)), int(RESULT_OK));
        QCOMPARE(studentIn.waitConnected(), int(RESULT_OK));
        const QString address = VX::Test::driveFileUrl(m_service.httpAuthority(), teacher.uid, path);
        const QByteArray placedLine = "uid " + QByteArray::number(teacher.uid) + " placed a file of its drive in room ";
        const int placedBefore = m_service.log().count(placedLine);
        QCOMPARE(teacherIn.transport().kvSet(0x64000020u, boardPictureRecord(0x20, teacher.uid, address)), int(RESULT_OK));
        QVERIFY(m_service.waitForLog(placedLine, placedBefore + 1));
        int got = 0;
        QCOMPARE(m_service.get(driveFilePath(teacher.uid, path), student, &got), shown);
        QCOMPARE(got, 200);

        QByteArray now = shown;
        if (then != QLatin1String("untouched")) {
            QCOMPARE(codeOf(m_service.post(QStringLiteral("/netdisk/file/del"), {{QStringLiteral("file_path"), path}}, &teacher)), 0);
            if (then == QLatin1String("replaced"))
                now = randomBytes(40000);
            QVERIFY(uploadToDrive(teacher, QStringLiteral("/"), QStringLiteral("pic.png"), now));
        }
        const QByteArray fetched = m_service.get(driveFilePath(teacher.uid, path), student, &got);
        QCOMPARE(got, status);
        if (status == 200)
            QVERIFY(fetched == now);
        else
            QVERIFY(!fetched.contains(now.left(64)));
        QCOMPARE(m_service.get(driveFilePath(teacher.uid, path), teacher, &got), now);
        QCOMPARE(got, 200);
    }

    // Folders of long Chinese names fill a drive to its bound through the API: the change past
    // it is refused with the drive-full code and why, and after a restart on the same data folder
    // every folder answered 0 is there.
    void fullDriveSurvivesRestart()
    {
        QVERIFY(start());
        const SignedIn user = signIn(kLateStudentPhone);
        const auto create = [&](const QString& path) {
            return m_service.post(QStringLiteral("/netdisk/dir/create"), {{QStringLiteral("create_dir"), path}}, &user);
        };
        QString base = QStringLiteral("/");
        for (const QChar c : {QChar(0x8BFE), QChar(0x4EF6), QChar(0x8D44)}) {
            base += QString(240, c) + QLatin1Char('/');
            QCOMPARE(codeOf(create(base)), 0);
        }
        QStringList answered;
        QJsonObject refusal;
        for (int n = 0; n < 2000; ++n) {
            const QString folder = base + QStringLiteral("%1 ").arg(n) + QString(240, QChar(0x6599)) + QLatin1Char('/');
            const QJsonObject answer = create(folder);
            if (codeOf(answer) != 0) {
                refusal = answer;
                break;
            }
            answered << folder;
        }
        QCOMPARE(codeOf(refusal), 61);
        QVERIFY2(refusal.value(QLatin1String("msg")).toString().contains(QStringLiteral("上限")),
                 qPrintable(refusal.value(QLatin1String("msg")).toString()));
        QVERIFY(answered.size() > 100);
        qInfo("%d long folders answered before the drive was full", int(answered.size()));

        m_service.stop();
        QVERIFY(start());
        QVERIFY2(!m_service.log().contains("not read"), m_service.log().right(2000).constData());
        const SignedIn again = signIn(kLateStudentPhone);
        const QJsonObject listing = m_service.post(QStringLiteral("/netdisk/cd"), {{QStringLiteral("cd_dir"), base}}, &again);
        QCOMPARE(codeOf(listing), 0);
        QStringList listed;
        for (const QJsonValue& dir : listing.value(QLatin1String("dirs")).toArray())
            listed << dir.toObject().value(QLatin1String("dir")).toString();
        listed.sort();
        answered.sort();
        QCOMPARE(listed, answered);
    }

    // The service is killed while a 20 MiB upload is on its way: the next start removes its
    // temporary, which would otherwise count against the data folder for good.
    void killedUploadLeavesNoTemporary()
    {
        QVERIFY(start());
        const SignedIn user = signIn(kStudentPhone);
        constexpr qint64 kSize = 20 * 1024 * 1024;
        const QByteArray token = askSlot(user, kSize);
        QVERIFY(!token.isEmpty());
        RawUpload upload;
        QVERIFY(upload.begin(m_service.httpAuthority(), token, kSize));
        upload.send(randomBytes(2 * 1024 * 1024));
        const auto temporaries = [this] {
            QStringList found;
            QDirIterator it(m_data->path(), {QStringLiteral("*.new-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                found << it.next();
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!temporaries().isEmpty() && QFileInfo(temporaries().first()).size() > 0,
                                 VX::Test::scaledTimeout(10000));
        QCOMPARE(::kill(pid_t(m_service.pid()), SIGKILL), 0);
        m_service.stop();
        const QStringList left = temporaries();
        QCOMPARE(left.size(), 1);

        QVERIFY(start());
        QVERIFY(temporaries().isEmpty());
        QVERIFY(m_service.log().contains("of an earlier run removed"));
        // Nothing else of the data folder went with it.
        QVERIFY(QFileInfo::exists(QDir(m_data->path()).filePath(QStringLiteral("uploads"))));
    }

    // Six uploads of 2 MiB start together against a bound of 8 MiB: those that may not all fit
    // are refused at their start, and what is stored stays within the bound.
    void concurrentUploadsStayWithinTheBound()
    {
        constexpr int kLimitMiB = 8;
        QVERIFY(start({QStringLiteral("--data-folder-limit-mb"), QString::number(kLimitMiB)}));
        const SignedIn user = signIn(kStudentPhone);
        constexpr qint64 kSize = 2 * 1024 * 1024;
        constexpr int kUploads = 6;
        QByteArray tokens[kUploads];
        for (QByteArray& token : tokens) {
            token = askSlot(user, kSize);
            QVERIFY(!token.isEmpty());
        }
        RawUpload uploads[kUploads];
        for (int i = 0; i < kUploads; ++i)
            QVERIFY(uploads[i].begin(m_service.httpAuthority(), tokens[i], kSize));
        const QByteArray body = randomBytes(int(kSize));
        for (RawUpload& upload : uploads)
            upload.send(body.left(int(kSize / 2)));
        for (RawUpload& upload : uploads)
            upload.send(body.mid(int(kSize / 2)));
        int stored = 0;
        int refused = 0;
        for (RawUpload& upload : uploads) {
            const int code = upload.answer();
            stored += code == 0 ? 1 : 0;
            refused += code == 25 ? 1 : 0;
        }
        qint64 held = 0;
        QDirIterator files(m_data->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            files.next();
            held += files.fileInfo().size();
        }
        qInfo("%d of %d uploads of 2 MiB stored against %d MiB, %lld bytes held", stored, kUploads, kLimitMiB, held);
        QVERIFY(stored >= 1);
        QCOMPARE(stored + refused, kUploads);
        QVERIFY2(held <= qint64(kLimitMiB) * 1024 * 1024, qPrintable(QString::number(held)));
    }
};

VX_TEST_CORE_MAIN(TstLocalServiceDriveFiles)
#include "tst_localservicedrivefiles.moc"
