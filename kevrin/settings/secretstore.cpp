#include "kevrin/settings/secretstore.h"

#include "base/logfront.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <memory>

namespace VX {

bool MemorySecretStore::writeSecret(const QString& key, const QByteArray& secret)
{
    QMutexLocker locker(&m_lock);
    if (!m_available)
        return false;
    m_secrets.insert(key, secret);
    return true;
}

bool MemorySecretStore::readSecret(const QString& key, QByteArray* secret)
{
    QMutexLocker locker(&m_lock);
    if (!m_available || !m_secrets.contains(key))
        return false;
    if (secret)
        *secret = m_secrets.value(key);
    return true;
}

bool MemorySecretStore::deleteSecret(const QString& key)
{
    QMutexLocker locker(&m_lock);
    if (!m_available)
        return false;
    m_secrets.remove(key);
    return true;
}

void MemorySecretStore::setAvailable(bool available)
{
    QMutexLocker locker(&m_lock);
    m_available = available;
}

int MemorySecretStore::count() const
{
    QMutexLocker locker(&m_lock);
    return m_secrets.size();
}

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

} // namespace

KeychainSecretStore::KeychainSecretStore(const QString& service) : m_service(service) {}

bool KeychainSecretStore::writeSecret(const QString& key, const QByteArray& secret)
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

bool KeychainSecretStore::readSecret(const QString& key, QByteArray* secret)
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

bool KeychainSecretStore::deleteSecret(const QString& key)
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

} // namespace VX
