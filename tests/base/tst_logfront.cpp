/*
 * Checks the text and filtering of the VX log functions by installing a sink that captures lines
 * and comparing what it received. A test sets the flags, minimum level or wrappers it needs,
 * writes through writeLog, a macro or a scope object, then reads the shared record list. These
 * settings outlive a single test, so init restores them and empties the list before each test
 * function and each data row. The redaction tests at the end call their functions directly and
 * don't look at the sink.
 */
#include "base/logfront.h"
#include "testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace {
struct Record {
    int level;
    QString line;
};
// The sink is a plain function with no context argument, so it hands its records to the tests
// through this file-level list. QString::fromUtf8 makes an owned copy, which keeps a record valid
// after the logger's buffer is gone.
QList<Record> g_records;
void captureSink(int level, const char* line) { g_records.append({level, QString::fromUtf8(line)}); }
} // namespace

class TestLogFront : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        g_records.clear();
        VX::setLogSink(captureSink);
        VX::setLogFlags(63);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        VX::setLogFieldWrappers(QStringLiteral("["), QStringLiteral("]"));
    }

    void noSinkNoEffect()
    {
        // init has just installed captureSink, so null has to remove it again; otherwise the write
        // below would leave a record.
        VX::setLogSink(nullptr);
        VX::writeLog(QStringLiteral("x"), QStringLiteral("f"), QStringLiteral("a.cpp"), QStringLiteral("1"), 3);
        QVERIFY(g_records.isEmpty());
    }

    // A record that would reach nobody costs nothing: its values are not even worked out.
    void valuesBuiltOnlyWhenWritten_data()
    {
        QTest::addColumn<bool>("sink");
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("sink, level reached") << true << int(VX::LOG_LEVEL_INFO) << true;
        QTest::newRow("sink, level below the minimum") << true << int(VX::LOG_LEVEL_WARNING) << false;
        // The DEBUG minimum would let an INFO record through, so in this row the missing sink
        // alone must disable logging.
        QTest::newRow("no sink") << false << int(VX::LOG_LEVEL_DEBUG) << false;
    }
    void valuesBuiltOnlyWhenWritten()
    {
        QFETCH(bool, sink);
        QFETCH(int, minLevel);
        QFETCH(bool, enabled);
        VX::setLogSink(sink ? captureSink : nullptr);
        VX::setLogMinLevel(minLevel);
        int worked = 0;
        // Counts its own calls, which shows whether the macro evaluated its argument. With the
        // WARNING minimum an INFO call must leave worked at 0; when enabled it must reach exactly
        // 1, so evaluating the argument twice would fail too.
        const auto value = [&worked] { return ++worked; };
        VXLOG_INFO("lead", value());
        QCOMPARE(VX::logEnabled(VX::LOG_LEVEL_INFO), enabled);
        QCOMPARE(worked, enabled ? 1 : 0);
        QCOMPARE(g_records.size(), enabled ? 1 : 0);
    }

    void fieldOrderAndFlags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << 0 << 1 << "[C:msg]";
        // 61 is 32+16+8+4+1. The rows below tie 32 to LV and 9, which is 8+1, to F and LN; the bit
        // of value 2 is absent and no time is expected. The star holds the place of the thread id,
        // which is known only at run time.
        QTest::newRow("client flags") << 61 << 1
            << "[F:a.cpp]  [LN:12]  [LV:LOG_LEVEL_INFO]  [FUN:void f()]  [TID:*]  [C:msg]";
        // A level without a name still produces a record: only the LV text falls back, while the
        // sink receives the number 7 unchanged.
        QTest::newRow("unknown level") << 32 << 7 << "[LV:unknow log level]  [C:msg]";
        QTest::newRow("file and line") << 9 << 4 << "[F:a.cpp]  [LN:12]  [C:msg]";
    }
    void fieldOrderAndFlags()
    {
        QFETCH(int, flags);
        QFETCH(int, level);
        QFETCH(QString, expected);
        VX::setLogFlags(flags);
        VX::writeLog(QStringLiteral("msg"), QStringLiteral("void f()"), QStringLiteral("a.cpp"), QStringLiteral("12"), level);
        QCOMPARE(g_records.size(), 1);
        QCOMPARE(g_records.first().level, level);
        // The id is written in decimal and must be taken on the thread that called writeLog, or
        // the substituted text would not match.
        const QString tid = QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
        QCOMPARE(g_records.first().line, QString(expected).replace(QStringLiteral("*"), tid));
    }

    void timeFieldComesFirst()
    {
        VX::setLogFlags(VX::LOG_FIELD_TIME | VX::LOG_FIELD_FILE);
        VX::writeLog(QString(), QString(), QStringLiteral("a.cpp"), QString(), 1);
        QCOMPARE(g_records.size(), 1);
        // Fields are separated by two spaces, the time has no label of its own, and an empty
        // message still yields a final [C:] field.
        const QRegularExpression re(QStringLiteral("^\\[\\d{8} \\d{2}:\\d{2}:\\d{2}:\\d{3}\\]  \\[F:a\\.cpp\\]  \\[C:\\]$"));
        QVERIFY2(re.match(g_records.first().line).hasMatch(), qPrintable(g_records.first().line));
    }

    void minimumLevelAndWrappers()
    {
        VX::setLogFlags(0);
        VX::setLogMinLevel(VX::LOG_LEVEL_WARNING);
        VX::writeLog(QStringLiteral("drop"), {}, {}, {}, VX::LOG_LEVEL_INFO);
        VX::writeLog(QStringLiteral("keep"), {}, {}, {}, VX::LOG_LEVEL_WARNING);
        // Wrappers apply when a line is built, so the "keep" record already captured retains its
        // square brackets and only the next one gets angle brackets.
        VX::setLogFieldWrappers(QStringLiteral("<"), QStringLiteral(">"));
        VX::writeLog(QStringLiteral("wrapped"), {}, {}, {}, VX::LOG_LEVEL_FATAL);
        QCOMPARE(g_records.size(), 2);
        QCOMPARE(g_records.at(0).line, QStringLiteral("[C:keep]"));
        QCOMPARE(g_records.at(1).line, QStringLiteral("<C:wrapped>"));
    }

    void macroMessageConvention()
    {
        VX::setLogFlags(0);
        const bool ret = true;
        const int uid = 42;
        const QStringList names{QStringLiteral("a"), QStringLiteral("b")};
        VXLOG_INFO("Start log process", ret);
        // An empty lead drops both the text and its colon. Values are labelled with the source
        // text of the argument, so renaming uid or names here changes the expected line.
        VXLOG_INFO("", uid, names);
        VXLOG_WARNING("plain");
        VXLOG_INFO("call", qMax(uid, 3), std::string("abc"));
        QCOMPARE(g_records.size(), 4);
        QCOMPARE(g_records.at(0).line, QStringLiteral("[C:Start log process:ret=true]"));
        QCOMPARE(g_records.at(1).line, QStringLiteral("[C:uid=42,names=(a, b)]"));
        QCOMPARE(g_records.at(2).line, QStringLiteral("[C:plain]"));
        QCOMPARE(g_records.at(2).level, int(VX::LOG_LEVEL_WARNING));
        QCOMPARE(g_records.at(3).line, QStringLiteral("[C:call:qMax(uid, 3)=42,std::string(\"abc\")=(abc]"));
    }

    void valueTexts()
    {
        QSharedPointer<int> shared(new int(1));
        QVERIFY(VX::logValueToString(shared).startsWith(QStringLiteral("QSharedPointer(0x")));
        QCOMPARE(VX::logValueToString(QByteArray("ab")), QStringLiteral("ab"));
        QCOMPARE(VX::logValueToString(false), QStringLiteral("false"));
        // 4000000000 exceeds the signed 32-bit maximum of 2147483647, so a conversion through int
        // would print a different number.
        QCOMPARE(VX::logValueToString(4000000000u), QStringLiteral("4000000000"));
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("lbl"));
        QList<QPointer<QWidget>> widgets{label, nullptr};
        const QString text = VX::logValueToString(widgets);
        // The list stores QPointer<QWidget>, yet the text must name the object's real class,
        // QLabel, and include its object name. The null second entry must not break the
        // conversion.
        QVERIFY2(text.startsWith(QStringLiteral("c2(QLabel(")) && text.contains(QStringLiteral("lbl")), qPrintable(text));
        // Deleting the label clears the QPointer held in the list. With no object left to ask, the
        // text below falls back to the pointer's declared type, QWidget.
        delete label;
        QCOMPARE(VX::logValueToString(QPointer<QWidget>(widgets.first())), QStringLiteral("QWidget(0x0)"));
    }

    void scopeTracerAndCollector()
    {
        VX::setLogFlags(VX::LOG_FIELD_LINE);
        {
            // The inner block matters: Leave is written when the tracer goes out of scope, so both
            // records exist only after the closing brace. The line number in front varies with
            // this source, hence the checks on the end of the text.
            VXLOG_TRACE_FUNC();
        }
        QCOMPARE(g_records.size(), 2);
        QVERIFY(g_records.at(0).line.endsWith(QStringLiteral("[C:Enter]")));
        QVERIFY(QRegularExpression(QStringLiteral("\\[C:Leave,\\d+ms\\]$")).match(g_records.at(1).line).hasMatch());
        QCOMPARE(g_records.at(1).level, VX::logTraceLevel());
        g_records.clear();
        {
            // A collector destroyed with nothing appended must write no record at all, not an
            // empty one.
            VX::LogLineCollector empty({}, {}, QStringLiteral("1"));
        }
        QVERIFY(g_records.isEmpty());
        {
            VX::LogLineCollector c({}, {}, QStringLiteral("1"));
            c.append(QStringLiteral("a=1"));
            c.append(QStringLiteral("b=2"));
            // flush writes the pending a=1 and b=2 as one record and replaces the line given to
            // the constructor. The later c=3 is written on destruction and therefore also carries
            // 9, not 1.
            c.flush(QStringLiteral("9"));
            c.append(QStringLiteral("c=3"));
        }
        QCOMPARE(g_records.size(), 2);
        QCOMPARE(g_records.at(0).line, QStringLiteral("[LN:9]  [C:a=1,b=2]"));
        QCOMPARE(g_records.at(1).line, QStringLiteral("[LN:9]  [C:c=3]"));
    }

    void redaction_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("login") << QByteArray("{\"phone\":\"13800000000\",\"pwd\":\"s3cret\",\"code\":\"8412\"}")
                               << QStringList{"s3cret", "8412"} << QStringList{"13800000000"};
        // A numeric code is a status and stays readable, whereas the string code in the login row
        // is hidden. An object under data is searched item by item, so uid survives beside the
        // hidden token.
        QTest::newRow("reply") << QByteArray("{\"code\":0,\"msg\":\"ok\",\"data\":{\"token\":\"tkn-1\",\"uid\":7}}")
                               << QStringList{"tkn-1"} << QStringList{"\"code\":0", "\"uid\":7"};
        // When data is itself a string, the whole value is hidden.
        QTest::newRow("room string") << QByteArray("{\"code\":0,\"data\":\"room-secret-string\"}")
                                     << QStringList{"room-secret-string"} << QStringList{"\"code\":0"};
        QTest::newRow("nested array") << QByteArray("[{\"password\":123456,\"verify_code\":\"99\"}]")
                                      << QStringList{"123456", "\"99\""} << QStringList{};
        // The body breaks off inside a string, so it can't be parsed as JSON; the values must
        // still be hidden, including the unquoted number.
        QTest::newRow("truncated") << QByteArray("{\"token\":\"abc\",\"pwd\":1234,\"name\":\"x")
                                   << QStringList{"abc", "1234"} << QStringList{"name"};
    }
    void redaction()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, kept);
        const QString out = QString::fromUtf8(VX::redactSecrets(body));
        for (const QString& h : hidden)
            QVERIFY2(!out.contains(h), qPrintable(out));
        for (const QString& k : kept)
            QVERIFY2(out.contains(k), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("***")), qPrintable(out));
    }

    void urlRedaction_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("query") << "http://h/p?uid=1&token=s3cret&role=0" << "http://h/p?uid=1&token=***&role=0";
        QTest::newRow("first item") << "http://h/p?token=s3cret" << "http://h/p?token=***";
        QTest::newRow("after the fragment") << "http://h/#/r?a=1&token=s3cret" << "http://h/#/r?a=1&token=***";
        QTest::newRow("before the fragment") << "http://h/p?token=s3cret#top" << "http://h/p?token=***#top";
        // Names match whatever their case and keep their spelling, and each occurrence is masked.
        // A value ends at the next & or #, as the fragment rows show.
        QTest::newRow("twice") << "http://h/p?token=a1&x=1&TOKEN=b2" << "http://h/p?token=***&x=1&TOKEN=***";
        // Only the whole name counts: neither a prefix, as in mytoken, nor a suffix, as in
        // token_type, makes a match.
        QTest::newRow("similar names stay") << "http://h/p?mytoken=v&token_type=w" << "http://h/p?mytoken=v&token_type=w";
        QTest::newRow("none") << "http://h/p" << "http://h/p";
    }
    void urlRedaction()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(VX::redactUrl(url), expected);
    }
};

// valueTexts creates a QLabel, and Qt requires a QApplication before any widget is built.
VX_TEST_MAIN(TestLogFront)
#include "tst_logfront.moc"
