// The local service against hostile HTTP clients: oversized and slow request heads, slow
// clients beside honest ones, and guessed passwords and login codes.

#include "localservicefixture.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using VX::Test::LocalServiceProcess;

namespace {

const QString kStudentPhone = QStringLiteral("13800000011");
const QString kStudent2Phone = QStringLiteral("13800000012");

QString md5Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

int connectTo(const QString& authority)
{
    const int colon = authority.lastIndexOf(QLatin1Char(':'));
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(authority.left(colon).toLatin1().constData(), authority.mid(colon + 1).toLatin1().constData(),
                      &hints, &found)
        != 0)
        return -1;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        ::freeaddrinfo(found);
        return -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads until the service closes or `timeoutMs` passed; what came.
QByteArray readAll(int fd, int timeoutMs)
{
    QByteArray in;
    QDeadlineTimer deadline(timeoutMs);
    char chunk[4096];
    while (!deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
            break;
        const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        in.append(chunk, int(n));
    }
    return in;
}

int statusOf(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QJsonObject bodyOf(const QByteArray& answer)
{
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
}

QByteArray keepAliveRequest(const QByteArray& extraHeaders = QByteArray())
{
    return "POST /user/auth/keepalive HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders
        + "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
}

} // namespace

class TstLocalServiceLimits : public QObject {
    Q_OBJECT

private:
    LocalServiceProcess m_service;

    QJsonObject passwordLogin(const QString& phone, const QString& password)
    {
        return m_service.post(QStringLiteral("/user/auth/login"),
                              {{QStringLiteral("phone"), phone}, {QStringLiteral("pwd"), md5Hex(password)}});
    }
    QJsonObject codeRequest(const QString& path, const QString& phone, const QString& code = QString())
    {
        const QString ver = QStringLiteral("1.0.0");
        const QString ctype = QStringLiteral("pc");
        const QString check =
            md5Hex(phone + QLatin1Char('#') + phone.left(4) + QLatin1Char('#') + ver + QLatin1Char('#') + ctype).toUpper();
        QJsonObject body{{QStringLiteral("phone"), phone}, {QStringLiteral("ver"), ver},
                         {QStringLiteral("ctype"), ctype}, {QStringLiteral("verify_code"), check}};
        if (!code.isEmpty())
            body.insert(QStringLiteral("code"), code);
        return m_service.post(path, body);
    }
    int codeOf(const QJsonObject& answer) { return answer.value(QLatin1String("code")).toInt(-100); }

private slots:
    void initTestCase() { QVERIFY(m_service.start()); }
    void cleanupTestCase() { m_service.stop(); }

    // Heads are bounded, and their body's length must be clear: one Content-Length (the same
    // value twice counts as one), a plain number, never beside a Transfer-Encoding.
    void requestHeadsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QByteArray many;
        for (int i = 0; i < 200; ++i)
            many += "X-Filler-" + QByteArray::number(i) + ": x\r\n";
        QByteArray big;
        for (int i = 0; i < 10; ++i)
            big += "X-Big-" + QByteArray::number(i) + ": " + QByteArray(7900, 'b') + "\r\n";
        QTest::newRow("a few headers") << QByteArray("X-One: 1\r\nX-Two: 2\r\n") << 200;
        QTest::newRow("200 header lines") << many << 431;
        QTest::newRow("one line of 9000 bytes") << QByteArray("X-Long: " + QByteArray(9000, 'l') + "\r\n") << 431;
        QTest::newRow("80 KB of header lines") << big << 431;
        QTest::newRow("two different Content-Length") << QByteArray("Content-Length: 3\r\n") << 400;
        QTest::newRow("the same Content-Length twice") << QByteArray("Content-Length: 2\r\n") << 200;
        QTest::newRow("a Content-Length with a sign") << QByteArray("Content-Length: +2\r\n") << 400;
        QTest::newRow("a Content-Length list") << QByteArray("Content-Length: 2, 2\r\n") << 400;
        QTest::newRow("Content-Length beside Transfer-Encoding") << QByteArray("Transfer-Encoding: chunked\r\n")
                                                                 << 400;
        QTest::newRow("white space before a colon") << QByteArray("X-One : 1\r\n") << 400;
        QTest::newRow("a folded line") << QByteArray("X-One: 1\r\n 2\r\n") << 400;
    }

    void requestHeadsAreChecked()
    {
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        const int fd = connectTo(m_service.httpAuthority());
        QVERIFY(fd >= 0);
        sendAll(fd, keepAliveRequest(headers));
        const QByteArray answer = readAll(fd, 10000);
        ::close(fd);
        QCOMPARE(statusOf(answer), status);
        // Refused or not, the answer has the service's error body.
        QVERIFY(bodyOf(answer).contains(QLatin1String("code")));
    }

    void aHeadNotInTimeIsAnswered408()
    {
        const int fd = connectTo(m_service.httpAuthority());
        QVERIFY(fd >= 0);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(sendAll(fd, "POST /user/auth/keepalive HTTP/1.1\r\nHost: local"));
        const QByteArray answer = readAll(fd, 15000);
        ::close(fd);
        QCOMPARE(statusOf(answer), 408);
        QVERIFY(bodyOf(answer).contains(QLatin1String("code")));
        QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    }

    // Slow clients trickle their heads, or bodies a worker reads (announced with "Expect:
    // 100-continue"), a byte at a time; honest requests beside them are answered as fast as
    // without them.
    void slowClientsDoNotStarveTheOthers_data()
    {
        QTest::addColumn<bool>("bodies");
        QTest::addColumn<int>("clients");
        QTest::newRow("64 slow heads") << false << 64;
        QTest::newRow("32 slow bodies") << true << 32;
    }

    void slowClientsDoNotStarveTheOthers()
    {
        QFETCH(bool, bodies);
        QFETCH(int, clients);
        const auto honestMs = [this] {
            std::vector<qint64> ms;
            for (int i = 0; i < 20; ++i) {
                QElapsedTimer timer;
                timer.start();
                int status = 0;
                m_service.post(QStringLiteral("/user/auth/keepalive"), {}, nullptr, &status);
                if (status != 200)
                    return qint64(1000000);
                ms.push_back(timer.elapsed());
            }
            std::sort(ms.begin(), ms.end());
            return ms.back();
        };
        const qint64 before = honestMs();
        std::vector<int> slow;
        for (int i = 0; i < clients; ++i) {
            const int fd = connectTo(m_service.httpAuthority());
            QVERIFY(fd >= 0);
            // The head comes whole; the body then trickles.
            if (bodies)
                QVERIFY(sendAll(fd, "POST /user/auth/keepalive HTTP/1.1\r\nHost: localhost\r\n"
                                    "Expect: 100-continue\r\nContent-Length: 1000\r\n\r\n"));
            slow.push_back(fd);
        }
        const QByteArray head = keepAliveRequest();
        qint64 during = 0;
        for (int step = 0; step < 20; ++step) {
            for (int fd : slow)
                ::send(fd, head.constData() + step, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            during = std::max(during, honestMs());
        }
        for (int fd : slow)
            ::close(fd);
        qInfo("slowest honest request of 20: %lld ms before, %lld ms beside %d slow %s", before, during, clients,
              bodies ? "bodies" : "heads");
        QVERIFY2(during < 1000, qPrintable(QString::number(during)));
    }

    // At the cap of connections a new one takes the place of the oldest whose request is not in
    // whole: honest requests are served, the heads let go are the oldest.
    void atTheCapTheOldestUnfinishedHeadGoes()
    {
        const QRegularExpressionMatch cap =
            QRegularExpression(QStringLiteral("HTTP connections up to (\\d+)")).match(QString::fromUtf8(m_service.log()));
        // The service logs its cap when it lowered it to fit its descriptors; 512 otherwise.
        const int held = (cap.hasMatch() ? cap.captured(1).toInt() : 512) + 16;
        std::vector<int> half;
        for (int i = 0; i < held; ++i) {
            const int fd = connectTo(m_service.httpAuthority());
            QVERIFY(fd >= 0);
            QVERIFY(sendAll(fd, "POST /user/auth/keepalive HTTP/1.1\r\nHost: loc"));
            half.push_back(fd);
        }
        for (int i = 0; i < 5; ++i) {
            int status = 0;
            m_service.post(QStringLiteral("/user/auth/keepalive"), {}, nullptr, &status);
            QCOMPARE(status, 200);
        }
        // Let go: answered 503 or reset; kept: nothing to read.
        std::vector<bool> closed;
        for (int fd : half) {
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            closed.push_back(n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK));
            if (n > 0)
                QVERIFY(statusOf(QByteArray(chunk, int(n))) == 503 || statusOf(QByteArray(chunk, int(n))) == 408);
            ::close(fd);
        }
        const auto firstOpen = std::find(closed.begin(), closed.end(), false);
        QVERIFY2(firstOpen - closed.begin() >= 16, qPrintable(QString::number(firstOpen - closed.begin())));
        QVERIFY(std::find(firstOpen, closed.end(), true) == closed.end());
    }

    // A body slower than 64 KiB/s on average is cut off once the first read timeout (10 s) has
    // passed, and nothing of it is stored; the same body at full speed is taken.
    void slowBodiesAreCutOff()
    {
        constexpr int kSize = 4 << 20;
        const VX::Test::SignedIn user = m_service.signIn(
            kStudentPhone, LocalServiceProcess::demoAccount(kStudentPhone).value(QLatin1String("password")).toString());
        QVERIFY(user.uid != 0);
        const auto uploadHead = [&](const QString& key) {
            const QString token = m_service
                                      .post(QStringLiteral("/filesys/ask_auth"),
                                            {{QStringLiteral("uid"), double(user.uid)}, {QStringLiteral("file_key"), key},
                                             {QStringLiteral("size"), double(kSize)}},
                                            &user)
                                      .value(QLatin1String("token"))
                                      .toString();
            return token.isEmpty() ? QByteArray()
                                   : "POST /upload HTTP/1.1\r\nHost: localhost\r\nX-Upload-Token: " + token.toLatin1()
                    + "\r\nContent-Length: " + QByteArray::number(kSize) + "\r\n\r\n";
        };
        const QByteArray slowHead = uploadHead(QStringLiteral("slow.bin"));
        QVERIFY(!slowHead.isEmpty());
        int fd = connectTo(m_service.httpAuthority());
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, slowHead));
        // 8 KiB/s, until the service answers or closes.
        const QByteArray piece(1024, 's');
        qint64 sent = 0;
        bool cut = false;
        QElapsedTimer timer;
        timer.start();
        while (sent < kSize && timer.elapsed() < 120000) {
            if (::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) <= 0) {
                cut = true;
                break;
            }
            sent += piece.size();
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 125) > 0) {
                cut = true;
                break;
            }
        }
        ::close(fd);
        qInfo("slow body cut after %lld ms and %lld bytes", timer.elapsed(), sent);
        QVERIFY(cut);
        QVERIFY(sent < kSize);
        const QByteArray stored = "stored, " + QByteArray::number(kSize) + " bytes";
        QCOMPARE(m_service.log().count(stored), 0);

        const QByteArray fastHead = uploadHead(QStringLiteral("fast.bin"));
        QVERIFY(!fastHead.isEmpty());
        fd = connectTo(m_service.httpAuthority());
        QVERIFY(fd >= 0);
        QVERIFY(sendAll(fd, fastHead + QByteArray(kSize, 'f')));
        const QByteArray answer = readAll(fd, VX::Test::scaledTimeout(20000));
        ::close(fd);
        QCOMPARE(statusOf(answer), 200);
        QCOMPARE(bodyOf(answer).value(QLatin1String("code")).toInt(-1), 0);
        QVERIFY(m_service.waitForLog(stored));
    }

    // One user opening upload slots without end holds only its own share of them: its oldest
    // go, and another user still gets one.
    void oneUserCannotTakeEveryUploadSlot()
    {
        const auto signIn = [this](const QString& phone) {
            return m_service.signIn(phone, LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString());
        };
        const VX::Test::SignedIn hoarder = signIn(QStringLiteral("13800000001"));
        const VX::Test::SignedIn other = signIn(QStringLiteral("13800000002"));
        QVERIFY(hoarder.uid != 0 && other.uid != 0);
        const auto askSlot = [this](const VX::Test::SignedIn& user, int n) {
            return m_service
                .post(QStringLiteral("/filesys/ask_auth"),
                      {{QStringLiteral("uid"), double(user.uid)},
                       {QStringLiteral("file_key"), QStringLiteral("hoard-%1.bin").arg(n)},
                       {QStringLiteral("size"), 1}},
                      &user)
                .value(QLatin1String("token"))
                .toString();
        };
        const QString first = askSlot(hoarder, 0);
        QVERIFY(!first.isEmpty());
        QString last;
        for (int n = 1; n < 1000; ++n) {
            last = askSlot(hoarder, n);
            if (last.isEmpty())
                break;
        }
        QVERIFY(!last.isEmpty());
        const auto slotKnown = [this](const QString& token) {
            return m_service
                .postBytes(QStringLiteral("/filesys/try_upload"), QByteArray(),
                           {{QByteArrayLiteral("X-Upload-Token"), token.toLatin1()}})
                .contains(QLatin1String("exists"));
        };
        QVERIFY(!slotKnown(first));
        QVERIFY(slotKnown(last));
        QVERIFY(!askSlot(other, 0).isEmpty());
    }

    // One account signing in without end holds only so many sign-ins: each new one past them
    // ends the account's oldest, which no longer opens a room, and the member it had in a class
    // is let go; the newest all work, and another account is untouched.
    void oneAccountHoldsBoundedSignIns()
    {
        constexpr quint32 kMathsRoom = 880001;
        constexpr int kHeld = 32;
        const QString teacherPhone = QStringLiteral("13800000001");
        const QString password = LocalServiceProcess::demoAccount(teacherPhone).value(QLatin1String("password")).toString();
        const VX::Test::SignedIn other = m_service.signIn(
            QStringLiteral("13800000011"),
            LocalServiceProcess::demoAccount(QStringLiteral("13800000011")).value(QLatin1String("password")).toString());
        QVERIFY(other.uid != 0);
        QVector<VX::Test::SignedIn> signIns;
        signIns.append(m_service.signIn(teacherPhone, password));
        QVERIFY(signIns.first().uid != 0);
        VX::Test::RoomClient first;
        QCOMPARE(first.enter(signIns.first().uid, kMathsRoom, m_service.roomConnection(signIns.first(), kMathsRoom)),
                 int(OrvixSdk::RESULT_OK));
        QCOMPARE(first.waitConnected(), int(OrvixSdk::RESULT_OK));
        while (signIns.size() < kHeld + 8) {
            signIns.append(m_service.signIn(teacherPhone, password));
            QVERIFY(signIns.last().uid == signIns.first().uid);
        }
        QVERIFY(first.waitForEvent([](const OrvixSdk::RoomEvent& event) {
            return event.kind == OrvixSdk::RoomEventKind::Disconnect || event.kind == OrvixSdk::RoomEventKind::Kickout;
        }));
        for (int i = 0; i < signIns.size(); ++i) {
            const bool opens = !m_service.roomConnection(signIns.at(i), kMathsRoom).isEmpty();
            QVERIFY2(opens == (i >= signIns.size() - kHeld), qPrintable(QStringLiteral("sign-in %1").arg(i)));
        }
        QVERIFY(!m_service.roomConnection(other, kMathsRoom).isEmpty());
    }

    // The bodies one user has on their way hold only its share of the data folder's bound: a
    // second that would pass it is refused at once, and another user's upload still finds room.
    void oneUserCannotHoldTheWholeDataBound()
    {
        constexpr qint64 kMiB = 1024 * 1024;
        LocalServiceProcess service;
        QVERIFY(service.start({QStringLiteral("--data-folder-limit-mb"), QStringLiteral("400")}));
        const auto signIn = [&service](const QString& phone) {
            return service.signIn(phone, LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString());
        };
        const VX::Test::SignedIn hoarder = signIn(QStringLiteral("13800000012"));
        const VX::Test::SignedIn other = signIn(QStringLiteral("13800000001"));
        QVERIFY(hoarder.uid != 0 && other.uid != 0);
        const auto askSlot = [&service](const VX::Test::SignedIn& user, qint64 size) {
            return service
                .post(QStringLiteral("/filesys/ask_auth"),
                      {{QStringLiteral("uid"), double(user.uid)}, {QStringLiteral("file_key"), QStringLiteral("share.bin")},
                       {QStringLiteral("size"), double(size)}},
                      &user)
                .value(QLatin1String("token"))
                .toString();
        };
        const auto bodyHead = [](const QString& token, qint64 size) {
            return "POST /upload HTTP/1.1\r\nHost: localhost\r\nX-Upload-Token: " + token.toLatin1()
                + "\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n" + QByteArray(1024, 'h');
        };
        // A first body, slow: the service takes it (a second body for its slot is refused as taken).
        const QString first = askSlot(hoarder, 200 * kMiB);
        QVERIFY(!first.isEmpty());
        const int slow = connectTo(service.httpAuthority());
        QVERIFY(slow >= 0);
        QVERIFY(sendAll(slow, bodyHead(first, 200 * kMiB)));
        QTRY_COMPARE_WITH_TIMEOUT(service
                                      .postBytes(QStringLiteral("/upload"), QByteArray("x"),
                                                 {{QByteArrayLiteral("X-Upload-Token"), first.toLatin1()}})
                                      .value(QLatin1String("code"))
                                      .toInt(),
                                  28, VX::Test::scaledTimeout(10000));
        // A second body of the same user beside it is answered at once.
        const QString second = askSlot(hoarder, 190 * kMiB);
        QVERIFY(!second.isEmpty());
        const int crowded = connectTo(service.httpAuthority());
        QVERIFY(crowded >= 0);
        QVERIFY(sendAll(crowded, bodyHead(second, 190 * kMiB)));
        const QByteArray answer = readAll(crowded, VX::Test::scaledTimeout(5000));
        ::close(crowded);
        QCOMPARE(statusOf(answer), 200);
        QCOMPARE(bodyOf(answer).value(QLatin1String("code")).toInt(-1), 25);
        QVERIFY(!askSlot(other, 20 * kMiB).isEmpty());
        ::close(slow);
    }

    // Five wrong passwords are free; then the account waits, and each further wrong one doubles
    // the wait. Five wrong codes void the code until a new one is asked for.
    void signInAttemptsAreLimited_data()
    {
        QTest::addColumn<bool>("byCode");
        QTest::newRow("password") << false;
        QTest::newRow("code") << true;
    }

    void signInAttemptsAreLimited()
    {
        QFETCH(bool, byCode);
        const QString code = m_service.demoCode();
        QCOMPARE(code.size(), 4);
        const QString wrongCode = code == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        const QString phone = byCode ? kStudent2Phone : kStudentPhone;
        const QString password = LocalServiceProcess::demoAccount(phone).value(QLatin1String("password")).toString();
        const auto attempt = [&](bool right) {
            return byCode ? codeRequest(QStringLiteral("/user/auth/code_login"), phone, right ? code : wrongCode)
                          : passwordLogin(phone, right ? password : QStringLiteral("wrong-password"));
        };
        for (int i = 0; i < 5; ++i)
            QCOMPARE(codeOf(attempt(false)), 11);
        // Even the right one is refused now.
        const QJsonObject refused = attempt(true);
        QCOMPARE(codeOf(refused), byCode ? 51 : 11);
        QVERIFY(!refused.contains(QLatin1String("token")));
        if (byCode) {
            // A voided code is gone for good: the one asked for next is a new random code (at
            // once the first time, then after a wait), printed on the service's console and
            // never logged.
            const auto login = [&](const QString& typed) {
                return codeOf(codeRequest(QStringLiteral("/user/auth/code_login"), phone, typed));
            };
            const auto otherThan = [](const QStringList& codes) {
                for (char d = '0';; ++d) {
                    const QString candidate(4, QLatin1Char(d));
                    if (!codes.contains(candidate))
                        return candidate;
                }
            };
            QCOMPARE(codeOf(codeRequest(QStringLiteral("/user/auth/msg_code"), phone)), 0);
            QTRY_COMPARE(m_service.newCodesFor(phone).size(), 1);
            const QString second = m_service.newCodesFor(phone).last();
            QCOMPARE(second.size(), 4);
            // The run's code no longer opens (one wrong try of five).
            QCOMPARE(login(second == code ? otherThan({code}) : code), 11);
            for (int i = 0; i < 4; ++i)
                QCOMPARE(login(otherThan({code, second})), 11);
            QCOMPARE(login(second), 51);
            QCOMPARE(codeOf(codeRequest(QStringLiteral("/user/auth/msg_code"), phone)), 43);
            QTRY_COMPARE_WITH_TIMEOUT(codeOf(codeRequest(QStringLiteral("/user/auth/msg_code"), phone)), 0, 4000);
            QTRY_COMPARE(m_service.newCodesFor(phone).size(), 2);
            const QString third = m_service.newCodesFor(phone).last();
            QCOMPARE(login(third), 0);
            const QString log = QString::fromUtf8(m_service.log());
            for (const QString& printed : {second, third}) {
                const QRegularExpression inLog(QStringLiteral("(?<![0-9])%1(?![0-9])").arg(printed));
                QVERIFY2(!inLog.match(log).hasMatch(), qPrintable(printed));
            }
            return;
        }
        const auto locked = [](const QJsonObject& answer) {
            return answer.value(QLatin1String("msg")).toString().contains(QStringLiteral("秒后再试"));
        };
        QVERIFY(locked(refused));
        // Once the wait is over a sixth wrong one counts, and makes the next wait twice as long.
        // (A loop of its own: each try has an effect, so no QTRY here.)
        QJsonObject last = attempt(false);
        for (QDeadlineTimer wait(4000); locked(last) && !wait.hasExpired(); last = attempt(false))
            QTest::qWait(100);
        QVERIFY(!locked(last));
        QCOMPARE(codeOf(last), 11);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(locked(attempt(true)));
        QTRY_COMPARE_WITH_TIMEOUT(codeOf(attempt(true)), 0, 6000);
        QVERIFY2(timer.elapsed() >= 1500, qPrintable(QString::number(timer.elapsed())));
    }
};

VX_TEST_CORE_MAIN(TstLocalServiceLimits)
#include "tst_localservicelimits.moc"
