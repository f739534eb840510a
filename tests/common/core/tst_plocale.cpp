/*
 * Checks how a locale line of key, tab and quoted text is split, and how a file of such lines is
 * loaded and looked up. While a test function runs, a replacement Qt message handler collects
 * warnings and criticals in g_messages, so the load test can compare the exact messages and their
 * order.
 */
#include "common/core/plocale.h"
#include "testenvironment.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

// Collected messages do not reach the test log. Other types, such as debug output, go on to the
// handler that was active before.
void captureQt(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        g_messages.append(QLatin1String(type == QtWarningMsg ? "W:" : "C:") + message);
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}
} // namespace

class TestPLocale : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        g_messages.clear();
        // Must be paired with cleanup(): a second install without it would store captureQt as its
        // own predecessor, and the next debug message would recurse without end.
        g_previousHandler = qInstallMessageHandler(captureQt);
    }

    void cleanup() { qInstallMessageHandler(g_previousHandler); }

    void checkLineValidity_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");

        QTest::newRow("crlf") << "IDS_TIP\t\"提示\"\r\n" << true << "IDS_TIP" << "提示";
        QTest::newRow("lf") << "IDS_TIP\t\"提示\"\n" << true << "IDS_TIP" << "提示";
        QTest::newRow("empty text allowed") << "IDS_NOT_ON_STAGE\t\"\"" << true << "IDS_NOT_ON_STAGE" << "";
        QTest::newRow("key kept as written") << " K 1\t\"a\"" << true << " K 1" << "a";
        // Only the outer quotes are removed, so a quote within the text needs no escape.
        QTest::newRow("quote inside") << "K\t\"a\"b\"" << true << "K" << "a\"b";
        QTest::newRow("split at first tab") << "K\t\"a\tb\"" << true << "K" << "a\tb";
        QTest::newRow("blank instead of tab") << "K \"a\"" << false << "" << "";
        QTest::newRow("blank before quote") << "K\t \"a\"" << false << "" << "";
        QTest::newRow("trailing blank") << "K\t\"a\" " << false << "" << "";
        // Dropping one line end leaves a text that ends in \n instead of the closing quote.
        QTest::newRow("only one crlf dropped") << "K\t\"a\"\r\n\r\n" << false << "" << "";
        // One quote cannot serve as both the opening and the closing one.
        QTest::newRow("lone quote") << "K\t\"" << false << "" << "";
        QTest::newRow("no closing quote") << "K\t\"abc" << false << "" << "";
        QTest::newRow("empty line") << "" << false << "" << "";
    }

    void checkLineValidity()
    {
        QFETCH(QString, line);
        QFETCH(bool, accepted);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QString gotKey;
        QString gotText;
        QCOMPARE(PLocale::CheckLineValidity(line, gotKey, gotText), accepted);
        // For refused lines only the return value is checked, so the empty strings in those rows
        // are placeholders.
        if (accepted) {
            QCOMPARE(gotKey, key);
            QCOMPARE(gotText, text);
        }
    }

    void loadAndLookup()
    {
        const QString path = m_dir.filePath(QStringLiteral("p.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One good line is followed by a repeated key, a repeated value, a line without a tab and
        // an empty line.
        file.write("IDS_A\t\"甲\"\r\nIDS_A\t\"乙\"\r\nIDS_B\t\"甲\"\r\nIDS_C \"丙\"\r\n\r\n");
        file.close();

        PLocale* locale = PLocale::getInstance();
        QCOMPARE(PLocale::getInstance(), locale);
        locale->LoadLocaleFile(path);
        // The first text for a key wins, so the later 乙 is ignored.
        QCOMPARE(locale->GetStringFromID(QStringLiteral("IDS_A")), QStringLiteral("甲"));
        // A repeated value only draws a warning; the entry is still stored.
        QCOMPARE(locale->GetStringFromID(QStringLiteral("IDS_B")), QStringLiteral("甲"));
        QCOMPARE(locale->GetStringFromID(QStringLiteral("IDS_C")), QString());
        // The first four messages come from loading, in file order, and the last from the failed
        // lookup above. Refused lines are reported with their line ends still on.
        const QStringList expected{
            "W:repeated key: IDS_A",
            "W:repeated value: IDS_B",
            "W:invalid line: IDS_C \"丙\"\r\n",
            "W:invalid line: \r\n",
            "C:Locale: Get string failed, IDS_C",
        };
        QCOMPARE(g_messages, expected);

        g_messages.clear();
        QHash<QString, QString> table{{"IDS_OLD", "旧"}};
        PLocale::LoadLocaleFile(m_dir.filePath(QStringLiteral("absent.txt")), table);
        // A file that is not there leaves the caller's table as it was and logs nothing.
        QCOMPARE(table.size(), 1);
        QVERIFY(g_messages.isEmpty());
    }

private:
    QTemporaryDir m_dir;
};

VX_TEST_CORE_MAIN(TestPLocale)
#include "tst_plocale.moc"
