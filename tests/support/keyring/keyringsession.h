#pragma once

// A private session bus with an unlocked gnome-keyring on it, so that the
// desktop keyring answers in a test. Nothing is started on demand on that bus:
// only this keyring answers there.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace VX::Test {

class KeyringSession {
public:
    ~KeyringSession();

    // Both programs present (a test may skip without them).
    static bool available();
    // Starts bus and keyring and waits until the keyring owns its name on the bus.
    bool start();
    void stop();
    // DBUS_SESSION_BUS_ADDRESS of the private bus.
    QString busAddress() const { return m_address; }
    // Points this process at the private bus.
    void useInThisProcess() const;

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};

} // namespace VX::Test
