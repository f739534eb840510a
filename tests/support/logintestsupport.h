#pragma once

#include "clientfixture.h"

#include "kevrin/plogin/ploginmanager.h"
#include "kevrin/plogin/storedlogin.h"
#include "kevrin/settings/globalconfig.h"
#include "kevrin/settings/secretstore.h"
#include "kevrin/settings/userconfig.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace VX::Test {

// The live top-level windows of a type.
template <typename T>
QList<T*> topLevels()
{
    QList<T*> found;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (auto* typed = qobject_cast<T*>(widget))
            found << typed;
    }
    return found;
}

template <typename T>
QList<T*> visibleTopLevels()
{
    QList<T*> found;
    for (T* window : topLevels<T>()) {
        if (window->isVisible())
            found << window;
    }
    return found;
}

// The stored login kept in a settings file of its own per test function, in the private
// home, its secrets in memory. begin() from init, end() from cleanup: end() also deletes the
// windows and forgets the signed-in user.
class StoredLoginFixture {
public:
    VX::GlobalConfig* config() const { return m_config.get(); }
    VX::MemorySecretStore* secrets() const { return m_secrets.get(); }

    void begin(const QString& prefix)
    {
        VX::setStoredLoginConfig(nullptr);
        m_secrets = std::make_shared<VX::MemorySecretStore>();
        m_config = std::make_unique<VX::GlobalConfig>(
            QDir::home().filePath(QStringLiteral("%1-%2.ini").arg(prefix, QLatin1String(QTest::currentTestFunction()))),
            m_secrets);
        m_config->SetLoginInfo(QString(), QByteArray(), 0);
        VX::setStoredLoginConfig(m_config.get());
    }

    void end()
    {
        deleteTopLevels();
        VX::UserConfig::DestroyInstance();
        PLoginManager::getInstance()->clear();
        VX::setStoredLoginConfig(nullptr);
        m_config.reset();
        m_secrets.reset();
    }

private:
    std::shared_ptr<VX::MemorySecretStore> m_secrets;
    std::unique_ptr<VX::GlobalConfig> m_config;
};

} // namespace VX::Test
