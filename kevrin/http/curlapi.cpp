/*
 * Loads libcurl at run time and fills one shared table with its functions, so callers reach the
 * library through CurlApi::get.
 */
#include "kevrin/http/curlapi.h"

#include "base/logfront.h"

#include <QLibrary>

namespace VX {

namespace {

const CurlApi* load()
{
    // Never unloaded: libcurl's global state lives until the process ends.
    QLibrary library(QStringLiteral("curl"), 4);
    if (!library.load()) {
        const QString reason = library.errorString();
        VXLOG_CRITICAL("libcurl not loaded", reason);
        return nullptr;
    }
    // Static storage keeps the returned pointer valid after load ends.
    static CurlApi api;
    // Resolving goes on after a miss, so the log names every absent function.
    bool complete = true;
#define VX_CURL_RESOLVE(name)                                                                  \
    api.name = reinterpret_cast<decltype(api.name)>(library.resolve("curl_" #name));          \
    if (!api.name) {                                                                           \
        VXLOG_CRITICAL("libcurl lacks a function", "curl_" #name);                             \
        complete = false;                                                                      \
    }
    VX_CURL_FUNCTIONS(VX_CURL_RESOLVE)
#undef VX_CURL_RESOLVE
    return complete ? &api : nullptr;
}

} // namespace

const CurlApi* CurlApi::get()
{
    // The static's initialization runs load once, even with several threads arriving together; a
    // null result is kept and not retried.
    static const CurlApi* const api = load();
    return api;
}

} // namespace VX
