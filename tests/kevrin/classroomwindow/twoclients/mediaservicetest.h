#pragma once

// Tests whose clients carry pictures or sound: they go only through the media server, which
// offers no ICE candidates on loopback, so such a test runs inside a private network namespace
// (entered first thing in main by VX_PRIVATE_NETWORK_MAIN) and its local service starts with media
// on the namespace's server interface. Where no namespace can be made, the test skips and says
// why.

#include "classclientprocess.h"
#include "privatenetworktest.h"

#include <QtTest>

namespace TwoClients {

// Starts `service` with media; skips (in the calling test function) where there is no private
// network.
#define VX_START_MEDIA_SERVICE(service)                                                                          \
    do {                                                                                                         \
        VX_SKIP_WITHOUT_PRIVATE_NETWORK("pictures travel only through the media server, which offers no ICE "    \
                                        "candidates on loopback");                                               \
        QVERIFY((service).start(VX::Test::mediaServiceArguments()));                                             \
    } while (false)

// A LocalServiceTest whose shared service carries media.
class MediaServiceTest : public LocalServiceTest {
    Q_OBJECT

private slots:
    // Found before the base's by name, so it replaces it.
    void initTestCase() { VX_START_MEDIA_SERVICE(m_service); }
};

} // namespace TwoClients
