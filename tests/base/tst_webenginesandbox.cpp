// The web engine's sandbox as the client prepares it before the engine starts: off for root
// (where Chromium refuses to start with it), left alone otherwise and where the environment
// already turned it off; the reason logged once per process.

#include "base/logfront.h"
#include "base/webenginesandbox.h"

#include <QtTest>

#include <unistd.h>

namespace {

QStringList g_lines;

void capture(int, const char* line) { g_lines.append(QString::fromUtf8(line)); }

int sandboxLines()
{
    int count = 0;
    for (const QString& line : qAsConst(g_lines))
        count += line.contains(QStringLiteral("without its sandbox")) ? 1 : 0;
    return count;
}

} // namespace

class TstWebEngineSandbox : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        g_lines.clear();
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        VX::setLogSink(&capture);
    }
    void cleanup() { VX::setLogSink(nullptr); }

    // Declared first: the first call of the process says why, later ones do not.
    void reasonLoggedOnce()
    {
        if (geteuid() != 0)
            QSKIP("the sandbox runs for this user");
        QVERIFY(VX::WebEngineSandbox::prepare());
        QCOMPARE(sandboxLines(), 1);
        QVERIFY(g_lines.first().contains(QStringLiteral("root")));
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        QVERIFY(VX::WebEngineSandbox::prepare());
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
        QCOMPARE(sandboxLines(), 1);
    }

    void environmentDecides_data()
    {
        QTest::addColumn<QByteArray>("disable");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("setHere");
        const bool root = geteuid() == 0;
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << root;
        QTest::newRow("set to 0") << QByteArray("0") << QByteArray() << root;
        QTest::newRow("already off") << QByteArray("1") << QByteArray() << false;
        QTest::newRow("flag given") << QByteArray() << QByteArray("--disable-gpu --no-sandbox") << false;
        QTest::newRow("other flags") << QByteArray() << QByteArray("--disable-gpu") << root;
    }

    void environmentDecides()
    {
        QFETCH(QByteArray, disable);
        QFETCH(QByteArray, flags);
        QFETCH(bool, setHere);
        if (!disable.isNull())
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", disable);
        if (!flags.isNull())
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        const bool off = VX::WebEngineSandbox::prepare();
        QCOMPARE(off, geteuid() == 0 || disable == "1" || flags.contains("--no-sandbox"));
        if (setHere)
            QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
        else
            QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), disable);
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), flags);
    }

};

QTEST_GUILESS_MAIN(TstWebEngineSandbox)
#include "tst_webenginesandbox.moc"
