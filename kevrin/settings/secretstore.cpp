/*
 * Provides two secret stores: one in memory, and one that passes its calls to a desktop keyring
 * loaded from a separate module. The memory store guards its map and its availability switch with
 * one mutex. The keyring store loads the module at the first read, write or delete, and keeps
 * either the store it got or the failure.
 */
#include "kevrin/settings/secretstore.h"

#include "base/logfront.h"

#include <QLibrary>
#include <QMutexLocker>

namespace VX {

bool MemorySecretStore::writeSecret(const QString& key, const QByteArray& secret)
{
    QMutexLocker locker(&m_lock);
    if (!m_available)
        return false;
    // Replaces a secret already held under the same key.
    m_secrets.insert(key, secret);
    return true;
}

bool MemorySecretStore::readSecret(const QString& key, QByteArray* secret)
{
    QMutexLocker locker(&m_lock);
    // Testing for the key separates a stored empty secret, which succeeds, from a missing one.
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
    // A key that is not there is no failure: afterwards no secret is left under it either way.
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

KeychainSecretStore::KeychainSecretStore(const QString& service, const QString& modulePath)
    : m_service(service), m_modulePath(modulePath)
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::setTimeoutMs(int timeoutMs)
{
    // Kept as well as passed on, so a limit set before the module is loaded reaches the store when
    // store() makes it.
    m_timeoutMs = timeoutMs;
    if (m_store)
        m_store->setTimeoutMs(timeoutMs);
}

KeyringStore* KeychainSecretStore::store()
{
    // A failed load also counts as the one run, so later calls get nullptr at once and the module
    // is not tried again by this object.
    std::call_once(m_loadOnce, [this] {
        // Never unloaded: the store's code lives in the module.
        QLibrary library(m_modulePath);
        // Unresolved symbols make the load fail here, not in the middle of a later keyring call.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        const bool loaded = library.load();
        const auto make =
            loaded ? reinterpret_cast<MakeKeyringStore>(library.resolve(kMakeKeyringStoreSymbol)) : nullptr;
        if (!make) {
            // Qt gives no text for a symbol it did not find.
            const QString error = loaded ? QStringLiteral("no %1 in it").arg(QLatin1String(kMakeKeyringStoreSymbol))
                                         : library.errorString();
            VXLOG_WARNING("keyring module not loaded", m_modulePath, error);
            return;
        }
        m_store.reset(make(m_service));
        if (m_store)
            m_store->setTimeoutMs(m_timeoutMs);
    });
    return m_store.get();
}

bool KeychainSecretStore::writeSecret(const QString& key, const QByteArray& secret)
{
    KeyringStore* keyring = store();
    return keyring && keyring->writeSecret(key, secret);
}

bool KeychainSecretStore::readSecret(const QString& key, QByteArray* secret)
{
    KeyringStore* keyring = store();
    return keyring && keyring->readSecret(key, secret);
}

bool KeychainSecretStore::deleteSecret(const QString& key)
{
    KeyringStore* keyring = store();
    return keyring && keyring->deleteSecret(key);
}

} // namespace VX
