/*
 * Feeds JSON replies to the shared login record and checks which fields change, which keep their
 * value, and what is logged and printed. Replies go in through updateLoginInfo and are read back
 * through getLoginInfo. All tests work on one process-wide instance, so init must wipe it and the
 * captured log before each of them. The log sink fills g_logLines, from which the complaints about
 * absent keys are picked out and counted.
 */
#include "testenvironment.h"

#include "base/logfront.h"
#include "kevrin/plogin/ploginmanager.h"

#include <QtTest>

namespace {

QStringList g_logLines;

// fromUtf8 makes its own copy, so the kept line does not depend on the logger's buffer after the
// call.
void captureLog(int, const char* line) { g_logLines.append(QString::fromUtf8(line)); }

// Filters by the message text, so unrelated log lines do not disturb the counts.
QStringList missingKeyLines()
{
    QStringList lines;
    for (const QString& line : g_logLines) {
        if (line.contains(QStringLiteral("json has no key=")))
            lines << line;
    }
    return lines;
}

// Holds the eight keys the record reads, with values that differ from the defaults so that a
// skipped field shows, plus "extra", which must not cause a complaint.
const QByteArray kFull = "{\"uid\":7,\"phoneno\":\"13800138000\",\"token\":\"tok-abc\",\"photo_url\":\"p.png\","
                         "\"nick_name\":\"Ann\",\"biz_role\":2,\"biz_type\":3,\"monitor\":1,\"extra\":true}";

} // namespace

class TstPLoginManager : public QObject {
    Q_OBJECT

private:
    PLoginManager* manager() { return PLoginManager::getInstance(); }

private slots:
    void initTestCase() { VX::setLogSink(captureLog); }
    // Detached before the program ends, because g_logLines is a static object and must not be
    // appended to once destroyed.
    void cleanupTestCase() { VX::setLogSink(nullptr); }

    void init()
    {
        // The record is cleared first, so that anything this logs is dropped by the next line.
        manager()->clear();
        g_logLines.clear();
    }

    void defaults()
    {
        QCOMPARE(PLoginManager::getInstance(), manager());
        const auto& info = manager()->getLoginInfo();
        QCOMPARE(info.uid, 0u);
        QVERIFY(info.phoneno.isEmpty() && info.token.isEmpty() && info.photo_url.isEmpty() && info.nick_name.isEmpty());
        QCOMPARE(info.biz_role + info.biz_type + info.monitor, 0);
    }

    void fullReplyFillsAll()
    {
        manager()->updateLoginInfo(kFull);
        const auto& info = manager()->getLoginInfo();
        QCOMPARE(info.uid, 7u);
        QCOMPARE(info.phoneno, QStringLiteral("13800138000"));
        QCOMPARE(info.token, QStringLiteral("tok-abc"));
        QCOMPARE(info.photo_url, QStringLiteral("p.png"));
        QCOMPARE(info.nick_name, QStringLiteral("Ann"));
        QCOMPARE(info.biz_role, 2);
        QCOMPARE(info.biz_type, 3);
        QCOMPARE(info.monitor, 1);
        QVERIFY(missingKeyLines().isEmpty());
    }

    void uidValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<quint32>("uid");
        // 2147483648 is one more than a signed 32-bit integer holds, so this row fails if the uid
        // passes through int. The next row is the largest quint32.
        QTest::newRow("2^31") << QByteArray("2147483648") << 2147483648u;
        QTest::newRow("2^32-1") << QByteArray("4294967295") << 4294967295u;
        QTest::newRow("2^32") << QByteArray("4294967296") << 0u;
        // Out-of-range and non-integer values give 0: -1 does not wrap to 4294967295, and 1.5 is
        // not cut to 1.
        QTest::newRow("negative") << QByteArray("-1") << 0u;
        QTest::newRow("text") << QByteArray("\"42\"") << 0u;
        QTest::newRow("fraction") << QByteArray("1.5") << 0u;
    }

    void uidValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(quint32, uid);
        // Sets 9 first, so an expected 0 proves that the bad value overwrote the field instead of
        // leaving it alone.
        manager()->updateLoginInfo("{\"uid\":9}");
        manager()->updateLoginInfo("{\"uid\":" + value + "}");
        QCOMPARE(manager()->getLoginInfo().uid, uid);
    }

    void missingKeyKeepsFieldAndLogsOnce()
    {
        manager()->updateLoginInfo(kFull);
        g_logLines.clear();
        // Lacks only photo_url, so exactly one complaint is expected while the other fields are
        // replaced.
        manager()->updateLoginInfo("{\"uid\":8,\"phoneno\":\"1\",\"token\":\"tok-new\",\"nick_name\":\"B\","
                                   "\"biz_role\":0,\"biz_type\":0,\"monitor\":0}");
        QCOMPARE(manager()->getLoginInfo().photo_url, QStringLiteral("p.png"));
        QCOMPARE(manager()->getLoginInfo().uid, 8u);
        const QStringList lines = missingKeyLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].contains(QStringLiteral("json has no key=photo_url:obj=QJsonObject(")));
        // The object is logged, its token masked.
        QVERIFY(lines[0].contains(QStringLiteral("\"uid\":8")));
        QVERIFY(!lines[0].contains(QStringLiteral("tok-new")));
    }

    void errorReplyKeepsEverything()
    {
        manager()->updateLoginInfo(kFull);
        g_logLines.clear();
        manager()->updateLoginInfo("{\"code\":11,\"msg\":\"no\"}");
        QCOMPARE(manager()->getLoginInfo().nick_name, QStringLiteral("Ann"));
        QCOMPARE(manager()->getLoginInfo().uid, 7u);
        // The reply is a valid object with none of the eight keys, so there is one complaint for
        // each field.
        QCOMPARE(missingKeyLines().size(), 8);
    }

    void notAnObjectChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("scalar") << QByteArray("5");
        QTest::newRow("not json") << QByteArray("{uid:1");
        QTest::newRow("empty") << QByteArray();
    }

    // Unlike an object without the keys, a body that is no object at all is dropped before any key
    // is looked up, so nothing is logged.
    void notAnObjectChangesNothing()
    {
        QFETCH(QByteArray, body);
        manager()->updateLoginInfo(kFull);
        g_logLines.clear();
        manager()->updateLoginInfo(body);
        QCOMPARE(manager()->getLoginInfo().uid, 7u);
        QCOMPARE(manager()->getLoginInfo().token, QStringLiteral("tok-abc"));
        QVERIFY(g_logLines.isEmpty());
    }

    // A key that is present with the wrong type, null included, resets its field: "Ann" becomes
    // empty and role 2 becomes 0. Only an absent key keeps the old value.
    void wrongTypesGiveFallbacks()
    {
        manager()->updateLoginInfo(kFull);
        manager()->updateLoginInfo("{\"nick_name\":5,\"biz_role\":\"2\",\"monitor\":null}");
        QVERIFY(manager()->getLoginInfo().nick_name.isEmpty());
        QCOMPARE(manager()->getLoginInfo().biz_role, 0);
        QCOMPARE(manager()->getLoginInfo().monitor, 0);
    }

    void nickNameCanBeChanged()
    {
        manager()->updateLoginInfo(kFull);
        // getLoginInfo gives a reference to the stored record, so this assignment changes what
        // later callers see.
        manager()->getLoginInfo().nick_name = QStringLiteral("Renamed");
        QCOMPARE(manager()->getLoginInfo().nick_name, QStringLiteral("Renamed"));
        QCOMPARE(manager()->getLoginInfo().uid, 7u);
    }

    void clearForgetsTheUser()
    {
        manager()->updateLoginInfo(kFull);
        manager()->clear();
        QCOMPARE(manager()->getLoginInfo().uid, 0u);
        QVERIFY(manager()->getLoginInfo().nick_name.isEmpty());
        QVERIFY(manager()->getLoginInfo().photo_url.isEmpty());
        QVERIFY(manager()->getLoginInfo().token.isEmpty());
    }

    void textForm()
    {
        manager()->updateLoginInfo(kFull);
        const QString text = manager()->toString();
        QCOMPARE(text, QStringLiteral("uid=7,phoneno=13800138000,token=***,photo_url=p.png,nick_name=Ann,"
                                      "biz_role=2,biz_type=3,monitor=1"));
        QString streamed;
        // The temporary QDebug is destroyed at the end of this statement, so the text is complete
        // before the check. contains is used because QDebug may add spaces.
        QDebug(&streamed) << *manager();
        QVERIFY(streamed.contains(text));
    }
};

VX_TEST_CORE_MAIN(TstPLoginManager)
#include "tst_ploginmanager.moc"
