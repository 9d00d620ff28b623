/*
 * Loads libcurl with dlopen on the first call, binds each function the client uses into a static
 * CurlLibrary table, and runs libcurl's global set-up. The result sits in a function-local static,
 * so the loading and set-up happen once even with several threads, and a failure stays a null for
 * the rest of the process.
 */
#include "http/internal/curl_library.hpp"

#include <dlfcn.h>

namespace kv::http {
namespace {

// Casts dlsym's result to the field's function-pointer type; a missing symbol leaves the field
// null and returns false.
template <typename F>
bool bind(void* handle, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    return fn != nullptr;
}

const CurlLibrary* load() {
    // Never closed: handles of it live until the process ends.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    // A library that is not found gives null without touching the table.
    if (!handle) return nullptr;
    static CurlLibrary lib{};
    // The && chain stops at the first missing symbol, leaving later fields unbound.
    const bool all =
        bind(handle, "curl_global_init", lib.global_init) && bind(handle, "curl_easy_init", lib.easy_init) &&
        bind(handle, "curl_easy_setopt", lib.easy_setopt) && bind(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
        bind(handle, "curl_easy_cleanup", lib.easy_cleanup) && bind(handle, "curl_easy_strerror", lib.easy_strerror) &&
        bind(handle, "curl_multi_init", lib.multi_init) &&
        bind(handle, "curl_multi_add_handle", lib.multi_add_handle) &&
        bind(handle, "curl_multi_remove_handle", lib.multi_remove_handle) &&
        bind(handle, "curl_multi_perform", lib.multi_perform) && bind(handle, "curl_multi_poll", lib.multi_poll) &&
        bind(handle, "curl_multi_wakeup", lib.multi_wakeup) &&
        bind(handle, "curl_multi_info_read", lib.multi_info_read) &&
        bind(handle, "curl_multi_cleanup", lib.multi_cleanup) &&
        bind(handle, "curl_multi_strerror", lib.multi_strerror) &&
        bind(handle, "curl_slist_append", lib.slist_append) && bind(handle, "curl_slist_free_all", lib.slist_free_all);
    // Any missing symbol or a failed global set-up gives null, and the table is never handed out.
    if (!all || lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &lib;
}

}  // namespace

const CurlLibrary* curl_library() {
    // Initialised once; later calls return the same pointer or the same null.
    static const CurlLibrary* const lib = load();
    return lib;
}

}  // namespace kv::http
