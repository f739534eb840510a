#pragma once

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

namespace VX::Test {

// Gives one test process a private home, data, cache, config and runtime folder,
// removed when the process ends. Make it before the application object.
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
    QTemporaryDir m_root;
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
