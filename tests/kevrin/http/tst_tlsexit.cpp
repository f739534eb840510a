// A thread still running when the program exits keeps a working OpenSSL through the exit handlers,
// as libcurl's worker and GStreamer's DTLS threads do in the client.
#include "base/tlsexit.h"

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

const char kModeVariable[] = "VX_TLSEXIT_CHILD";

// SHA-256 of "classroom".
QByteArray digestInThisThread()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const char text[] = "classroom";
    if (EVP_Digest(text, sizeof(text) - 1, out, &size, EVP_sha256(), nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(out), int(size)).toHex();
}

std::mutex g_lock;
std::condition_variable g_wake;
bool g_go = false;
QByteArray g_workerDigest;
std::thread* g_worker = nullptr;
QByteArray g_expected;

// Registered before OpenSSL starts, so it runs after OpenSSL's own exit handler, if there is one:
// the worker then uses OpenSSL once more, as a late network thread would.
void afterExitHandlers()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_go = true;
    }
    g_wake.notify_all();
    g_worker->join();
    _exit(g_workerDigest == g_expected ? 0 : 3);
}

int runChild(bool keep)
{
    std::atexit(&afterExitHandlers);
    // _exit: the handler above needs the worker.
    if (keep && !VX::keepTlsStateUntilExit())
        _exit(4);
    g_expected = digestInThisThread();
    if (g_expected.isEmpty())
        _exit(5);
    std::atomic<bool> started{false};
    g_worker = new std::thread([&started] {
        const QByteArray first = digestInThisThread();
        started = true;
        std::unique_lock<std::mutex> hold(g_lock);
        g_wake.wait(hold, [] { return g_go; });
        g_workerDigest = first == g_expected ? digestInThisThread() : QByteArray("first digest wrong");
    });
    while (!started)
        std::this_thread::yield();
    std::exit(0);
}

// The child's exit code, -1 when it hung, -2 when it crashed; its output goes to output.
int childExitCode(const QString& mode, QByteArray* output)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kModeVariable), mode);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    const bool finished = child.waitForFinished(60000);
    *output = child.readAll().right(2000);
    if (!finished)
        return -1;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
}

} // namespace

class TestTlsExit : public QObject {
    Q_OBJECT

private slots:
    void stateOutlivesExitHandlers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("worksAfterExit");
        QTest::newRow("kept until exit") << QStringLiteral("keep") << true;
        // OpenSSL's default, shown so that the check above can fail.
        QTest::newRow("OpenSSL's exit handler") << QStringLiteral("default") << false;
    }

    void stateOutlivesExitHandlers()
    {
        QFETCH(QString, mode);
        QFETCH(bool, worksAfterExit);
        QByteArray output;
        const int code = childExitCode(mode, &output);
        const QByteArray why = "child ended with " + QByteArray::number(code) + ":\n" + output;
        // 4 and 5: OpenSSL did not start at all.
        if (worksAfterExit)
            QVERIFY2(code == 0, why.constData());
        else
            QVERIFY2(code != 0 && code != 4 && code != 5 && code != -1, why.constData());
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kModeVariable))
        return runChild(qEnvironmentVariable(kModeVariable) == QLatin1String("keep"));
    QCoreApplication app(argc, argv);
    TestTlsExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tlsexit.moc"
