#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>

namespace VX::Test {

namespace {
void setEnv(const char* name, const QString& value)
{
    qputenv(name, QFile::encodeName(value));
}
} // namespace

TestEnvironment::TestEnvironment()
    : m_root(QDir::tempPath() + QStringLiteral("/vxtest-XXXXXX"))
{
    if (!m_root.isValid())
        qFatal("cannot create the private test folder");
    const QString base = m_root.path();
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
        QDir(base).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setEnv("HOME", base + QStringLiteral("/home"));
    setEnv("XDG_DATA_HOME", base + QStringLiteral("/data"));
    setEnv("XDG_CONFIG_HOME", base + QStringLiteral("/config"));
    setEnv("XDG_CACHE_HOME", base + QStringLiteral("/cache"));
    setEnv("XDG_RUNTIME_DIR", base + QStringLiteral("/runtime"));
    QStandardPaths::setTestModeEnabled(true);
}

TestEnvironment::~TestEnvironment() = default;

QString TestEnvironment::root() const { return m_root.path(); }

QString TestEnvironment::home() const { return m_root.path() + QStringLiteral("/home"); }

QString TestEnvironment::makeDir(const QString& name) const
{
    const QString path = m_root.path() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

} // namespace VX::Test
