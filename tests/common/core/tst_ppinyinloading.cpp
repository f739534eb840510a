// Sorting and searching names by pinyin give the same answers however the table came in: the
// text form read at start, the compact form read at start, preloaded by a pool thread before
// the first lookup, or loaded by the first lookup itself (also when a preload is still queued). The engine is a process-wide single
// instance, so each way runs in a child process of this test, which prints its answers.

#include "testpaths.h"
#include "base/logfront.h"
#include "common/core/ppinyinengine.h"
#include "testenvironment.h"

#include <QProcess>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

const char* const kModeVariable = "VX_PINYIN_LOAD_MODE";
const QString kCompactTable = QStringLiteral(":/Locales/pinyin.dat");

// Chinese, Latin and mixed names. Outside the basic plane: 𠀀 (U+20000) and 𠀁 (U+20001) have
// readings, 𠮷 (U+20BB7) has none and stands for itself, and so does the emoji.
const QStringList kNames{
    QStringLiteral("张三"),       QStringLiteral("李四"),    QStringLiteral("王五"),
    QStringLiteral("阿明"),       QStringLiteral("Alice"),   QStringLiteral("bob"),
    QStringLiteral("长城"),       QStringLiteral("行者"),    QString::fromUtf8("\xf0\xa0\x80\x80"),
    QString::fromUtf8("\xf0\xa0\xae\xb7野家"), QStringLiteral("女神"), QStringLiteral("〇七"),
    QStringLiteral("Zoe 张"),     QStringLiteral("李a"),     QStringLiteral("王 Wang"),
    QString::fromUtf8("\xf0\x9f\x98\x80"), QStringLiteral("123"), QStringLiteral("张三丰"),
    QStringLiteral("绿"),         QStringLiteral("吕布"),    QString::fromUtf8("\xf0\xa0\x80\x81明"),
};
const QStringList kQueries{
    QStringLiteral("zh"), QStringLiteral("zhang"), QStringLiteral("li"), QStringLiteral("he"),
    QStringLiteral("qi"), QStringLiteral("zs"),    QStringLiteral("lv"), QStringLiteral("a"),
    QStringLiteral("ling"), QStringLiteral("xz"),  QStringLiteral("wang"),
};

// One code point at a time, as the table's keys are.
QStringList characters(const QString& text)
{
    QStringList result;
    for (int i = 0; i < text.size(); ++i) {
        const int width = (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ? 2 : 1;
        result.append(text.mid(i, width));
        i += width - 1;
    }
    return result;
}

// The roster's order: per character its reading, then the character itself; a shorter key
// that is the start of a longer one comes first; equal keys keep their order.
QStringList sortedByPinyin(const QStringList& names)
{
    const PPinYinEngine* engine = PPinYinEngine::getInstance();
    QList<QPair<QList<QPair<QString, QString>>, QString>> keyed;
    for (const QString& name : names) {
        QList<QPair<QString, QString>> key;
        for (const QString& character : characters(name))
            key.append({engine->getPinYin(character), character});
        keyed.append({key, name});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList result;
    for (const auto& entry : qAsConst(keyed))
        result.append(entry.second);
    return result;
}

// Names whose whole pinyin holds the query, or whose initials begin with it.
QStringList searchByPinyin(const QStringList& names, const QString& query)
{
    const PPinYinEngine* engine = PPinYinEngine::getInstance();
    QStringList result;
    for (const QString& name : names) {
        QString initials;
        for (const QString& character : characters(name)) {
            const QString letter = engine->getInfo(character).firstLetter;
            initials += letter.isEmpty() ? character : letter;
        }
        if (engine->toPinYin(name).toLower().contains(query) || initials.toLower().startsWith(query))
            result.append(name);
    }
    return result;
}

std::atomic<QThread*> g_loadThread{nullptr};

void noteLoadThread(int, const char* line)
{
    if (QByteArray(line).contains("Enter"))
        g_loadThread.store(QThread::currentThread());
}

// The child: load the table one way, then print the answers, one per line.
int runMode(const QString& mode)
{
    VX::setLogFlags(0);
    VX::setLogSink(&noteLoadThread);
    PPinYinEngine* engine = PPinYinEngine::getInstance();
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore blocker;
    if (mode == QLatin1String("start-text")) {
        engine->init(VX::Test::built(VX_PINYIN_TEXT_TABLE));
    } else if (mode == QLatin1String("start")) {
        engine->init(kCompactTable);
    } else if (mode == QLatin1String("background")) {
        engine->initOnFirstUse(kCompactTable);
        engine->preload();
        pool->waitForDone();
    } else if (mode == QLatin1String("first-use")) {
        engine->initOnFirstUse(kCompactTable);
    } else if (mode == QLatin1String("queued")) {
        // The pool's one thread is busy, so the preload waits in its queue until a lookup needs it.
        pool->setMaxThreadCount(1);
        pool->start(QRunnable::create([&blocker] { blocker.acquire(); }));
        engine->initOnFirstUse(kCompactTable);
        engine->preload();
    } else {
        return 2;
    }

    QByteArray out = "sorted " + sortedByPinyin(kNames).join(QLatin1Char('|')).toUtf8() + '\n';
    for (const QString& query : kQueries)
        out += "search " + query.toUtf8() + ' ' + searchByPinyin(kNames, query).join(QLatin1Char('|')).toUtf8() + '\n';
    QThread* loader = g_loadThread.load();
    out += QByteArray("loaded-on ") + (!loader ? "none" : loader == QThread::currentThread() ? "caller" : "pool") + '\n';
    blocker.release();
    pool->waitForDone();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

QMap<QByteArray, QByteArray> runChild(const QString& mode)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kModeVariable), mode);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QMap<QByteArray, QByteArray> answers;
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return answers;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 2)
            continue;
        const QByteArray key = words.at(0) == "search" ? words.at(0) + ' ' + words.at(1) : words.at(0);
        answers.insert(key, line.mid(key.size() + 1));
    }
    return answers;
}

} // namespace

class TestPPinYinLoading : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_reference = runChild(QStringLiteral("start-text"));
        QCOMPARE(m_reference.value("loaded-on"), QByteArray("caller"));
        for (const QString& query : kQueries)
            QVERIFY2(m_reference.contains("search " + query.toUtf8()), qPrintable(query));
    }

    // The reference itself orders and finds by reading, not by code point.
    void referenceUsesReadings()
    {
        const QStringList sorted = QString::fromUtf8(m_reference.value("sorted")).split(QLatin1Char('|'));
        QCOMPARE(sorted.size(), kNames.size());
        const auto before = [&sorted](const QString& a, const QString& b) { return sorted.indexOf(a) < sorted.indexOf(b); };
        QVERIFY(before(QStringLiteral("阿明"), QStringLiteral("李四")));
        QVERIFY(before(QString::fromUtf8("\xf0\xa0\x80\x80"), QStringLiteral("李四")));    // he
        QVERIFY(before(QStringLiteral("李四"), QString::fromUtf8("\xf0\xa0\x80\x81明")));  // qi
        QVERIFY(before(QString::fromUtf8("\xf0\xa0\x80\x81明"), QStringLiteral("王五")));
        QVERIFY(before(QStringLiteral("张三丰"), QString::fromUtf8("\xf0\xa0\xae\xb7野家"))); // no reading
        QVERIFY(before(QStringLiteral("王五"), QStringLiteral("长城")));  // first reading zhang, not chang
        QVERIFY(before(QStringLiteral("张三"), QStringLiteral("张三丰")));
        QVERIFY(m_reference.value("search he").contains(QString::fromUtf8("\xf0\xa0\x80\x80").toUtf8()));
        QVERIFY(m_reference.value("search zs").contains(QStringLiteral("张三").toUtf8()));
        QVERIFY(m_reference.value("search qi").contains(QString::fromUtf8("\xf0\xa0\x80\x81明").toUtf8()));
        QVERIFY(m_reference.value("search ling").contains(QStringLiteral("〇七").toUtf8()));
    }

    void sameAnswersWhateverTheLoad_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("loadedOn");
        QTest::newRow("compact form at start") << "start" << QByteArray("caller");
        QTest::newRow("preloaded before first use") << "background" << QByteArray("pool");
        QTest::newRow("loaded by the first lookup") << "first-use" << QByteArray("caller");
        QTest::newRow("preload still queued at first lookup") << "queued" << QByteArray("caller");
    }

    void sameAnswersWhateverTheLoad()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, loadedOn);
        const QMap<QByteArray, QByteArray> answers = runChild(mode);
        QCOMPARE(answers.value("loaded-on"), loadedOn);
        for (auto it = m_reference.cbegin(); it != m_reference.cend(); ++it) {
            if (it.key() != "loaded-on")
                QCOMPARE(answers.value(it.key()), it.value());
        }
    }

private:
    QMap<QByteArray, QByteArray> m_reference;
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kModeVariable)) {
        QCoreApplication app(argc, argv);
        return runMode(qEnvironmentVariable(kModeVariable));
    }
    VX::Test::TestEnvironment environment;
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("classroom"));
    TestPPinYinLoading test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ppinyinloading.moc"
