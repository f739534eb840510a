#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace VX::Test {

// The one list of what points a program at its own folders: HOME, the XDG data, config,
// cache and state folders, the runtime folder (owner only; single-instance keys live there),
// the temporary folder (TMPDIR, TMP, TEMP). Makes each folder below `root` (HOME is `home`)
// and calls `set` with the variable and its value; `set` with an empty value removes the
// variable (the user's sound server). False when a folder cannot be made.
bool makeOwnFolders(const QString& root, const QString& home,
                    const std::function<void(const QString& name, const QString& value)>& set);

// The local service's arguments with its data folder: `arguments` as they are when they name
// one, else with `folder` (the service's default, the user's own, is never a test's).
QStringList withDataFolder(const QStringList& arguments, const QString& folder);

// Gives one test process, and every program it starts, private folders (makeOwnFolders),
// removed when the process ends. A test started by vx_testworld (every test under CTest) is in
// its folders already (VX_TEST_WORLD names their root): they are taken as they are, so the paths
// of sockets below them stay short. Make it before the application object.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    QString root() const;
    QString home() const;
    // A fresh, empty folder under the private root.
    QString makeDir(const QString& name) const;

private:
    std::unique_ptr<QTemporaryDir> m_own;
    QString m_root;
};

} // namespace VX::Test

// Runs a Qt Test object inside a private environment with a widget application.
#define VX_TEST_MAIN(TestObject)                               \
    int main(int argc, char** argv)                            \
    {                                                          \
        VX::Test::TestEnvironment vxTestEnvironment;           \
        QApplication app(argc, argv);                          \
        app.setApplicationName(QStringLiteral("classroom"));   \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        TestObject tc;                                         \
        return QTest::qExec(&tc, argc, argv);                  \
    }

// Same, with a core application for tests that need no widgets.
#define VX_TEST_CORE_MAIN(TestObject)                          \
    int main(int argc, char** argv)                            \
    {                                                          \
        VX::Test::TestEnvironment vxTestEnvironment;           \
        QCoreApplication app(argc, argv);                      \
        app.setApplicationName(QStringLiteral("classroom"));   \
        QTEST_SET_MAIN_SOURCE_PATH                             \
        TestObject tc;                                         \
        return QTest::qExec(&tc, argc, argv);                  \
    }
