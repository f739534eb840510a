#pragma once

#include "kevrin/settings/secretstore.h"

namespace VX {

// The desktop keyring's store as the keyring module makes it: each QtKeychain job runs in a
// local event loop, bounded by the time limit; call from a thread with an event dispatcher.
class KeyringStore : public SecretStore {
public:
    virtual void setTimeoutMs(int timeoutMs) = 0;
};

// The module's one entry: a new store for the service, owned by the caller.
using MakeKeyringStore = KeyringStore* (*)(const QString& service);
constexpr char kMakeKeyringStoreSymbol[] = "vxMakeKeyringStore";

} // namespace VX
