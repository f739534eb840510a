// The desktop keyring through QtKeychain, in a module of its own: QtKeychain brings QtDBus
// and libdbus with libsystemd and libgcrypt, which the program then maps only when a
// remembered password is first read, written or deleted. Logging comes from the program.

#include "kevrin/settings/secretstore.h"

#include "base/logfront.h"

#include <QEventLoop>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <memory>

namespace {

struct JobOutcome {
    bool done = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
};

// Starts the job and waits for it at most timeoutMs. The job deletes itself when it
// ends, also after we stopped waiting; the loop going away disconnects our slot.
JobOutcome runJob(QKeychain::Job* job, int timeoutMs)
{
    auto outcome = std::make_shared<JobOutcome>();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job* finished) {
        outcome->done = true;
        outcome->error = finished->error();
        outcome->errorString = finished->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
            outcome->data = read->binaryData();
        loop.quit();
    });
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    timer.start(timeoutMs);
    job->start();
    if (!outcome->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome->done)
        VXLOG_WARNING("keyring did not answer in time", timeoutMs);
    return *outcome;
}

class QtKeychainStore : public VX::KeyringStore {
public:
    explicit QtKeychainStore(const QString& service) : m_service(service) {}

    void setTimeoutMs(int timeoutMs) override { m_timeoutMs = timeoutMs; }

    bool writeSecret(const QString& key, const QByteArray& secret) override
    {
        auto* job = new QKeychain::WritePasswordJob(m_service);
        job->setKey(key);
        job->setBinaryData(secret);
        const JobOutcome outcome = runJob(job, m_timeoutMs);
        if (!outcome.done)
            return false;
        if (outcome.error != QKeychain::NoError) {
            const int error = outcome.error;
            VXLOG_WARNING("keyring write failed", error, outcome.errorString);
            return false;
        }
        return true;
    }

    bool readSecret(const QString& key, QByteArray* secret) override
    {
        auto* job = new QKeychain::ReadPasswordJob(m_service);
        job->setKey(key);
        const JobOutcome outcome = runJob(job, m_timeoutMs);
        if (!outcome.done)
            return false;
        if (outcome.error == QKeychain::EntryNotFound)
            return false;
        if (outcome.error != QKeychain::NoError) {
            const int error = outcome.error;
            VXLOG_WARNING("keyring read failed", error, outcome.errorString);
            return false;
        }
        if (secret)
            *secret = outcome.data;
        return true;
    }

    bool deleteSecret(const QString& key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(m_service);
        job->setKey(key);
        const JobOutcome outcome = runJob(job, m_timeoutMs);
        if (!outcome.done)
            return false;
        if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
            return true;
        const int error = outcome.error;
        VXLOG_WARNING("keyring delete failed", error, outcome.errorString);
        return false;
    }

private:
    QString m_service;
    int m_timeoutMs = 5000;
};

} // namespace

extern "C" Q_DECL_EXPORT VX::KeyringStore* vxMakeKeyringStore(const QString& service)
{
    return new QtKeychainStore(service);
}
