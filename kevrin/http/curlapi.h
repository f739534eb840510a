#pragma once

#include <curl/curl.h>

namespace VX {

// The libcurl functions the client calls, X(name) for curl_<name>.
#define VX_CURL_FUNCTIONS(X)                                                                          \
    X(global_init) X(global_cleanup) X(version) X(easy_init) X(easy_cleanup) X(easy_reset)           \
    X(easy_setopt) X(easy_getinfo) X(easy_perform) X(easy_strerror) X(slist_append) X(slist_free_all) \
    X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)       \
    X(multi_poll) X(multi_wakeup) X(multi_info_read)

// libcurl, loaded on first use instead of with the program. It brings some thirty libraries
// (TLS, Kerberos, LDAP, SSH) whose loading took longer than anything else before the login
// window: the HTTP thread loads them when it starts, beside the window. Members drop the
// "curl_" prefix (curl.h makes some of the full names macros).
struct CurlApi {
#define VX_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    VX_CURL_FUNCTIONS(VX_CURL_MEMBER)
#undef VX_CURL_MEMBER

    // Loads the library the first time, from any thread; null when it or one of the
    // functions is missing (said once in the log).
    static const CurlApi* get();
};

} // namespace VX
