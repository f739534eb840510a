#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

namespace VX {

// Where remembered secrets live instead of the settings file.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // False when the secret could not be stored.
    virtual bool writeSecret(const QString& key, const QByteArray& secret) = 0;
    // False when there is no secret under the key or the store did not answer.
    virtual bool readSecret(const QString& key, QByteArray* secret) = 0;
    // True when no secret is left under the key.
    virtual bool deleteSecret(const QString& key) = 0;
};

// Secrets kept in memory only, gone with the object.
class MemorySecretStore : public SecretStore {
public:
    bool writeSecret(const QString& key, const QByteArray& secret) override;
    bool readSecret(const QString& key, QByteArray* secret) override;
    bool deleteSecret(const QString& key) override;

    // Failure switch, to play a store that does not answer.
    void setAvailable(bool available);
    int count() const;

private:
    mutable QMutex m_lock;
    QHash<QString, QByteArray> m_secrets;
    bool m_available = true;
};

// Secrets in the desktop keyring through QtKeychain. Jobs run in a local event loop,
// bounded by timeoutMs; call from a thread with an event dispatcher (the GUI thread).
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(const QString& service);

    bool writeSecret(const QString& key, const QByteArray& secret) override;
    bool readSecret(const QString& key, QByteArray* secret) override;
    bool deleteSecret(const QString& key) override;

    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }
    int timeoutMs() const { return m_timeoutMs; }

private:
    QString m_service;
    int m_timeoutMs = 5000;
};

} // namespace VX
