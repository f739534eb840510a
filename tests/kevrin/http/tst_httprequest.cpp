/*
 * Covers the request side of the HTTP code without sending anything: header lines, routing names,
 * the result state of replies, the task queue and the push channel flags. A request starts with
 * one header line and gains others through addHeader or setDefaultHeaders; a reply then takes a
 * copy and appends the client's own lines. Default headers depend on the UserConfig singleton, so
 * tests that need a user create it and cleanup removes it. Nearly all other state is local to a
 * test, apart from the global task holder and the flags, which their tests leave empty or reset.
 */
#include "testenvironment.h"

#include "kevrin/http/globalhttptaskholder.h"
#include "kevrin/http/httpreply.h"
#include "kevrin/http/httprequest.h"
#include "kevrin/http/requestconstants.h"
#include "kevrin/settings/userconfig.h"

#include <QtTest>

class TestHttpRequest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row too, so the user created for one row of
    // defaultHeaders cannot leak into the next test.
    void cleanup() { VX::UserConfig::DestroyInstance(); }

    // Numbers 0, 1 and 9 have names. The others probe the ends, -1 and 10, and gaps between, and
    // must give an empty line instead of one with an empty name.
    void standardHeaderLine_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("line");
        QTest::newRow("content type") << 0 << "Content-Type:application/json";
        QTest::newRow("content length") << 1 << "Content-Length:application/json";
        QTest::newRow("connection") << 9 << "Connection:application/json";
        for (int number : {-1, 2, 5, 8, 10})
            QTest::addRow("number %d has no name", number) << number << QString();
    }

    void standardHeaderLine()
    {
        QFETCH(int, number);
        QFETCH(QString, line);
        QCOMPARE(VX::standardHeaderLine(number, QStringLiteral("application/json")), line);
    }

    void headerLineHasNoBlank()
    {
        QCOMPARE(VX::httpHeaderLine(QStringLiteral("Connection"), QStringLiteral("close")),
                 QStringLiteral("Connection:close"));
    }

    // This single line is the baseline for the header counts in the tests below.
    void newRequestCarriesOnlyTheConnectionLine()
    {
        VX::HttpRequest request;
        QCOMPARE(request.header(), QList<QByteArray>{"Connection:close"});
        QVERIFY(request.url().isEmpty());
        QVERIFY(request.body().isEmpty());
    }

    // The routing name is the last path segment, percent-decoded and without the query:
    // /monitor/rtclass?page=2 gives rtclass. A path ending in a slash, or no path, gives an empty
    // name.
    void routing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("routing");
        QTest::newRow("join") << "https://api.example.com/course/join" << "join";
        QTest::newRow("query dropped") << "https://api.example.com/monitor/rtclass?page=2" << "rtclass";
        QTest::newRow("decoded") << "https://api.example.com/a/b%20c" << "b c";
        QTest::newRow("trailing slash") << "https://api.example.com/course/" << "";
        QTest::newRow("no path") << "https://api.example.com" << "";
    }

    void routing()
    {
        QFETCH(QString, url);
        QFETCH(QString, routing);
        VX::HttpRequest request;
        request.setUrl(url);
        QCOMPARE(request.routing(), routing);
    }

    // A line break inside a value would start a second header on the wire, so such lines are
    // refused whole, not trimmed. Tab is the one control character accepted here. The name must be
    // present and free of blanks, and the text must fit Latin-1 because lines are stored as
    // Latin-1 bytes.
    void addHeaderRefusesUnsafeLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "X-Key-Filekey:abc" << true;
        QTest::newRow("tab in value") << "X-Note:a\tb" << true;
        QTest::newRow("empty value") << "X-Empty:" << true;
        QTest::newRow("carriage return") << "X-Note:a\rInjected:1" << false;
        QTest::newRow("line feed") << "X-Note:a\nInjected:1" << false;
        // The NUL is joined in as a QChar because a plain C string would end at it and the row
        // would test a harmless line.
        QTest::newRow("nul") << QStringLiteral("X-Note:a") + QChar(0) + QStringLiteral("b") << false;
        // The literal is split because a hex escape takes as many hex digits as follow, and the b
        // would become part of it.
        QTest::newRow("escape") << "X-Note:a\x1b" "b" << false;
        QTest::newRow("delete") << "X-Note:a\x7f" << false;
        QTest::newRow("no colon") << "X-Note" << false;
        QTest::newRow("empty name") << ":value" << false;
        QTest::newRow("blank in name") << "X Note:value" << false;
        QTest::newRow("not latin-1") << QStringLiteral("X-Note:") + QChar(0x4e2d) << false;
    }

    void addHeaderRefusesUnsafeLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, accepted);
        VX::HttpRequest request;
        QCOMPARE(request.addHeader(line), accepted);
        // An accepted line joins the initial Connection line, making 2; a refused one must leave
        // the list at 1.
        QCOMPARE(request.header().size(), accepted ? 2 : 1);
        if (accepted)
            QCOMPARE(request.header().last(), line.toLatin1());
    }

    // The order is part of the expectation: uid, then token, then content type. An empty token
    // drops its line altogether, while the uid is still sent.
    void defaultHeaders_data()
    {
        QTest::addColumn<int>("user");  // 0 nobody, 1 empty token, 2 token
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("no user") << 0 << QList<QByteArray>{"Connection:close", "Content-Type:application/json"};
        QTest::newRow("empty token") << 1
                                     << QList<QByteArray>{"Connection:close", "vx-uid:3000000000",
                                                          "Content-Type:application/json"};
        QTest::newRow("token") << 2
                               << QList<QByteArray>{"Connection:close", "vx-uid:3000000000", "vx-token:abc",
                                                    "Content-Type:application/json"};
    }

    void defaultHeaders()
    {
        QFETCH(int, user);
        QFETCH(QList<QByteArray>, expected);
        // For user 0 no UserConfig is created, so setDefaultHeaders also has to work without an
        // instance.
        if (user > 0) {
            QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000000")));
            // 3000000000 does not fit a signed 32-bit int; formatted as one, the header would read
            // -1294967296.
            VX::UserConfig::GetInstance()->SetUid(3000000000u);
            VX::UserConfig::GetInstance()->SetToken(user == 2 ? QStringLiteral("abc") : QString());
        }
        VX::HttpRequest request;
        request.setDefaultHeaders();
        QCOMPARE(request.header(), expected);
    }

    // The token reaches headers by two routes, setDefaultHeaders and the lines a reply appends,
    // and both must leave out the whole line when it holds a break.
    void tokenWithLineBreakIsNotSent()
    {
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000001")));
        VX::UserConfig::GetInstance()->SetUid(7);
        VX::UserConfig::GetInstance()->SetToken(QStringLiteral("abc\r\nX-Injected:1"));
        VX::HttpRequest request;
        request.setDefaultHeaders();
        VX::HttpReply reply;
        reply.setRequest(request);
        for (const QByteArray& line : reply.request().header()) {
            QVERIFY2(!line.startsWith("vx-token"), line.constData());
            QVERIFY(!line.contains('\n') && !line.contains('\r'));
        }
        // One uid line comes from the default headers and one from the reply, which shows that
        // both routes ran and lost only the token.
        QCOMPARE(reply.request().header().count("vx-uid:7"), 2);
    }

    void replyTakesRequestAndAppendsClientHeaders()
    {
        VX::HttpRequest request;
        request.setUrl(QStringLiteral("https://api.example.com/user/nickname"));
        request.setBody("{\"a\":1}");
        request.addHeader(QStringLiteral("X-Key-Filekey:k1"));
        VX::HttpReply reply;
        reply.setRequest(request);
        reply.setMethod(VX::HttpMethodPost);
        QCOMPARE(reply.request().url(), request.url());
        QCOMPARE(reply.request().body(), request.body());
        QCOMPARE(reply.method(), int(VX::HttpMethodPost));
        const QList<QByteArray> lines = reply.request().header();
        // The request's own lines come first, in their order, and the client's lines follow.
        QCOMPARE(lines.mid(0, 4), (QList<QByteArray>{"Connection:close", "X-Key-Filekey:k1", "vx-version:1.5.0.11",
                                                      "vx-appid:2"}));
        // The request's Connection line is kept and the reply adds another at the very end, so
        // duplicates are expected. Content-Type occurs once because this request never called
        // setDefaultHeaders.
        QCOMPARE(lines.count("Connection:close"), 2);
        QCOMPARE(lines.count("Content-Type:application/json"), 1);
        QCOMPARE(lines.last(), QByteArray("Connection:close"));
        // The request itself is unchanged and may be posted again.
        QCOMPARE(request.header().size(), 2);
    }

    // Neither number decides alone. Code 42 is forgiven once status 200 has arrived but is an
    // error with status 0, whereas 28 stays an error even with 200, since the body may be
    // incomplete.
    void hasError_data()
    {
        QTest::addColumn<int>("curl");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasError");
        QTest::newRow("success") << 0 << 200 << false;
        QTest::newRow("stopped after 200") << 42 << 200 << false;
        QTest::newRow("stopped before answer") << 42 << 0 << true;
        QTest::newRow("not found") << 0 << 404 << true;
        QTest::newRow("transport failure") << 7 << 0 << true;
        QTest::newRow("timed out during body") << 28 << 200 << true;
    }

    void hasError()
    {
        QFETCH(int, curl);
        QFETCH(int, status);
        QFETCH(bool, hasError);
        VX::HttpReply reply;
        reply.setResult(curl, status);
        QCOMPARE(reply.hasError(), hasError);
        QCOMPARE(reply.isSuccess(), !hasError);
        QCOMPARE(reply.succeeded(), !hasError);
        QCOMPARE(reply.curlError(), curl);
        QCOMPARE(reply.httpError(), status);
        // Even code 0 must yield some text, so the string cannot be used to detect an error.
        QVERIFY(!reply.curlErrorString().isEmpty());
    }

    // A fresh reply already looks successful, with 0 and 200, so hasError says nothing about
    // whether the request has finished.
    void newReplyHasNoError()
    {
        VX::HttpReply reply;
        QCOMPARE(reply.curlError(), 0);
        QCOMPARE(reply.httpError(), 200);
        QVERIFY(!reply.hasError());
        QVERIFY(!reply.isStopped());
        reply.setStopped(true);
        QVERIFY(reply.isStopped());
    }

    // The progress reply replaces its data with each chunk while the plain one joins them, so
    // whoever reads a progress reply must take each chunk before the next arrives.
    void progressReplyKeepsOnlyTheLatestChunk()
    {
        VX::HttpProgressReply progress;
        progress.appendData("first", 5);
        progress.appendData("second", 6);
        QCOMPARE(progress.resp(), QByteArray("second"));
        VX::HttpReply plain;
        plain.appendData("first", 5);
        plain.appendData("second", 6);
        QCOMPARE(plain.resp(), QByteArray("firstsecond"));
        // Both sizes exceed 32 bits, so a narrower counter anywhere on the way would change them.
        progress.setProgress(5000000000LL, 6000000000LL);
        QCOMPARE(progress.receivedBytes(), 5000000000LL);
        QCOMPARE(progress.totalBytes(), 6000000000LL);
    }

    void taskQueueIsFirstInFirstOutAndSkipsNothingAlive()
    {
        auto* holder = VX::GlobalHttpTaskHolder::instance();
        QVERIFY(holder->isEmpty());
        QVERIFY(!holder->takeFirst());
        VX::HttpReply first;
        // Allocated on the heap so that it can be deleted while its task is still queued.
        auto* second = new VX::HttpReply;
        holder->addTask(&first);
        holder->addTask(second);
        delete second;  // a reply deleted while it waits leaves an empty link behind
        QVERIFY(!holder->isEmpty());
        QCOMPARE(holder->takeFirst()->reply, &first);
        // The dead reply's task still takes its turn. Whoever takes tasks needs two checks: no
        // task means the queue is empty, while a task with a null reply means that one is to be
        // passed over.
        const auto gone = holder->takeFirst();
        QVERIFY(gone);
        QCOMPARE(gone->reply, nullptr);
        QVERIFY(holder->isEmpty());
    }

    // Flags start at 1 and are shared by the process, hence the reset before the test ends. An
    // index out of range reads as 0, the same as a cleared flag, so a 0 does not show that the
    // index exists.
    void pushChannelFlags()
    {
        for (int i = 0; i < VX::PushChannelFlagCount; ++i)
            QCOMPARE(VX::pushChannelFlag(i), 1);
        VX::setPushChannelFlag(2, 0);
        VX::setPushChannelFlag(7, 0);  // out of range: ignored
        QCOMPARE(VX::pushChannelFlag(2), 0);
        QCOMPARE(VX::pushChannelFlag(7), 0);
        QCOMPARE(VX::pushChannelFlag(-1), 0);
        VX::resetPushChannelFlags();
        QCOMPARE(VX::pushChannelFlag(2), 1);
    }
};

VX_TEST_CORE_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
