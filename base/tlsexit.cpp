#include "base/tlsexit.h"

#include <openssl/crypto.h>

namespace VX {

bool keepTlsStateUntilExit()
{
    // Only the first initialisation in a process decides whether the exit handler is installed.
    return OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
}

} // namespace VX
