/*
 * Checks the HTTP helpers that work on plain data, without any transfer: inflating gzip bodies,
 * percent-encoding the path of a URL, and turning a body into text fit for the log. Apart from the
 * corrupt-body and limit cases, each check is a data table and a slot that runs once per row. The
 * test server class serves only as a source of gzip data and is never started.
 */
#include "testenvironment.h"

#include "httpserver.h"

#include "kevrin/http/httputil.h"

#include <QRandomGenerator>
#include <QtTest>

using VX::Test::HttpServer;

namespace {

// The fixed seed gives the same bytes on every run. Whole lines are appended until the size is
// reached or passed, then the surplus is cut, so the result has exactly the requested length.
QByteArray mixedText(int size)
{
    QByteArray data;
    data.reserve(size);
    QRandomGenerator random(42);
    while (data.size() < size)
        data += "line " + QByteArray::number(random.bounded(1000)) + " of the body\n";
    data.truncate(size);
    return data;
}

} // namespace

class TestHttpUtil : public QObject {
    Q_OBJECT

private slots:
    void gunzipRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("one step") << QByteArray("{\"code\":0,\"msg\":\"ok\"}");
        // 819217 bytes, so the last step is a short one of 17 bytes.
        QTest::newRow("many steps") << mixedText(200 * 4096 + 17);
        QTest::newRow("exactly one step") << QByteArray(4096, 'a');
        QTest::newRow("empty") << QByteArray();
    }

    void gunzipRoundTrip()
    {
        QFETCH(QByteArray, plain);
        const QByteArray packed = HttpServer::gzipCompress(plain);
        QVERIFY(!packed.isEmpty());
        QCOMPARE(VX::gunzip(packed), plain);
    }

    void plainBodyComesBackUnchanged_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("json") << QByteArray("{\"code\":0,\"data\":[1,2,3]}");
        // The length is passed because the data starts with a zero byte; read as a C string it
        // would be empty.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff\xfe", 5);
    }

    void plainBodyComesBackUnchanged()
    {
        QFETCH(QByteArray, body);
        QCOMPARE(VX::gunzip(body), body);
    }

    void truncatedBodyEnds_data()
    {
        // Zero or more is the number of leading bytes to keep, -2 stands for half, and any other
        // negative number is taken off the end. Ten bytes are the fixed gzip header, eight the
        // checksum and length at the end.
        QTest::addColumn<int>("keep");
        QTest::newRow("header only") << 10;
        QTest::newRow("half") << -2;
        QTest::newRow("all but the trailer") << -8;
        QTest::newRow("empty") << 0;
    }

    void truncatedBodyEnds()
    {
        QFETCH(int, keep);
        const QByteArray plain = mixedText(50000);
        const QByteArray packed = HttpServer::gzipCompress(plain);
        QByteArray cut;
        if (keep == -2)
            cut = packed.left(packed.size() / 2);
        else if (keep < 0)
            cut = packed.left(packed.size() + keep);
        else
            cut = packed.left(keep);
        // Must return; what it gives is a prefix of the original.
        const QByteArray result = VX::gunzip(cut);
        QVERIFY(plain.startsWith(result));
        // Without the trailer the compressed data itself is still complete, so the whole text must
        // come out.
        if (keep == -8)
            QCOMPARE(result, plain);
    }

    void corruptBodyComesBackUnchanged()
    {
        QByteArray packed = HttpServer::gzipCompress(mixedText(10000));
        // XOR with a non-zero value is sure to change the byte. Both positions lie behind the
        // ten-byte header, so the data still looks like gzip and fails only while inflating.
        packed[20] = char(packed[20] ^ 0x5a);
        packed[21] = char(packed[21] ^ 0xa5);
        QCOMPARE(VX::gunzip(packed), packed);
    }

    void inflatingBeyondTheLimitGivesNothing()
    {
        const QByteArray packed = HttpServer::gzipCompress(QByteArray(1 << 20, 'z'));
        // One MiB against a limit of 1000 gives an empty result, not the first 1000 bytes. The
        // same data passes under the default limit.
        QCOMPARE(VX::gunzip(packed, 1000), QByteArray());
        QCOMPARE(VX::gunzip(packed).size(), 1 << 20);
    }

    void encodeUrlPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("blank and chinese")
            << QStringLiteral("https://cdn.example.com/files/my lesson/") + QString::fromUtf8("课件") + ".pdf"
            << "https://cdn.example.com/files/my%20lesson/%E8%AF%BE%E4%BB%B6.pdf";
        QTest::newRow("plain") << "https://cdn.example.com/a/b.pdf" << "https://cdn.example.com/a/b.pdf";
        QTest::newRow("port kept") << "http://cdn.example.com:8080/a b.png" << "http://cdn.example.com:8080/a%20b.png";
        // An existing %20 must not become %2520.
        QTest::newRow("already encoded") << "https://cdn.example.com/a%20b.png" << "https://cdn.example.com/a%20b.png";
        QTest::newRow("query kept") << "https://cdn.example.com/a b.png?v=2" << "https://cdn.example.com/a%20b.png?v=2";
        QTest::newRow("no path") << "https://cdn.example.com" << "https://cdn.example.com";
        QTest::newRow("empty") << "" << "";
    }

    void encodeUrlPath()
    {
        QFETCH(QString, url);
        QFETCH(QString, encoded);
        QCOMPARE(VX::encodeUrlPath(url), encoded);
    }

    void bodyForLog_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Text that must not appear in the log line, not the expected output.
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("secret masked") << QByteArray("{\"phone\":\"139\",\"pwd\":\"s3cret\"}")
                                       << QByteArray("s3cret");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10) << QByteArray("PNG");
    }

    void bodyForLog()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, logged);
        const QByteArray text = VX::bodyForLog(body);
        QVERIFY2(!text.contains(logged), text.constData());
        if (QTest::currentDataTag() == QByteArray("binary"))
            QCOMPARE(text, QByteArray("<binary, 10 bytes>"));
        else
            QVERIFY(text.contains("\"phone\":\"139\""));
    }
};

VX_TEST_CORE_MAIN(TestHttpUtil)
#include "tst_httputil.moc"
