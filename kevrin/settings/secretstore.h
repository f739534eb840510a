#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <mutex>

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

// What the keyring module (keyring/) makes: the desktop keyring's store, each QtKeychain job
// run in a local event loop bounded by the time limit; call from a thread with an event
// dispatcher. The module knows only this interface; this library loads it by its file name.
class KeyringStore : public SecretStore {
public:
    virtual void setTimeoutMs(int timeoutMs) = 0;
};

// The module's one entry: a new store for the service, owned by the caller.
using MakeKeyringStore = KeyringStore* (*)(const QString& service);
constexpr char kMakeKeyringStoreSymbol[] = "vxMakeKeyringStore";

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

// Secrets in the desktop keyring through QtKeychain, which lives in the keyring module
// (keyring/): the module is loaded with the first call, so the program starts without
// QtKeychain and the D-Bus libraries. Jobs run in a local event loop, bounded by timeoutMs;
// call from a thread with an event dispatcher (the GUI thread). Without the module every
// call fails, as when the keyring does not answer.
class KeychainSecretStore : public SecretStore {
public:
    // The module's file name, beside the program.
    static constexpr char kModuleFileName[] = "libkeyringstore.so";

    KeychainSecretStore(const QString& service, const QString& modulePath);
    ~KeychainSecretStore() override;

    bool writeSecret(const QString& key, const QByteArray& secret) override;
    bool readSecret(const QString& key, QByteArray* secret) override;
    bool deleteSecret(const QString& key) override;

    void setTimeoutMs(int timeoutMs);
    int timeoutMs() const { return m_timeoutMs; }

private:
    // The module's store; nullptr when the module could not be loaded.
    KeyringStore* store();

    QString m_service;
    QString m_modulePath;
    int m_timeoutMs = 5000;
    std::once_flag m_loadOnce;
    std::unique_ptr<KeyringStore> m_store;
};

} // namespace VX
