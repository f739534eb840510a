/*
 * Points a process at private folders by creating them and then setting the environment variables
 * that name them. The constructor either adopts a root that a parent process already prepared or
 * makes a temporary one and announces it in VX_TEST_WORLD, so child programs adopt it in turn.
 * Environment changes reach the whole process, which is why this comes before code that looks up
 * its folders.
 */
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

namespace VX::Test {

bool makeOwnFolders(const QString& root, const QString& home,
                    const std::function<void(const QString& name, const QString& value)>& set)
{
    const QDir base(root);
    const QString runtime = base.filePath(QStringLiteral("runtime"));
    const QString temporary = base.filePath(QStringLiteral("tmp"));
    const QList<QPair<QString, QString>> folders {
        {QStringLiteral("HOME"), home},
        {QStringLiteral("XDG_DATA_HOME"), base.filePath(QStringLiteral("data"))},
        {QStringLiteral("XDG_CONFIG_HOME"), base.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_CACHE_HOME"), base.filePath(QStringLiteral("cache"))},
        {QStringLiteral("XDG_STATE_HOME"), base.filePath(QStringLiteral("state"))},
        {QStringLiteral("XDG_RUNTIME_DIR"), runtime},
        {QStringLiteral("TMPDIR"), temporary},
        {QStringLiteral("TMP"), temporary},
        {QStringLiteral("TEMP"), temporary},
    };
    // All folders are made before the first variable is set, so a failure here leaves the caller's
    // environment as it was.
    for (const auto& folder : folders) {
        if (!QDir().mkpath(folder.second))
            return false;
    }
    if (!QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    for (const auto& folder : folders)
        set(folder.first, folder.second);
    // The user's sound server: a test that wants sound starts its own.
    set(QStringLiteral("PULSE_SERVER"), QString());
    return true;
}

QStringList withDataFolder(const QStringList& arguments, const QString& folder)
{
    for (const QString& argument : arguments) {
        // Both spellings count, "--data-folder x" and "--data-folder=x"; the equals sign in the
        // prefix keeps a longer option such as "--data-folder-size" from matching.
        if (argument == QLatin1String("--data-folder") || argument.startsWith(QLatin1String("--data-folder=")))
            return arguments;
    }
    return arguments + QStringList {QStringLiteral("--data-folder"), folder};
}

TestEnvironment::TestEnvironment()
{
    const QString world = qEnvironmentVariable("VX_TEST_WORLD");
    // An inherited root is adopted only when the runtime folder agrees: /tmp/w needs
    // XDG_RUNTIME_DIR=/tmp/w/runtime. With a different runtime folder new ones are made. On
    // adoption m_own stays null, so this process does not remove folders that belong to its
    // parent.
    if (!world.isEmpty() && QFileInfo(world).isDir()
        && qEnvironmentVariable("XDG_RUNTIME_DIR") == world + QStringLiteral("/runtime")) {
        m_root = world;
        QStandardPaths::setTestModeEnabled(true);
        return;
    }
    // The temporary path is read here, before makeOwnFolders redirects TMPDIR into the new root.
    m_own = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vxtest-XXXXXX"));
    m_root = m_own->path();
    const bool made = m_own->isValid()
        && makeOwnFolders(m_root, m_root + QStringLiteral("/home"),
                          [](const QString& name, const QString& value) {
                              if (value.isEmpty())
                                  qunsetenv(name.toLatin1().constData());
                              else
                                  qputenv(name.toLatin1().constData(), QFile::encodeName(value));
                          });
    if (!made)
        qFatal("cannot create the private test folders");
    qputenv("VX_TEST_WORLD", QFile::encodeName(m_root));
    QStandardPaths::setTestModeEnabled(true);
}

TestEnvironment::~TestEnvironment() = default;

QString TestEnvironment::root() const { return m_root; }

QString TestEnvironment::home() const { return m_root + QStringLiteral("/home"); }

QString TestEnvironment::makeDir(const QString& name) const
{
    const QString path = m_root + QLatin1Char('/') + name;
    // Asking twice for one name empties the folder, so anything stored by the earlier call is
    // lost.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

} // namespace VX::Test
