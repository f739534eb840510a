/*
 * Tests for the loader of text tables, whose lines hold a key and a quoted text, and for the
 * lookups and Qt translations built on it. The loader reports problems on two channels, the log
 * front end and Qt's messages, and init() diverts both into global lists that the tests compare
 * with exact expected records. cleanup() puts the earlier message handler back and removes the
 * sink. The last tests run over the table built into the program and pin its entries, its counts
 * and its line ends, so an edit to that table usually needs an edit here.
 */
#include "base/locale.h"
#include "base/logfront.h"
#include "testenvironment.h"

#include <QFile>
#include <QTemporaryDir>

namespace {
// Records from the log front end as "level|line", emptied by init() before each test and each data
// row.
QStringList g_frontRecords;
// Qt's messages with a one-letter tag for their type in front, also emptied by init().
QStringList g_qtMessages;
// The handler that was active before init(). captureQt() passes messages on to it and cleanup()
// puts it back.
QtMessageHandler g_previousHandler = nullptr;

void captureSink(int level, const char* line)
{
    g_frontRecords.append(QString::number(level) + QLatin1Char('|') + QString::fromUtf8(line));
}

// Warnings and criticals are recorded and held back, because the tests provoke them on purpose.
// Other types are recorded and also passed on, so the message of qFatal() in writeFile() still
// reaches the earlier handler.
void captureQt(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const char* tag = type == QtWarningMsg ? "W:" : type == QtCriticalMsg ? "C:" : "O:";
    g_qtMessages.append(QLatin1String(tag) + message);
    if (g_previousHandler && type != QtWarningMsg && type != QtCriticalMsg)
        g_previousHandler(type, context, message);
}

// Writes the bytes unchanged, without text mode, so the line ends in the tests reach the loader as
// given. A short write counts as a failure too.
QString writeFile(const QString& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write test file");
    return path;
}
} // namespace

class TestLocale : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        g_frontRecords.clear();
        g_qtMessages.clear();
        VX::setLogSink(captureSink);
        VX::setLogFlags(0);
        // Installed after the lists are cleared, so they start empty for the test. The returned
        // handler has to be kept for cleanup().
        g_previousHandler = qInstallMessageHandler(captureQt);
    }

    void cleanup()
    {
        qInstallMessageHandler(g_previousHandler);
        VX::setLogSink(nullptr);
    }

    void checkLineValidity_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");

        QTest::newRow("tab") << "IDS_TIP\t\"提示\"" << true << "IDS_TIP" << "提示";
        // Blanks around the key and after the closing quote are dropped, and so is the line end.
        QTest::newRow("crlf and outer blanks") << "  IDS_TIP  \"提示\"  \r\n" << true << "IDS_TIP" << "提示";
        QTest::newRow("key words simplified") << "IDS A \t  B\t\t C \"x\"" << true << "IDS A B C" << "x";
        // The text runs from the first quote to the last one, so "a"b" gives a"b without any
        // escaping.
        QTest::newRow("quote inside text") << "K \"a\"b\"" << true << "K" << "a\"b";
        QTest::newRow("quoted placeholder") << "K\t\"删除\"%1\"吗？\"" << true << "K" << "删除\"%1\"吗？";
        QTest::newRow("blank inside quotes kept") << "K \" 邀请码\"" << true << "K" << " 邀请码";
        // There are no escape sequences: the backslash and the n stay two characters of the text.
        QTest::newRow("backslash is plain") << "K \"a\\nb\"" << true << "K" << "a\\nb";
        QTest::newRow("no closing quote") << "K \"abc" << false << "" << "";
        // A single quote character is the first and the last quote at once, so there is no text
        // between two quotes and the line is refused.
        QTest::newRow("lone quote") << "K \"" << false << "" << "";
        // A key with an empty text is refused like a malformed line, so it ends up absent from the
        // table rather than present and empty.
        QTest::newRow("empty text") << "IDS_NOT_ON_STAGE\t\"\"" << false << "" << "";
        QTest::newRow("empty key") << "\"text\"" << false << "" << "";
        QTest::newRow("blank key") << " \t \"text\"" << false << "" << "";
        QTest::newRow("no quote") << "IDS_TIP 提示" << false << "" << "";
        QTest::newRow("empty line") << "" << false << "" << "";
        QTest::newRow("crlf only") << "\r\n" << false << "" << "";
    }

    void checkLineValidity()
    {
        QFETCH(QString, line);
        QFETCH(bool, accepted);
        QFETCH(QString, key);
        QFETCH(QString, text);
        // The outputs start with a marker, so an accepted line has to overwrite both of them.
        // After a refusal their content is not checked.
        QString gotKey = QStringLiteral("untouched");
        QString gotText = QStringLiteral("untouched");
        QCOMPARE(VX::Locale::CheckLineValidity(line, gotKey, gotText), accepted);
        if (accepted) {
            QCOMPARE(gotKey, key);
            QCOMPARE(gotText, text);
        }
    }

    void loadFile()
    {
        const QString dir = m_dir.path();
        // IDS_A comes twice with different texts, IDS_C repeats the text of IDS_B, and IDS_E ends
        // in a bare LF. IDS_D, the garbage and the three blank lines are the five to be refused.
        const QString path = writeFile(dir, QStringLiteral("a.txt"),
                                       "IDS_A\t\"甲\"\r\n"
                                       "IDS_B\t\"乙\"\r\n"
                                       "IDS_A\t\"丙\"\r\n"
                                       "IDS_C\t\"乙\"\r\n"
                                       "IDS_D\t\"\"\r\n"
                                       "  garbage  \r\n"
                                       "IDS_E \"a\"b\"\n"
                                       "\r\n\r\n\r\n");
        QHash<QString, QString> table;
        // An entry from before the load, to show that loading adds to the table and does not
        // replace it.
        table.insert(QStringLiteral("IDS_OLD"), QStringLiteral("旧"));
        VX::Locale::LoadLocaleFile(path, table);

        // IDS_A keeps its first text, so the later one is lost. IDS_C is kept although its text is
        // a repeat: a repeated value is reported but does no harm.
        QHash<QString, QString> expected{{"IDS_OLD", "旧"}, {"IDS_A", "甲"}, {"IDS_B", "乙"},
                                         {"IDS_C", "乙"}, {"IDS_E", "a\"b"}};
        QCOMPARE(table, expected);
        // The messages follow the order of the file and quote a refused line with its blanks and
        // its CR LF.
        const QStringList messages{
            "W:repeated key: IDS_A",
            "W:repeated value: IDS_C",
            "W:invalid line: IDS_D\t\"\"\r\n",
            "W:invalid line:   garbage  \r\n",
            "W:invalid line: \r\n",
            "W:invalid line: \r\n",
            "W:invalid line: \r\n",
        };
        QCOMPARE(g_qtMessages, messages);
        // The front end hears of the five refused lines alone. Repeated keys and values go to Qt's
        // messages only.
        QCOMPARE(g_frontRecords.size(), 5);
        for (const QString& record : qAsConst(g_frontRecords)) {
            QVERIFY2(record.startsWith(QStringLiteral("1|")), qPrintable(record));
            QVERIFY2(record.contains(QStringLiteral("CheckLineValidity")), qPrintable(record));
        }
    }

    void repeatedKeyAcrossFilesKeepsFirst()
    {
        const QString dir = m_dir.path();
        const QString first = writeFile(dir, QStringLiteral("f1.txt"), "IDS_X\t\"一\"\n");
        const QString second = writeFile(dir, QStringLiteral("f2.txt"), "IDS_X\t\"二\"\nIDS_Y\t\"一\"\n");
        QHash<QString, QString> table;
        VX::Locale::LoadLocaleFile(first, table);
        VX::Locale::LoadLocaleFile(second, table);
        QCOMPARE(table.value(QStringLiteral("IDS_X")), QStringLiteral("一"));
        QCOMPARE(table.value(QStringLiteral("IDS_Y")), QStringLiteral("一"));
        // The set of texts is per file: "一" is new to the second file.
        QCOMPARE(g_qtMessages, QStringList{"W:repeated key: IDS_X"});
    }

    // A file that cannot be found leaves the existing entries in place and reports nothing on
    // either channel.
    void missingFileLeavesTableSilently()
    {
        QHash<QString, QString> table{{"IDS_A", "甲"}};
        VX::Locale::LoadLocaleFile(m_dir.path() + QStringLiteral("/absent.txt"), table);
        QCOMPARE(table.size(), 1);
        QVERIFY(g_qtMessages.isEmpty());
        QVERIFY(g_frontRecords.isEmpty());
    }

    void instanceLookup()
    {
        VX::Locale* locale = VX::Locale::GetInstance();
        QCOMPARE(VX::Locale::GetInstance(), locale);
        locale->LoadFromFile(QString());
        QCOMPARE(locale->GetStringFromID(QStringLiteral("IDS_LOOKUP")), QString());
        QCOMPARE(g_qtMessages, QStringList{"C:Locale: Get string failed, IDS_LOOKUP"});

        // Emptied so that the next comparison sees just the message of the lookup in lower case.
        // The successful lookup adds none.
        g_qtMessages.clear();
        locale->LoadFromFile(writeFile(m_dir.path(), QStringLiteral("l.txt"), "IDS_LOOKUP\t\"查到\"\r\n"));
        QCOMPARE(locale->GetStringFromID(QStringLiteral("IDS_LOOKUP")), QStringLiteral("查到"));
        // Keys are compared exactly.
        QCOMPARE(locale->GetStringFromID(QStringLiteral("ids_lookup")), QString());
        QCOMPARE(g_qtMessages, QStringList{"C:Locale: Get string failed, ids_lookup"});
    }

    void qtTranslations_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("folder");
        QTest::newRow("installed") << true << QString();
        QTest::newRow("missing folder") << false << m_dir.path() + QStringLiteral("/none");
    }

    void qtTranslations()
    {
        QFETCH(bool, present);
        QFETCH(QString, folder);
        const QString english = QStringLiteral("&Open");
        QCOMPARE(VX::Locale::InstallQtTranslations(QStringLiteral("zh_CN"), folder), present);
        const QString shown = QCoreApplication::translate("QFileDialog", "&Open");
        if (present) {
            QVERIFY2(shown != english, qPrintable(shown));
            // Looked for inside the text, not compared as a whole, because a translation may carry
            // its own shortcut mark.
            QVERIFY(shown.contains(QStringLiteral("打开")));
            QVERIFY(g_frontRecords.isEmpty());
        } else {
            // The text shown is not checked in this row, since the translation installed by the
            // first row may still be active. The return value and the single record naming the
            // file are what count.
            QCOMPARE(g_frontRecords.size(), 1);
            QVERIFY(g_frontRecords.first().contains(QStringLiteral("qtbase_zh_CN")));
        }
    }

    void shippedTable()
    {
        QHash<QString, QString> table;
        VX::Locale::LoadLocaleFile(QStringLiteral(":/Locales/zh-CN.txt"), table);

        QCOMPARE(table.value("IDS_TIP"), QStringLiteral("提示"));
        QCOMPARE(table.value("IDS_MICROSOFT_YAHEI"), QStringLiteral("微软雅黑"));
        QCOMPARE(table.value("IDS_APP_NAME"), QStringLiteral("Morvala"));
        QCOMPARE(table.value("IDS_ORG_NAME_EN"), QStringLiteral("Zub"));
        QCOMPARE(table.value("IDS_SCREEN_SHOT"), QStringLiteral("截图"));
        QCOMPARE(table.value("IDS_UNKOWN_ERROR"), QStringLiteral("未知错误"));
        QCOMPARE(table.value("IDS_ROOM_NOT_EXIST"), QStringLiteral("课程还没开始"));
        // The leading blank belongs to the text, which is why the loader must not trim inside the
        // quotes.
        QVERIFY(table.value("IDS_CLASSROOM_INVITE_CODE_TITLE").startsWith(QLatin1Char(' ')));
        // The quotes around %1 stand unescaped in the table and survive because the text ends at
        // the last quote of its line.
        QVERIFY(table.value("IDS_DELETE_FILE_CONFIRM_TIP_ARG").contains(QStringLiteral("\"%1\"")));
        for (const char* key : {"ID_MIC_DETECT_FAILED_MSG", "ID_SPEAKER_OK", "ID_SPEAKER_FAILED"})
            QVERIFY2(!table.value(key).isEmpty(), key);
        // IDS_NOT_ON_STAGE has a line with an empty text, which is refused. Such keys have to be
        // missing from the table, not mapped to an empty text.
        for (const char* key : {"IDS_NOT_ON_STAGE", "IDS_BLE_PEN_NOT_CONNECTED", "IDS_CHANGE_ENTITY_CHECK_PD",
                                "IDS_CHANGE_ENTITY_CHECK_RD", "IDS_WS_WRONG_VERSION"})
            QVERIFY2(!table.contains(key), key);
        // The board file's failure texts are the client's own.
        for (const char* key : {"IDS_BOARD_FILE_INVALID", "IDS_BOARD_FILE_TOO_LARGE",
                                "IDS_BOARD_FILE_NO_OBJECT_IDS", "IDS_BOARD_FILE_SAVE_FAILED"})
            QVERIFY2(!table.value(key).isEmpty(), key);
        // Texts the client supplies where the table had none.
        QCOMPARE(table.value("IDS_WATCH_REPLAY_NET_ERROR"), QStringLiteral("获取回放信息失败，请检查网络"));
        QCOMPARE(table.value("IDS_NO_REPORT"), QStringLiteral("该课程暂无课程报告"));
        QVERIFY(!table.value("IDS_REPLAY_SEEK_FAILED").isEmpty());
        QVERIFY(!table.value("IDS_REPLAY_MEDIA_UNREADABLE").isEmpty());
        QCOMPARE(table.value("IDS_COURSE_TIME_ZONE_NOTE"), QStringLiteral("课程时间为北京时间（UTC+8）"));
        QVERIFY(!table.value("IDS_PDF_NEEDS_PASSWORD").isEmpty());
        // One text names the other, so changing the extensions' text means changing this one as
        // well.
        QVERIFY(table.value("IDS_WEB_PAGE_IN_EXTENSIONS").contains(table.value("IDS_EXTENSIONS_COURSEWARE")));
        QCOMPARE(table.value("IDS_BEAUTY_FACE"), QStringLiteral("美颜"));
        // The exact count of distinct keys, so adding or removing an entry changes it.
        QCOMPARE(table.size(), 705);

        // Six later entries of present keys; four rejected lines: the empty entry and three blanks.
        QCOMPARE(g_qtMessages.filter(QStringLiteral("W:repeated key: ")).size(), 6);
        QCOMPARE(g_qtMessages.filter(QStringLiteral("W:repeated key: IDS_OPENGL_TIP")).size(), 2);
        const QStringList invalid = g_qtMessages.filter(QStringLiteral("W:invalid line: "));
        QCOMPARE(invalid.size(), 4);
        QVERIFY(invalid.first().startsWith(QStringLiteral("W:invalid line: IDS_NOT_ON_STAGE")));
        // One front-end record for each of the four refused lines and none for the six repeated
        // keys.
        QCOMPARE(g_frontRecords.size(), 4);
    }

    // The shipped table keeps CR LF at the end of every line, as shipped to the clients.
    void shippedTableLineEnds()
    {
        QFile file(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.endsWith("\r\n"));
        int lines = 0;
        // Checks the pairs from both sides: an LF needs a CR before it and a CR needs an LF after
        // it. The index tests keep the look at the neighbour within the bytes, and the messages
        // count lines from 1.
        for (int i = 0; i < bytes.size(); ++i) {
            if (bytes.at(i) == '\n') {
                QVERIFY2(i > 0 && bytes.at(i - 1) == '\r', qPrintable(QStringLiteral("bare LF ending line %1").arg(lines + 1)));
                ++lines;
            } else if (bytes.at(i) == '\r') {
                QVERIFY2(i + 1 < bytes.size() && bytes.at(i + 1) == '\n',
                         qPrintable(QStringLiteral("bare CR in line %1").arg(lines + 1)));
            }
        }
        // Guards against a truncated table. The 705 entries, 6 repeated keys and 4 refused lines
        // that shippedTable() expects make 715 lines.
        QVERIFY(lines > 700);
    }

private:
    // One folder for the whole run, so the tests write files of different names into it.
    QTemporaryDir m_dir;
};

VX_TEST_CORE_MAIN(TestLocale)
#include "tst_locale.moc"
