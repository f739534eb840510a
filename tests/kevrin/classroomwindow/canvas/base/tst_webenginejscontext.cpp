/*
 * Checks what passes from a web page to its owner: the sorting of a page's message into a text
 * signal, a JSON signal or silence, and the reading of a picked course from JSON text. Each
 * message is put into onMsg by name, and the output of both signals is gathered into one list to
 * compare. The course rows call the static parser directly.
 */
#include "testenvironment.h"

#include "kevrin/classroomwindow/canvas/base/webcourseinfomsg.h"
#include "kevrin/classroomwindow/canvas/base/webenginejscontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSize>
#include <QUrl>

using VX::WebEngineJsContext;

class TestWebEngineJsContext : public QObject {
    Q_OBJECT

private slots:
    // What a page may pass, and what the owner hears: "text <t>", "json <compact>" or nothing.
    void messages_data()
    {
        QTest::addColumn<QVariant>("message");
        QTest::addColumn<QString>("heard");
        // Text that happens to be valid JSON is not parsed. Only values that arrive as objects or
        // arrays go out as JSON.
        QTest::newRow("json text stays text") << QVariant(QStringLiteral("{\"a\":1}")) << "text {\"a\":1}";
        // Empty text is still a message. The expected "text " with its trailing space differs from
        // "", which means that neither signal came.
        QTest::newRow("empty text") << QVariant(QString()) << "text ";
        QTest::newRow("whole number") << QVariant(42) << "text 42";
        // JavaScript numbers are doubles, so 42.0 has to read as 42 without a decimal part.
        QTest::newRow("number from a page") << QVariant(42.0) << "text 42";
        QTest::newRow("fraction") << QVariant(1.5) << "text 1.5";
        QTest::newRow("boolean") << QVariant(true) << "text true";
        QTest::newRow("bytes") << QVariant(QByteArray("bytes")) << "text bytes";
        QTest::newRow("object") << QVariant(QVariantMap{{"a", 1}}) << "json {\"a\":1}";
        QTest::newRow("array") << QVariant(QVariantList{1, "x"}) << "json [1,\"x\"]";
        // QVariant can turn a list of one string into plain text, so testing for text before lists
        // would give "text x" here.
        QTest::newRow("one-string list") << QVariant(QStringList{"x"}) << "json [\"x\"]";
        QTest::newRow("json object") << QVariant::fromValue(QJsonValue(QJsonObject{{"b", true}})) << "json {\"b\":true}";
        QTest::newRow("json string") << QVariant::fromValue(QJsonValue(QStringLiteral("s"))) << "text s";
        // From here down nothing may be heard: null values, a pointer and a type with neither a
        // text nor a JSON form.
        QTest::newRow("json null") << QVariant::fromValue(QJsonValue()) << "";
        QTest::newRow("nothing") << QVariant() << "";
        QTest::newRow("null pointer") << QVariant::fromValue(nullptr) << "";
        QTest::newRow("an object pointer") << QVariant::fromValue(static_cast<QObject*>(this)) << "";
        QTest::newRow("a size") << QVariant(QSize(3, 4)) << "";
    }

    void messages()
    {
        QFETCH(QVariant, message);
        QFETCH(QString, heard);
        WebEngineJsContext context;
        QSignalSpy texts(&context, &WebEngineJsContext::recvdMsg);
        QSignalSpy values(&context, &WebEngineJsContext::recvdJsonMsg);
        // Called by name, so the check also fails when onMsg is not invokable with a QVariant.
        // Context and test share a thread, so the call is direct and the spies are filled when it
        // returns.
        QVERIFY(QMetaObject::invokeMethod(&context, "onMsg", Q_ARG(QVariant, message)));
        QStringList got;
        for (const QList<QVariant>& args : texts)
            got << QStringLiteral("text ") + args.at(0).toString();
        for (const QList<QVariant>& args : values) {
            const QJsonValue value = args.at(0).value<QJsonValue>();
            // A QJsonDocument holds an object or an array only, so the value is wrapped by its
            // kind before it is printed.
            const QJsonDocument document = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
            got << QStringLiteral("json ") + QString::fromUtf8(document.toJson(QJsonDocument::Compact));
        }
        // Both signals feed one list, so a message sent out twice, once as text and once as JSON,
        // fails as well.
        QCOMPARE(got, heard.isEmpty() ? QStringList() : QStringList{heard});
    }

    void sourcePick_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("courseName");
        QTest::newRow("both") << QByteArray("{\"url\":\"https://h/c\",\"courseName\":\"Maths\"}") << true << "https://h/c"
                              << "Maths";
        QTest::newRow("no course name") << QByteArray("{\"url\":\"https://h/c\"}") << true << "https://h/c" << "";
        // A null name counts as a missing one: the text is accepted and the name stays empty.
        QTest::newRow("null name") << QByteArray("{\"url\":\"u\",\"courseName\":null}") << true << "u" << "";
        // The url has the wrong type, so the whole text is rejected. The valid name "M" must not
        // be left in the message either.
        QTest::newRow("object as url") << QByteArray("{\"url\":{\"x\":1},\"courseName\":\"M\"}") << false << "" << "";
        QTest::newRow("not json") << QByteArray("url=x") << false << "" << "";
    }

    void sourcePick()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, read);
        QFETCH(QString, url);
        QFETCH(QString, courseName);
        VX::WebCourseInfoMsg msg;
        QCOMPARE(VX::WebCourseInfoMsg::fromJson(text, &msg), read);
        // Checked after a rejection too, where both fields must still be empty.
        QCOMPARE(msg.url, url);
        QCOMPARE(msg.courseName, courseName);
    }
};

VX_TEST_CORE_MAIN(TestWebEngineJsContext)
#include "tst_webenginejscontext.moc"
