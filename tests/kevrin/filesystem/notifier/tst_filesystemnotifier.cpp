/*
 * Checks which pushed messages FileSystemNotifier turns into fileStatusUpdated, which it drops,
 * and what it reads from the body. Most cases go through the shared WebSocketJobDispatcher, while
 * the field checks call parseMsgData directly. Drops are also checked through the log, which a
 * sink installed once captures for the whole run.
 */
#include "jsontext.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/filesystem/notifier/filesystemnotifier.h"
#include "kevrin/websocket/websocketjobdispatcher.h"

#include <QSignalSpy>
#include <QtTest>

using VX::FileStatusInfo;
using VX::FileSystemNotifier;
using VX::Test::j;
using VX::Test::LogCapture;

// No case registers a notifier with the dispatcher: constructing one is enough for it to hear
// notices. Each case or data row therefore builds its own, and it is gone before the next row.
class TestFileSystemNotifier : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VX::setLogSink(&LogCapture::sink); }
    // This runs after every data row too, which the expectation of exactly one log line depends
    // on.
    void cleanup() { LogCapture::clear(); }

    void forwardOrDrop_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("forwarded");
        QTest::addColumn<QString>("logged");

        const QByteArray inA = j("{'filepath':'/a/x.pptx','trans_status':2,'upload_status':2}");
        // The empty folder would let this body through, so only the id can be the reason for the
        // drop.
        QTest::newRow("118 is not handled") << "" << 118 << inA << false << "";
        QTest::newRow("no folder, anything") << "" << 119 << j("{'filepath':'/q/r/s.pdf'}") << true << "";
        QTest::newRow("in the folder") << "/a/" << 119 << inA << true << "";
        // The file's own folder must equal the notified one, and a shared prefix is not enough:
        // /a/b/x.pptx lies in /a/b/, not in /a/.
        QTest::newRow("sub-folder dropped")
            << "/a/" << 119 << j("{'filepath':'/a/b/x.pptx','trans_status':2}") << false
            << "fs notify is not cur path : :m_notifiedPath=/a/";
        // Status 3 gets past the folder filter, so /c/x.pptx is forwarded although /a/ is being
        // watched. It does not excuse a bad file path, as the rows further down show.
        QTest::newRow("failure anywhere") << "/a/" << 119 << j("{'filepath':'/c/x.pptx','trans_status':3}") << true << "";
        QTest::newRow("root") << "/" << 119 << j("{'filepath':'/x.pdf'}") << true << "";
        // The file's folder is compared with its trailing slash, so /a/ is not equal to /a.
        QTest::newRow("folder without slash never matches")
            << "/a" << 119 << inA << false << "fs notify is not cur path : :m_notifiedPath=/a";
        // A name without a slash counts as lying in "./", so only that exact spelling of the
        // folder matches it.
        QTest::newRow("bare name is in folder dot") << "./" << 119 << j("{'filepath':'b.pptx'}") << true << "";
        // Bad input: dropped with a log line, whatever the folder.
        QTest::newRow("not JSON") << "" << 119 << QByteArray("filepath=/a.pdf") << false << "file status notice dropped";
        QTest::newRow("an array") << "" << 119 << j("[{'filepath':'/a.pdf'}]") << false << "file status notice dropped";
        QTest::newRow("no file path") << "" << 119 << j("{'trans_status':3}") << false << "file status notice dropped";
        QTest::newRow("file path a number") << "/a/" << 119 << j("{'filepath':5,'trans_status':3}") << false
                                            << "file status notice dropped";
        QTest::newRow("empty file path") << "" << 119 << j("{'filepath':''}") << false << "file status notice dropped";
    }

    void forwardOrDrop()
    {
        QFETCH(QString, folder);
        QFETCH(int, id);
        QFETCH(QByteArray, body);
        QFETCH(bool, forwarded);
        QFETCH(QString, logged);
        FileSystemNotifier notifier;
        notifier.setNotifiedPath(folder);
        QSignalSpy spy(&notifier, &FileSystemNotifier::fileStatusUpdated);
        // Through the dispatcher, as the push channel hands notices over.
        VX::WebSocketJobDispatcher::instance()->dispatch(id, QString::fromUtf8(body));
        // The count is read without waiting, so the signal has to be emitted inside dispatch
        // itself.
        QCOMPARE(spy.count(), forwarded ? 1 : 0);
        // Rows that expect no log line still check that the folder message was not written.
        if (!logged.isEmpty())
            QCOMPARE(LogCapture::count(logged), 1);
        else
            QCOMPARE(LogCapture::count(QStringLiteral("fs notify is not cur path")), 0);
    }

    void fields_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariantList>("fields");
        // filePath, transStatus, uploadStatus, transResultCode, transUrl, transResultMsg, transZipUrl
        QTest::newRow("all") << j("{'filepath':'/课件/a.pptx','trans_status':3,'upload_status':2,"
                                  "'trans_result_code':1002,'trans_url':'http://t','trans_result_msg':'page 3',"
                                  "'trans_zip_url':'http://z'}")
                             << QVariantList{"/课件/a.pptx", 3, 2, 1002, "http://t", "page 3", "http://z"};
        QTest::newRow("missing keys stay") << j("{'filepath':'/a.pdf'}") << QVariantList{"/a.pdf", 0, 0, 0, "", "", ""};
        // Values are not converted: the string '3', the fraction 1.5 and 1e20, which no int can
        // hold, all read as 0, and a number or null in a text field reads as empty. The path is
        // valid, so the notice is still forwarded.
        QTest::newRow("wrong kinds read as nothing")
            << j("{'filepath':'/a.pdf','trans_status':'3','upload_status':1.5,'trans_result_code':1e20,"
                 "'trans_url':7,'trans_result_msg':null}")
            << QVariantList{"/a.pdf", 0, 0, 0, "", "", ""};
    }

    void fields()
    {
        QFETCH(QByteArray, body);
        QFETCH(QVariantList, fields);
        FileSystemNotifier notifier;
        QSignalSpy spy(&notifier, &FileSystemNotifier::fileStatusUpdated);
        // No folder is set on this notifier, so the filter lets every row through and only the
        // parsing is tested.
        notifier.parseMsgData(119, QString::fromUtf8(body));
        QCOMPARE(spy.count(), 1);
        // The first argument of the first emission. If it held another type, value() would give a
        // default-constructed struct and the path comparison would fail.
        const auto info = spy.first().first().value<FileStatusInfo>();
        QCOMPARE(info.filePath, fields[0].toString());
        QCOMPARE(info.transStatus, fields[1].toInt());
        QCOMPARE(info.uploadStatus, fields[2].toInt());
        QCOMPARE(info.transResultCode, fields[3].toInt());
        QCOMPARE(info.transUrl, fields[4].toString());
        QCOMPARE(info.transResultMsg, fields[5].toString());
        QCOMPARE(info.transZipUrl, fields[6].toString());
    }

    // One notifier's filter must not keep a notice from another: both files reach the one without
    // a folder, and only /a/1.pdf reaches the one watching /a/.
    void everyNotifierHearsEveryNotice()
    {
        FileSystemNotifier all;
        FileSystemNotifier inA;
        inA.setNotifiedPath(QStringLiteral("/a/"));
        QSignalSpy allSpy(&all, &FileSystemNotifier::fileStatusUpdated);
        QSignalSpy aSpy(&inA, &FileSystemNotifier::fileStatusUpdated);
        auto* dispatcher = VX::WebSocketJobDispatcher::instance();
        dispatcher->dispatch(119, QString::fromUtf8(j("{'filepath':'/a/1.pdf'}")));
        dispatcher->dispatch(119, QString::fromUtf8(j("{'filepath':'/b/2.pdf'}")));
        QCOMPARE(allSpy.count(), 2);
        QCOMPARE(aSpy.count(), 1);
        // Dropping the notice for /b/ must leave the watched folder as it was.
        QCOMPARE(inA.notifiedPath(), QStringLiteral("/a/"));
    }
};

VX_TEST_MAIN(TestFileSystemNotifier)
#include "tst_filesystemnotifier.moc"
