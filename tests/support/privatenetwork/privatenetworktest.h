#pragma once

// A test program that runs inside a private network (media tests: the media server offers no
// ICE candidates on loopback). Its main, made by VX_PRIVATE_NETWORK_MAIN or
// VX_PRIVATE_NETWORK_CORE_MAIN, enters the namespace first, before any thread exists (a
// process with more than one cannot); where none can be made the tests that need it skip and
// say why.

#include "base/tlsexit.h"
#include "privatenetwork.h"
#include "testenvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <string>

namespace VX::Test {

namespace PrivateNetworkDetail {
inline bool inside = false;
inline QString whyNot;
} // namespace PrivateNetworkDetail

// Called by the main macros; remembers whether it worked and why not.
inline void enterPrivateNetwork()
{
    std::string why;
    PrivateNetworkDetail::inside = PrivateNetwork::enter(&why);
    PrivateNetworkDetail::whyNot = QString::fromStdString(why);
}

inline bool inPrivateNetwork() { return PrivateNetworkDetail::inside; }

// Why there is no private network, and what the test leaves out for it.
inline QString noPrivateNetworkMessage(const QString& leftOut)
{
    return QStringLiteral("no private network namespace could be made here (%1); %2")
        .arg(PrivateNetworkDetail::whyNot, leftOut);
}

// The local service's arguments with its media server on the network's server interface.
inline QStringList mediaServiceArguments()
{
    return {QStringLiteral("--media-interface"), QString::fromLatin1(PrivateNetwork::kServerInterface)};
}

} // namespace VX::Test

// Skips the calling test function, saying why and what it leaves out, outside a private network.
#define VX_SKIP_WITHOUT_PRIVATE_NETWORK(leftOut)                                                   \
    do {                                                                                           \
        if (!VX::Test::inPrivateNetwork())                                                         \
            QSKIP(qPrintable(VX::Test::noPrivateNetworkMessage(QStringLiteral(leftOut))));         \
    } while (false)

// VX_TEST_MAIN and VX_TEST_CORE_MAIN, in a private network entered before anything else.
#define VX_PRIVATE_NETWORK_MAIN_WITH(Application, TestObject)                                     \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        VX::keepTlsStateUntilExit();                                                               \
        VX::Test::enterPrivateNetwork();                                                           \
        VX::Test::TestEnvironment vxTestEnvironment;                                               \
        Application app(argc, argv);                                                               \
        app.setApplicationName(QStringLiteral("classroom"));                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        TestObject tc;                                                                             \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
#define VX_PRIVATE_NETWORK_MAIN(TestObject) VX_PRIVATE_NETWORK_MAIN_WITH(QApplication, TestObject)
#define VX_PRIVATE_NETWORK_CORE_MAIN(TestObject) VX_PRIVATE_NETWORK_MAIN_WITH(QCoreApplication, TestObject)
