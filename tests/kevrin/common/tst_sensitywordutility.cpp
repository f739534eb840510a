/*
 * Tests the word filter on two levels: SensityWordTree alone with words given in code, then
 * SensityWordUtility, which loads a list on its own thread. A loading test usually sets a server
 * reply, creates the user config, calls init, waits for the thread and then queries the filter.
 * The HTTP server and the network thread are shared by the tests, while the user config is
 * destroyed after each one. The final test stops the server, so tests that need it must come
 * before.
 */
#include "httpserver.h"
#include "testenvironment.h"

#include "kevrin/common/sensitywordtree.h"
#include "kevrin/common/sensitywordutility.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/settings/userconfig.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <string>

using Base::SensityWordTree;
using VX::SensityWordUtility;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

namespace {

std::wstring w(const QString& text)
{
    return text.toStdWString();
}

QString q(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// QThread's started and finished come on the thread itself: counted in atomics there, so that
// this thread reads them without a race (a QSignalSpy would be written on that thread). The
// counts belong to the connections too, however long the thread outlives this.
class ThreadSignals {
public:
    // Has to be built before the thread starts, because a start that came earlier would not be
    // counted.
    explicit ThreadSignals(QThread* thread)
    {
        // A local copy lets the lambdas capture the pointer by value. Naming m_counts inside them
        // would capture this instead, which may be gone before the thread is.
        const std::shared_ptr<Counts> counts = m_counts;
        QObject::connect(thread, &QThread::started, thread, [counts] { ++counts->started; }, Qt::DirectConnection);
        QObject::connect(thread, &QThread::finished, thread, [counts] { ++counts->finished; }, Qt::DirectConnection);
    }

    // qWaitFor keeps processing events of the calling thread while it polls, so work that depends
    // on them goes on during the wait.
    bool waitStarted(int timeoutMs) const
    {
        return QTest::qWaitFor([this] { return m_counts->started.load() > 0; }, VX::Test::scaledTimeout(timeoutMs));
    }
    int finished() const { return m_counts->finished.load(); }

private:
    struct Counts {
        std::atomic<int> started{0};
        std::atomic<int> finished{0};
    };
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

} // namespace

class TestSensityWordUtility : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;

    // One million lines, "word0" to "word999999", about 12 MB in all, so that loading takes long
    // enough to be interrupted. The last word stands apart from the rest: finding it would mean
    // that the list was read to its end.
    static QByteArray longList()
    {
        QByteArray list;
        for (int i = 0; i < 1000000; ++i)
            list += "word" + QByteArray::number(i) + "\r\n";
        return list + "zzzlast";
    }

    // isLoaded may turn true while the thread is still on its way out, so the thread is joined as
    // well before a test goes on.
    bool waitLoaded(SensityWordUtility& utility)
    {
        return QTest::qWaitFor([&utility] { return utility.isLoaded(); }, 10000) && utility.wait(VX::Test::scaledTimeout(5000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        // Set before the network thread starts and before any test builds a request, so that the
        // requests go to the test server.
        qputenv("VX_SERVER_OVERRIDE", m_server.authority().toUtf8());
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase()
    {
        // Delivers what is still queued for this thread before the network thread ends. The server
        // stops last, so that it outlives its client.
        QCoreApplication::sendPostedEvents();
        VX::GlobalNetworkManager::instance()->exitThread();
        m_server.stop();
    }

    // Tests that compare requestCount rely on counting from zero.
    void init() { m_server.clearRequests(); }

    void cleanup()
    {
        // Also runs after a failed test, so the next one starts with nobody signed in, which
        // nobodySignedInUsesTheEmbeddedList depends on.
        VX::UserConfig::DestroyInstance();
        QCoreApplication::sendPostedEvents();
    }

    // The found column holds the exact slice of the text, with its own case and the marks in
    // between, not the listed word. An empty string means no match.
    void findWord_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");
        const QStringList ab{QStringLiteral("ab")};
        QTest::newRow("inside the text") << ab << "xxaby" << "ab";
        QTest::newRow("upper case and a dot") << ab << "xA.By" << "A.B";
        QTest::newRow("too short") << ab << "a" << "";
        QTest::newRow("empty text") << ab << "" << "";
        QTest::newRow("blank between") << ab << "a b" << "a b";
        QTest::newRow("tab and newline between") << ab << "a\t\nb" << "a\t\nb";
        QTest::newRow("several marks between") << ab << "a-!?_b" << "a-!?_b";
        // A mark is skipped even before the first letter, so the walk from position 0 succeeds and
        // the slice begins with the dot.
        QTest::newRow("leading mark kept") << ab << ".ab" << ".ab";
        QTest::newRow("marks after a false start kept") << ab << "x..ab" << "..ab";
        // From "a" the walk passes "b" and the dot, then fails because "d" is not "c". The next
        // start, "b", skips the same dot and completes "bd".
        QTest::newRow("later start across a mark") << QStringList{"abc", "bd"} << "ab.d" << "b.d";
        QTest::newRow("text ends in marks") << QStringList{"abc"} << "ab.." << "";
        QTest::newRow("full-width marks between") << ab << QString::fromUtf8("a，。　b") << QString::fromUtf8("a，。　b");
        // Digits are not marks, so a digit that no listed word has at that place ends the walk.
        QTest::newRow("digit breaks it") << ab << "a1b" << "";
        // The walk stops at the first listed end it reaches, so "ab" is reported although "abc"
        // would fit too.
        QTest::newRow("shortest from the start") << QStringList{"abc", "ab"} << "abcd" << "ab";
        QTest::newRow("walk runs out, next start wins") << QStringList{"abc", "b"} << "ab" << "b";
        QTest::newRow("restart after a false start") << QStringList{"aab"} << "aaab" << "aab";
        // "cd" ends earlier in the text, but "bcde" starts earlier, and the start decides.
        QTest::newRow("earliest start wins") << QStringList{"cd", "bcde"} << "abcde" << "bcde";
        // The text is folded to lower case before comparing but the list is taken as it is, so a
        // listed capital can meet no letter of the text.
        QTest::newRow("listed capital never matches") << QStringList{"Ab"} << "Ab" << "";
        QTest::newRow("listed capital, lower text") << QStringList{"Ab"} << "ab" << "";
        // The dot in the text is skipped and never compared, so a listed dot stays unmatched.
        QTest::newRow("listed mark never matches") << QStringList{"a.b"} << "a.b" << "";
        QTest::newRow("chinese word") << QStringList{QString::fromUtf8("混蛋")} << QString::fromUtf8("你这个混·蛋啊")
                                      << QString::fromUtf8("混·蛋");
        QTest::newRow("only letters A-Z fold") << QStringList{QString::fromUtf8("é")} << QString::fromUtf8("É") << "";
        // Where wchar_t has 16 bits this letter is a surrogate pair, and both halves must be
        // treated as letters. The emoji in the next row is a pair as well, yet has to be skipped.
        QTest::newRow("letter outside the basic plane") << QStringList{QString::fromUtf8("x𠀀y")}
                                                        << QString::fromUtf8("ax𠀀y") << QString::fromUtf8("x𠀀y");
        QTest::newRow("emoji between") << ab << QString::fromUtf8("a😀b") << QString::fromUtf8("a😀b");
    }

    void findWord()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, text);
        SensityWordTree tree;
        for (const QString& word : words)
            tree.addWord(w(word));
        QTEST(q(tree.findWord(w(text))), "found");
    }

    void addingTwiceOrPrefixesChangesNothing()
    {
        SensityWordTree tree;
        tree.addWord(L"abc");
        tree.addWord(L"abc");
        tree.addWord(L"");
        QCOMPARE(q(tree.findWord(L"xabcx")), QStringLiteral("abc"));
        QCOMPARE(q(tree.findWord(L"ab")), QString());
        QCOMPARE(q(tree.findWord(L"x")), QString());
        // A shorter word added later wins from then on: the walk that used to run to "abc" now
        // ends at "a".
        tree.addWord(L"a");
        QCOMPARE(q(tree.findWord(L"xabc")), QStringLiteral("a"));
    }

    void deepTreeIsFreedWithoutRecursion()
    {
        // Deep enough that freeing it recursively would run out of stack.
        const std::wstring word(400000, L'z');
        {
            // The tree is destroyed at the end of this block, and that is the step under test. A
            // stack overflow there would end the process instead of failing a check.
            SensityWordTree tree;
            tree.addWord(word);
            tree.addWord(L"za");
            // The walk from the first "z" reaches "zz", where only another "z" follows, so the
            // match comes from the second start.
            QCOMPARE(q(tree.findWord(L"zza")), QStringLiteral("za"));
        }
    }

    void emptyBeforeLoading()
    {
        SensityWordUtility utility;
        QVERIFY(!utility.isLoaded());
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("fuck")), QString());
    }

    void downloadedListIsUsed()
    {
        // One reply mixes the cases the reader has to handle: a byte order mark, both kinds of
        // line ending, a blank line, an overlong line and a last line without an ending.
        m_server.setReply("/client/sensi_words.txt",
                          HttpScript::text(200, QByteArray("\xEF\xBB\xBF") + "alpha\r\n\r\nbravo\ncharlie\r\n" + QByteArray(3000, 'x') + "\nlast"));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000002")));
        SensityWordUtility utility;
        utility.init();
        QVERIFY(waitLoaded(utility));
        const QString saved = VX::UserConfig::GetInstance()->GetTempDir() + QStringLiteral("/sensi_words.txt");
        QVERIFY(QFile::exists(saved));
        // The blank before the word is the earliest start that leads to it.
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("say Alpha!")), QStringLiteral(" Alpha"));
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("bravo")), QStringLiteral("bravo"));
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("charlie")), QStringLiteral("charlie"));
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("thelastone")), QStringLiteral("last"));
        // The overlong line is dropped whole. Had it been cut into pieces, a piece made of "x"
        // would match here.
        QCOMPARE(utility.findSensitiveWord(QString(3000, QLatin1Char('x'))), QString());
        // Not the embedded list.
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("fuck")), QString());
    }

    void listNotPublishedFallsBack()
    {
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000003")));
        m_server.setReply("/client/sensi_words.txt", HttpScript::text(404, "none"));
        SensityWordUtility utility;
        utility.init();
        QVERIFY(waitLoaded(utility));
        // One request in total, so a 404 is not retried.
        QCOMPARE(m_server.requestCount(), 1);
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("You are an IDIOT.")), QStringLiteral(" IDIOT"));
        QCOMPARE(utility.findSensitiveWord(QString::fromUtf8("王八·蛋")), QString::fromUtf8("王八·蛋"));
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("good morning, class")), QString());
    }

    void nobodySignedInUsesTheEmbeddedList()
    {
        SensityWordUtility utility;
        utility.init();
        QVERIFY(waitLoaded(utility));
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("what the:f.u.c.k")), QStringLiteral(":f.u.c.k"));
        // Without a user config the server is not even asked.
        QCOMPARE(m_server.requestCount(), 0);
    }

    void embeddedListFormat()
    {
        QFile file(SensityWordUtility::EmbeddedListPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(!content.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!content.endsWith('\n'));
        // Splitting at the line feed leaves the carriage return on each line but the last, which
        // the loop below checks.
        const QList<QByteArray> lines = content.split('\n');
        QVERIFY(lines.size() >= 20);
        for (int i = 0; i < lines.size(); ++i) {
            const QByteArray& line = lines.at(i);
            QVERIFY2(i == lines.size() - 1 ? !line.endsWith('\r') : line.endsWith('\r'), line.constData());
            const QString word = QString::fromUtf8(line).trimmed();
            QVERIFY(!word.isEmpty());
            // Words that the filter could never find would be dead entries.
            QCOMPARE(word, word.toLower());
            for (const QChar c : word)
                QVERIFY2(!SensityWordTree::isSkipped(wchar_t(c.unicode())), line.constData());
        }
    }

    void stopEndsTheLoadEarly()
    {
        // A long list, stopped right after the load started.
        m_server.setReply("/client/sensi_words.txt", HttpScript::text(200, longList()));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000004")));
        SensityWordUtility utility;
        ThreadSignals loading(&utility);
        utility.init();
        // Stopping before the thread runs would not show that a running load can be interrupted.
        QVERIFY(loading.waitStarted(10000));
        utility.stop();
        // Checked without waiting, so stop itself has to block until the thread has ended.
        QVERIFY(utility.isFinished());
        // What was read so far counts as the list; the end of the file was never reached.
        QVERIFY(utility.isLoaded());
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("zzzlast")), QString());
    }

    void destroyedWhileLoadingJoinsTheThread()
    {
        m_server.setReply("/client/sensi_words.txt", HttpScript::text(200, longList()));
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000005")));
        auto utility = std::make_unique<SensityWordUtility>();
        ThreadSignals loading(utility.get());
        utility->init();
        QVERIFY(loading.waitStarted(10000));
        utility.reset();
        // The shared counts can still be read after the utility is gone. A count of one at this
        // point means that the destructor waited for the thread.
        QCOMPARE(loading.finished(), 1);
    }

    // Last: the server goes away for good.
    void withoutServerTheEmbeddedListIsUsed()
    {
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13800000006")));
        // cleanupTestCase stops the server once more, so a second stop has to be harmless.
        m_server.stop();
        SensityWordUtility utility;
        utility.init();
        QVERIFY(waitLoaded(utility));
        QCOMPARE(utility.findSensitiveWord(QStringLiteral("bull-shit")), QStringLiteral("bull-shit"));
    }
};

VX_TEST_MAIN(TestSensityWordUtility)
#include "tst_sensitywordutility.moc"
