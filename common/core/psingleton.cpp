/*
 * Creates the shared lock on first call, in a thread-safe static.
 */
#include "common/core/psingleton.h"

QRecursiveMutex& pSingletonLock()
{
    static QRecursiveMutex lock;
    return lock;
}
