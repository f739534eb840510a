#pragma once

#include <dlfcn.h>

namespace VX::Test {

// Whether a shared library (by its soname) is in this process, without loading it.
inline bool libraryLoaded(const char* soname)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace VX::Test
