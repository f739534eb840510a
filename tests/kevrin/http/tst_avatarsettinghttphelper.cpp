/*
 * Runs the avatar, nickname, user info and group info requests of the helper against a local HTTP
 * server, checking both the bytes that arrive there and the signal that comes back. A test that
 * sends something first scripts the server's answer for one path, then creates a helper, attaches
 * its spies and sends; the answer arrives later through the event loop, so results are awaited
 * with the QTRY macros. Server, locale texts and network thread are set up once and shared by the
 * run. Recorded requests are wiped before each test, so a test sees just its own.
 */
#include "testenvironment.h"

#include "httpserver.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/avatarsettinghttphelper.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/http/responseerror.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using VX::AvatarSettingHttpHelper;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

// The digest is 32 lower-case hex digits whatever the size of the data, so "avatar_" plus the
// digest makes 39 characters.
QString md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// A main window as the error reaction sees it.
class LogoutRecorder : public QWidget, public VX::ResponseErrorLogoutTarget {
public:
    // Appends instead of overwriting, so comparing the list with a single entry also shows that
    // the logout was not asked for twice.
    void doLogout(const QString& detail) override { details << detail; }
    QStringList details;
};

} // namespace

class TstAvatarSettingHttpHelper : public QObject {
    Q_OBJECT

private:
    // Shared by all tests. Answers are scripted per path with setReply(), and the requests it
    // records are what the tests compare.
    HttpServer m_server;

    // Takes the first recorded request. With none recorded it returns a default one, so a request
    // that never came shows up as a failed comparison, not as a read past the end of the list.
    VX::Test::RecordedRequest onlyRequest()
    {
        const auto requests = m_server.requests();
        return requests.isEmpty() ? VX::Test::RecordedRequest() : requests.first();
    }

private slots:
    void initTestCase()
    {
        // The error texts compared below are the Chinese ones, so this table has to be loaded
        // before a helper builds any.
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(m_server.start());
        // The helpers are given no address in the tests; this variable points them to the local
        // server. It is set after start() has succeeded and before the first request.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toLatin1());
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase()
    {
        // Undoes the setup in reverse: the client side ends first, then the server it talks to.
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
    }

    // Qt Test calls this before each data row too, so a check such as requestCount() being 0 is
    // not disturbed by the row before it.
    void init() { m_server.clearRequests(); }

    void fileKey_data()
    {
        // The suffix is what follows the last dot of the file name, dot included and case
        // unchanged. A name without a dot still gets a bare ".".
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("case kept") << "/pics/me.JPG" << ".JPG";
        QTest::newRow("last dot only") << "/pics/archive.tar.gz" << ".gz";
        QTest::newRow("no dot") << "/pics/photo" << ".";
        // The dot is looked for in the file name alone: searching the whole path would give
        // ".d/photo" here.
        QTest::newRow("dot in folder only") << "/pics.d/photo" << ".";
    }

    void fileKey()
    {
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        const QByteArray data("picture bytes");
        // The expected key is put together from its parts, which shows that the path adds nothing
        // to it but the suffix.
        QCOMPARE(AvatarSettingHttpHelper::avatarFileKey(path, data),
                 QStringLiteral("avatar_") + md5Hex(data) + suffix);
    }

    void uploadSendsRawBytesAndFileKey()
    {
        m_server.setReply("/user/upload_photo",
                          HttpScript::text(200, "{\"code\":0,\"msg\":\"ok\",\"url\":\"https://cdn.example.com/a.png\"}"));
        QByteArray picture(4096, '\0');
        // Multiples of 7 cut to a byte run through all 256 values before repeating, as 7 and 256
        // share no factor: 0, 7, 14, up to 252, then 259 becomes 3. The body thus holds zero
        // bytes, line breaks and values above 127, which any text conversion on the way would
        // damage.
        for (int i = 0; i < picture.size(); ++i)
            picture[i] = char(i * 7);
        AvatarSettingHttpHelper helper;
        QSignalSpy response(&helper, &AvatarSettingHttpHelper::signal_uploadAvatarResponse);
        helper.UploadAvatar(QStringLiteral("/tmp/me.PNG"), picture);
        QTRY_COMPARE(response.count(), 1);
        const auto request = onlyRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/user/upload_photo"));
        QCOMPARE(request.body, picture);
        // Comparing the whole list fails on a repeated header as well as on a missing one.
        QCOMPARE(request.headerValues("X-Key-Filekey"),
                 QList<QByteArray>{("avatar_" + md5Hex(picture) + ".PNG").toLatin1()});
        const auto resp = response.at(0).at(0).value<QSharedPointer<VX::UploadAvatarResponse>>();
        QCOMPARE(resp->code, 0);
        QCOMPARE(resp->url, QStringLiteral("https://cdn.example.com/a.png"));
        // The second argument hands back the local path as it was given, so a receiver can match
        // the answer to its file; the address on the server is in resp->url.
        QCOMPARE(response.at(0).at(1).toString(), QStringLiteral("/tmp/me.PNG"));
    }

    void sameBytesSameDigest()
    {
        const QByteArray data("same");
        const QString a = AvatarSettingHttpHelper::avatarFileKey(QStringLiteral("a.png"), data);
        const QString b = AvatarSettingHttpHelper::avatarFileKey(QStringLiteral("b.jpg"), data);
        // 39 is the 7 characters of "avatar_" plus the 32 hex digits. The keys as a whole still
        // differ, by ".png" and ".jpg".
        QCOMPARE(a.left(39), b.left(39));
        QVERIFY(a != b);
    }

    void uploadAnswers_data()
    {
        // netError picks the signal a row expects; code and errorText are what that signal
        // carries. The text "*" stands for any text that is not empty and does not begin with the
        // unknown-error wording.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("netError");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("refused") << 200 << QByteArray("{\"code\":10,\"msg\":\"\"}") << false << 10 << QString("*");
        QTest::newRow("refused, service text") << 200 << QByteArray("{\"code\":70,\"msg\":\"太大\"}") << false << 70
                                               << QStringLiteral("太大");
        // An answer with status 200 that cannot be parsed still comes through the response signal,
        // with code -1. Group info reports the same case through its error signal.
        QTest::newRow("not json") << 200 << QByteArray("oops") << false << -1 << QStringLiteral("未知错误:-1");
        // The error signal carries 0 and "No error" here, not the HTTP status 500.
        QTest::newRow("status 500") << 500 << QByteArray("{}") << true << 0 << QStringLiteral("No error");
    }

    void uploadAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(bool, netError);
        QFETCH(int, code);
        QFETCH(QString, errorText);
        m_server.setReply("/user/upload_photo", HttpScript::text(status, reply));
        AvatarSettingHttpHelper helper;
        QSignalSpy response(&helper, &AvatarSettingHttpHelper::signal_uploadAvatarResponse);
        QSignalSpy failure(&helper, &AvatarSettingHttpHelper::signal_uploadAvatarNetError);
        helper.UploadAvatar(QStringLiteral("me.png"), QByteArray("x"));
        // Waiting for the sum ends the wait whichever signal comes, so a wrong one is reported at
        // once by the checks below instead of by a timeout.
        QTRY_COMPARE(response.count() + failure.count(), 1);
        if (netError) {
            QCOMPARE(failure.count(), 1);
            QCOMPARE(failure.at(0).at(0).toInt(), code);
            QCOMPARE(failure.at(0).at(1).toString(), errorText);
            // Leaves before response.at(0), which would read from an empty list in this case.
            return;
        }
        QCOMPARE(response.count(), 1);
        const auto resp = response.at(0).at(0).value<QSharedPointer<VX::UploadAvatarResponse>>();
        QCOMPARE(resp->code, code);
        if (errorText != QLatin1String("*"))
            QCOMPARE(resp->errorText, errorText);
        else
            QVERIFY(!resp->errorText.isEmpty() && !resp->errorText.startsWith(QStringLiteral("未知错误")));
    }

    void uploadRefusesUnsafeSuffix_data()
    {
        // The suffix becomes part of the X-Key-Filekey header, so it has to be fit for a header
        // value. In the last row everything after the only dot counts as suffix, line break
        // included, and would begin a second header line.
        QTest::addColumn<QString>("path");
        QTest::newRow("blank") << "me.p ng";
        QTest::newRow("non-ascii") << QString::fromUtf8("me.pné");
        QTest::newRow("line break") << "me.png\r\nX-Evil:1";
    }

    void uploadRefusesUnsafeSuffix()
    {
        QFETCH(QString, path);
        AvatarSettingHttpHelper helper;
        QSignalSpy failure(&helper, &AvatarSettingHttpHelper::signal_uploadAvatarNetError);
        helper.UploadAvatar(path, QByteArray("x"));
        // Answered later through the event loop, not from inside the call.
        QCOMPARE(failure.count(), 0);
        QTRY_COMPARE(failure.count(), 1);
        QCOMPARE(failure.at(0).at(0).toInt(), -1);
        // Gives a request that was sent after all the time to reach the server; without the wait a
        // count of 0 would prove little.
        QTest::qWait(50);
        QCOMPARE(m_server.requestCount(), 0);
    }

    void nickName_data()
    {
        // The code counts only as a JSON integer that fits an int. Text "0", 0.5 and 4294967296
        // (2^32) must all give -1: converted, cut off or wrapped to 32 bits they would turn into
        // 0, which means success.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("code");
        QTest::newRow("accepted") << QByteArray("{\"code\":0,\"msg\":\"ok\"}") << 0;
        QTest::newRow("code as string") << QByteArray("{\"code\":\"0\"}") << -1;
        QTest::newRow("fraction") << QByteArray("{\"code\":0.5}") << -1;
        QTest::newRow("too large") << QByteArray("{\"code\":4294967296}") << -1;
        QTest::newRow("refused") << QByteArray("{\"code\":12,\"msg\":\"no\"}") << 12;
    }

    void nickName()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        m_server.setReply("/user/nickname", HttpScript::text(200, reply));
        AvatarSettingHttpHelper helper;
        QSignalSpy response(&helper, &AvatarSettingHttpHelper::signal_updateNicknameResponse);
        helper.UpdateNickName(QString::fromUtf8("小明"));
        QTRY_COMPARE(response.count(), 1);
        QCOMPARE(onlyRequest().path, QByteArray("/user/nickname"));
        QCOMPARE(onlyRequest().body, QString::fromUtf8("{\"nick_name\":\"小明\"}").toUtf8());
        const auto resp = response.at(0).at(0).value<QSharedPointer<VX::UpdateNickResponse>>();
        QCOMPARE(resp->code, code);
        QCOMPARE(response.at(0).at(1).toString(), QString::fromUtf8("小明"));
        // Every reply is released once answered.
        QTRY_VERIFY(helper.findChildren<VX::HttpReply*>().isEmpty());
    }

    void nickNameTransportFailure()
    {
        // The body is valid JSON, so it is the status alone that makes this a failure.
        m_server.setReply("/user/nickname", HttpScript::text(404, "{}"));
        AvatarSettingHttpHelper helper;
        QSignalSpy response(&helper, &AvatarSettingHttpHelper::signal_updateNicknameResponse);
        QSignalSpy failure(&helper, &AvatarSettingHttpHelper::signal_updateNicknameNetError);
        helper.UpdateNickName(QStringLiteral("Ann"));
        QTRY_COMPARE(failure.count(), 1);
        QCOMPARE(response.count(), 0);
    }

    void userInfoBody()
    {
        m_server.setReply("/user/user_info", HttpScript::text(200, "{\"code\":0}"));
        AvatarSettingHttpHelper helper;
        QSignalSpy response(&helper, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse);
        // 4294967295 is the largest 32-bit unsigned value; passed through a signed int it would
        // reach the server as -1.
        helper.fetchUserInfo({1, 4294967295u});
        QTRY_COMPARE(response.count(), 1);
        QCOMPARE(onlyRequest().body, QByteArray("{\"uids\":[1,4294967295]}"));
        // A reply without "infos" is a success with an empty list, not an error.
        QVERIFY(response.at(0).at(0).value<QSharedPointer<VX::UserInfoResponse>>()->infos.isEmpty());
    }

    void userInfoReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("gzip");
        // uids and nicks run in parallel: entry i of both describes the i-th info expected from
        // the reply.
        QTest::addColumn<QList<quint32>>("uids");
        QTest::addColumn<QStringList>("nicks");
        QTest::newRow("uid past 2^31 is a valid uid")
            << QByteArray("{\"code\":0,\"infos\":[{\"uid\":2147483648,\"nick_name\":\"A\"}]}") << false
            << QList<quint32>{2147483648u} << QStringList{"A"};
        // 2^32 does not fit a uid, so the uid becomes 0, but the entry stays in the list with its
        // nickname.
        QTest::newRow("uid past 2^32 reads as 0")
            << QByteArray("{\"code\":0,\"infos\":[{\"uid\":4294967296,\"nick_name\":\"B\"}]}") << false
            << QList<quint32>{0} << QStringList{"B"};
        // The 7 keeps its place as an entry with uid 0 and no nickname, so two elements give two
        // infos.
        QTest::newRow("element not an object") << QByteArray("{\"code\":0,\"infos\":[7,{\"uid\":5}]}") << false
                                               << QList<quint32>{0, 5} << QStringList{"", ""};
        QTest::newRow("gzip body") << QByteArray("{\"code\":0,\"infos\":[{\"uid\":9,\"nick_name\":\"Z\"}]}") << true
                                   << QList<quint32>{9} << QStringList{"Z"};
        QTest::newRow("infos not an array") << QByteArray("{\"code\":0,\"infos\":{}}") << false << QList<quint32>{}
                                            << QStringList{};
    }

    void userInfoReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, gzip);
        QFETCH(QList<quint32>, uids);
        QFETCH(QStringList, nicks);
        HttpScript script = HttpScript::text(200, reply);
        script.gzip = gzip;
        m_server.setReply("/user/user_info", script);
        AvatarSettingHttpHelper helper;
        QSignalSpy response(&helper, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse);
        // The uid asked for has no bearing on the result: infos are taken as the server sends
        // them, so the gzip row yields uid 9 although 5 was requested.
        helper.fetchUserInfo({5});
        QTRY_COMPARE(response.count(), 1);
        const auto resp = response.at(0).at(0).value<QSharedPointer<VX::UserInfoResponse>>();
        // Sizes are compared first, because a mismatch ends the test here and keeps the loop
        // inside both lists.
        QCOMPARE(resp->infos.size(), uids.size());
        for (int i = 0; i < uids.size(); ++i) {
            QCOMPARE(resp->infos.at(i).uid, uids.at(i));
            QCOMPARE(resp->infos.at(i).nick_name, nicks.at(i));
        }
    }

    void userInfoRefusalGoesToTheErrorReaction()
    {
        LogoutRecorder mainWindow;
        // Has to be done before the reply arrives, as the refusal with code 3 is reported to the
        // registered window and to neither of the helper's signals.
        VX::registerResponseErrorWindow(&mainWindow);
        m_server.setReply("/user/user_info", HttpScript::text(200, "{\"code\":3,\"infos\":[]}"));
        AvatarSettingHttpHelper helper;
        QSignalSpy response(&helper, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse);
        QSignalSpy failure(&helper, &AvatarSettingHttpHelper::signal_fetchUserInfoNetError);
        helper.fetchUserInfo({5});
        QTRY_COMPARE(mainWindow.details, QStringList{QStringLiteral("验证失败，请重新登录")});
        QCOMPARE(response.count(), 0);
        QCOMPARE(failure.count(), 0);
        VX::unregisterResponseErrorWindow(&mainWindow);
    }

    void userInfoTransportFailure()
    {
        m_server.setReply("/user/user_info", HttpScript::text(500, "x"));
        AvatarSettingHttpHelper helper;
        QSignalSpy failure(&helper, &AvatarSettingHttpHelper::signal_fetchUserInfoNetError);
        helper.fetchUserInfo({5});
        QTRY_COMPARE(failure.count(), 1);
        // As with uploads, the signal reports 0 for a status of 500.
        QCOMPARE(failure.at(0).at(0).toInt(), 0);
    }

    void groupInfo()
    {
        m_server.setReply("/course/group_info",
                          HttpScript::text(200, "{\"code\":0,\"infos\":[{\"uid\":3000000000,\"group_id\":2,"
                                                "\"group_name\":\"红队\"},{\"uid\":4,\"group_id\":\"2\"}]}"));
        AvatarSettingHttpHelper helper;
        QSignalSpy response(&helper, &AvatarSettingHttpHelper::signal_fetchUserGroupInfoResponse);
        helper.fetchUserGroupInfo({3000000000u, 4}, QStringLiteral("c-77"));
        QTRY_COMPARE(response.count(), 1);
        const auto request = onlyRequest();
        QCOMPARE(request.path, QByteArray("/course/group_info"));
        // Indented, unlike the other bodies.
        QVERIFY(request.body.contains('\n'));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("courseid").toString(), QStringLiteral("c-77"));
        // 3000000000 is above the signed 32-bit limit of 2147483647, hence the LL. The extra
        // parentheses keep the macro from splitting the braced list at its comma.
        QCOMPARE(body.value("uids").toArray(), (QJsonArray{3000000000LL, 4}));
        const auto resp = response.at(0).at(0).value<QSharedPointer<VX::UserGroupInfoResponse>>();
        QCOMPARE(resp->infos.size(), 2);
        QCOMPARE(resp->infos.at(0).uid, 3000000000u);
        QCOMPARE(resp->infos.at(0).group_id, 2);
        QCOMPARE(resp->infos.at(0).group_name, QString::fromUtf8("红队"));
        // A group id sent as the text "2" is not converted; it reads as 0 and its entry is kept.
        QCOMPARE(resp->infos.at(1).group_id, 0);
    }

    void groupInfoFailuresAreSignalled_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        // Every kind of failure ends in the one error signal here: 0 for a bad HTTP status, the
        // server's own code for a refusal, -1 for a body that cannot be parsed.
        QTest::addColumn<int>("code");
        QTest::newRow("transport") << 502 << QByteArray("x") << 0;
        QTest::newRow("refused") << 200 << QByteArray("{\"code\":11}") << 11;
        QTest::newRow("not json") << 200 << QByteArray("[") << -1;
    }

    void groupInfoFailuresAreSignalled()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(int, code);
        m_server.setReply("/course/group_info", HttpScript::text(status, reply));
        AvatarSettingHttpHelper helper;
        QSignalSpy response(&helper, &AvatarSettingHttpHelper::signal_fetchUserGroupInfoResponse);
        QSignalSpy failure(&helper, &AvatarSettingHttpHelper::signal_fetchUserGroupInfoNetError);
        helper.fetchUserGroupInfo({1}, QStringLiteral("c"));
        QTRY_COMPARE(failure.count(), 1);
        QCOMPARE(failure.at(0).at(0).toInt(), code);
        QCOMPARE(response.count(), 0);
    }

    void helperGoneBeforeTheReply()
    {
        m_server.setReply("/user/nickname", HttpScript::text(200, "{\"code\":0}"));
        auto* helper = new AvatarSettingHttpHelper;
        helper->UpdateNickName(QStringLiteral("Ann"));
        // The reply is found as a child of the helper, which is why deleting the helper also
        // deletes it. QPointer turns null at that moment.
        QPointer<VX::HttpReply> reply = helper->findChild<VX::HttpReply*>();
        QVERIFY(reply);
        delete helper;
        // The pending reply goes with its helper; the transfer is dropped quietly.
        QVERIFY(reply.isNull());
        // Keeps the event loop running so that late events of the dropped transfer are delivered
        // while the test can still notice a crash.
        QTest::qWait(100);
    }
};

VX_TEST_MAIN(TstAvatarSettingHttpHelper)
#include "tst_avatarsettinghttphelper.moc"
