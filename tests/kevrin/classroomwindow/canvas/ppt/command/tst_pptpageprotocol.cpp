// The deck page protocol: which page texts become which messages, and the texts of the calls
// into the page, whose string arguments must reach a JavaScript engine unchanged.

#include "kevrin/classroomwindow/canvas/ppt/command/pptpageprotocol.h"
#include "testenvironment.h"

#include <QJSEngine>
#include <QtTest>

using VX::PPTPageMessage;
namespace Call = VX::PPTPageCall;

// The parsing cases cover texts coming from the page. The other two cover calls going to it, first
// by their exact wording and then by running them in a JavaScript engine.
class TstPPTPageProtocol : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("type");
        // "slide,step,report,id,is_play,pos,trigger,xpath,total,width,height,event,version"
        QTest::addColumn<QString>("fields");
        // The thirteen fields at their defaults, expected wherever a text is refused or brings
        // nothing usable besides its type.
        const QString none = QStringLiteral("0,0,0,,0,0,0,,0,0,0,0,0");
        // The type has to be a JSON number; a digit in quotes is not converted.
        QTest::newRow("type as text") << "{\"type\":\"14\",\"slide\":2,\"step\":1}" << false << 0 << none;
        QTest::newRow("not an object") << "[{\"type\":14}]" << false << 0 << none;
        QTest::newRow("not json") << "type=14" << false << 0 << none;
        QTest::newRow("no type") << "{\"slide\":2}" << false << 0 << none;
        QTest::newRow("type 0") << "{\"type\":0}" << false << 0 << none;
        // One past the highest type accepted in this table, 15; the row for 0 checks the lower
        // edge next to 1.
        QTest::newRow("type 16") << "{\"type\":16,\"slide\":3}" << false << 0 << none;
        QTest::newRow("type -1") << "{\"type\":-1}" << false << 0 << none;
        // A missing member keeps its default and does not make the message fail.
        QTest::newRow("position without step")
            << "{\"type\":14,\"slide\":2}" << true << 14 << "2,0,0,,0,0,0,,0,0,0,0,0";
        QTest::newRow("position reported")
            << "{\"type\":14,\"slide\":7,\"step\":3,\"report_progress\":true}" << true << 14
            << "7,3,1,,0,0,0,,0,0,0,0,0";
        // Members of the wrong JSON type are treated as missing: the text 7 does not become slide
        // 7, and the number 1 does not count as true.
        QTest::newRow("wrong member types")
            << "{\"type\":14,\"slide\":\"7\",\"step\":true,\"report_progress\":1}" << true << 14 << none;
        // The member total_time has no matching field and is passed over without harm.
        QTest::newRow("deck information")
            << "{\"type\":1,\"total_slides\":12,\"width\":1280,\"height\":720,\"event_trigger\":true,\"version\":1,\"total_time\":9}"
            << true << 1 << "0,0,0,,0,0,0,,12,1280,720,1,1";
        // A count above 2000 is cut to 2000, while the other members of the same message are kept.
        QTest::newRow("huge slide count capped")
            << "{\"type\":1,\"total_slides\":2000000000,\"width\":4,\"height\":3}" << true << 1
            << "0,0,0,,0,0,0,,2000,4,3,0,0";
        // A count below zero becomes 0.
        QTest::newRow("negative slide count")
            << "{\"type\":1,\"total_slides\":-5}" << true << 1 << none;
        // After the C++ and JSON escapes are undone, the id is v, a quote and 1, so the parser
        // must decode escapes.
        QTest::newRow("media") << "{\"type\":12,\"id\":\"v\\\"1\",\"is_play\":true,\"pos\":12.3456}" << true << 12
                               << "0,0,0,v\"1,1,12.3456,0,,0,0,0,0,0";
        QTest::newRow("media id as number") << "{\"type\":12,\"id\":5,\"is_play\":\"yes\",\"pos\":\"3\"}" << true
                                            << 12 << none;
        // The same member name fills another field here: a trigger's id is a number and goes to
        // trigger_id, while a media id is text and goes to id.
        QTest::newRow("trigger") << "{\"type\":13,\"id\":7}" << true << 13 << "0,0,0,,0,0,7,,0,0,0,0,0";
        QTest::newRow("element click") << "{\"type\":15,\"slide\":4,\"xpath\":\"/html/body/div[2]\"}" << true
                                       << 15 << "4,0,0,,0,0,0,/html/body/div[2],0,0,0,0,0";
        QTest::newRow("loading ended") << "{\"type\":3}" << true << 3 << none;
        QTest::newRow("slide changed") << "{\"type\":4,\"slide\":9}" << true << 4 << "9,0,0,,0,0,0,,0,0,0,0,0";
        QTest::newRow("progress param") << "{\"type\":7,\"param\":{\"a\":1}}" << true << 7 << none;
        // A fraction is refused instead of being cut to 14.
        QTest::newRow("fractional type") << "{\"type\":14.5,\"slide\":2}" << false << 0 << none;
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, type);
        QFETCH(QString, fields);
        PPTPageMessage m;
        // A marker that no row expects, so even a parser that wrote 0 into the message before
        // refusing the text would be caught.
        m.type = -7;
        QCOMPARE(VX::parsePPTPageMessage(text, &m), accepted);
        if (!accepted) {
            QCOMPARE(m.type, -7); // untouched
            return;
        }
        QCOMPARE(m.type, type);
        // Empty parts are kept by split, which the fixed indexes below need. For the same reason
        // no expected value may contain a comma.
        const QStringList f = fields.split(QLatin1Char(','));
        QCOMPARE(m.slide, f[0].toInt());
        QCOMPARE(m.step, f[1].toInt());
        QCOMPARE(int(m.report_progress), f[2].toInt());
        QCOMPARE(m.id, f[3]);
        QCOMPARE(int(m.is_play), f[4].toInt());
        QCOMPARE(m.pos, f[5].toDouble());
        QCOMPARE(m.trigger_id, f[6].toInt());
        QCOMPARE(m.xpath, f[7]);
        QCOMPARE(m.init.total_slides, f[8].toInt());
        QCOMPARE(m.init.width, f[9].toInt());
        QCOMPARE(m.init.height, f[10].toInt());
        QCOMPARE(int(m.init.event_trigger), f[11].toInt());
        QCOMPARE(m.init.version, f[12].toInt());
    }

    void callText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The arguments are step 2 and slide 5, in the page's own order; the command classes and
        // the factory take the slide first.
        QTest::newRow("jump: step before slide") << Call::gotoStep(2, 5) << "window.GotoStep(2, 5, 1)";
        QTest::newRow("next") << Call::next() << "Presentation.Next()";
        QTest::newRow("prev") << Call::prev() << "Presentation.Prev()";
        QTest::newRow("click count") << Call::clickCount(12) << "Presentation.ClickCount(12)";
        QTest::newRow("trigger") << Call::runTrigger(7) << "Presentation.RunTrigger(7)";
        // The position goes in as milliseconds and comes out as seconds, 12500 becoming 12.5, and
        // the playing flag turns into 1 or 0.
        QTest::newRow("media 12.5 s") << Call::setMediaState("m1", true, 12500) << "window.SetMediaState(\"m1\", 1, 12.5)";
        // Six significant digits are written, so 1234.567 is rounded to 1234.57, while 65.432
        // below has five and stays exact.
        QTest::newRow("media 1234.57 s")
            << Call::setMediaState("m1", false, 1234567) << "window.SetMediaState(\"m1\", 0, 1234.57)";
        QTest::newRow("media 65.432 s") << Call::setMediaState("a", false, 65432) << "window.SetMediaState(\"a\", 0, 65.432)";
        QTest::newRow("click") << Call::activeClick(3, "/html/body") << "activeClick(3,\"/html/body\")";
        // A null string still yields an empty literal, so the page receives both arguments.
        QTest::newRow("slide only") << Call::activeClick(-1, QString()) << "activeClick(-1,\"\")";
    }

    void callText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // Each argument is evaluated by a JavaScript engine as the page would; it must come out
    // as the very string that went in, and nothing else may run.
    void stringsReachThePage_data()
    {
        QTest::addColumn<QString>("value");
        // Unescaped, the quote would end the literal and the rest would be read as code.
        QTest::newRow("quote") << QStringLiteral("a\"); window.evil = 1; (\"");
        QTest::newRow("backslash") << QStringLiteral("C:\\x\\\"\\");
        QTest::newRow("script end") << QStringLiteral("</script><script>evil=1</script>");
        QTest::newRow("newline") << QStringLiteral("line1\nline2\r\t");
        // Older JavaScript rules count U+2028 and U+2029 as line ends, which break a string
        // literal when they stand in it raw.
        QTest::newRow("line separators") << QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029);
        // Text put together with chained QString::arg calls would replace these markers inside the
        // value.
        QTest::newRow("placeholder") << QStringLiteral("%1 %2 %3");
        // The emoji lies outside the basic plane and is a surrogate pair in UTF-16, so both halves
        // must survive.
        QTest::newRow("unicode") << QStringLiteral("幻灯片 \U0001F600");
        QTest::newRow("empty") << QString();
    }

    void stringsReachThePage()
    {
        QFETCH(QString, value);
        QJSEngine js;
        // Replaces the page's functions with ones that store their arguments. The engine is new
        // for each row, so nothing carries over from the row before.
        js.evaluate(QStringLiteral("var got = []; var evil = 0;"
                                   "function activeClick(s, x) { got.push([s, x]); }"
                                   "var window = { SetMediaState: function(id, p, t) { got.push([id, p, t]); } };"));
        // The order fixes the indexes used below: entry 0 is the click, entry 1 the media call.
        for (const QString& call : {Call::activeClick(4, value), Call::setMediaState(value, true, 1500)}) {
            const QJSValue r = js.evaluate(call);
            // A badly escaped argument would mostly show here, as a syntax error.
            QVERIFY2(!r.isError(), qPrintable(r.toString() + " in " + call));
        }
        // Exactly two entries mean that no further call was hidden in the value.
        QCOMPARE(js.evaluate(QStringLiteral("got.length")).toInt(), 2);
        QCOMPARE(js.evaluate(QStringLiteral("got[0][0]")).toInt(), 4);
        QCOMPARE(js.evaluate(QStringLiteral("got[0][1]")).toString(), value);
        QCOMPARE(js.evaluate(QStringLiteral("got[1][0]")).toString(), value);
        // Third argument of the media call: 1500 milliseconds arrive as the number 1.5.
        QCOMPARE(js.evaluate(QStringLiteral("got[1][2]")).toNumber(), 1.5);
        QCOMPARE(js.evaluate(QStringLiteral("evil")).toInt(), 0);
        // The line separators never appear raw in the text.
        QVERIFY(!Call::activeClick(1, value).contains(QChar(0x2028)));
        QVERIFY(!Call::activeClick(1, value).contains(QChar(0x2029)));
    }
};

VX_TEST_CORE_MAIN(TstPPTPageProtocol)
#include "tst_pptpageprotocol.moc"
