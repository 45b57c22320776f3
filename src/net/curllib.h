// SPDX-License-Identifier: MIT
#pragma once

#include <curl/curl.h>

namespace pelmora {

// The libcurl functions the network code calls, resolved from libcurl.so.4 when the first
// transfer is prepared. The program does not link libcurl: its two dozen dependent libraries
// (TLS, SSH, LDAP, Kerberos, ...) would otherwise be loaded and relocated at every start, before
// the window shows, although most sessions never touch the network. curl.h still gives the types
// and constants. Members are named after the curl function without its "curl_" prefix.
struct CurlLib
{
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_mime_init) mime_init = nullptr;
    decltype(&::curl_mime_free) mime_free = nullptr;
    decltype(&::curl_mime_addpart) mime_addpart = nullptr;
    decltype(&::curl_mime_name) mime_name = nullptr;
    decltype(&::curl_mime_filedata) mime_filedata = nullptr;
    decltype(&::curl_mime_type) mime_type = nullptr;
};

// The soname of the libcurl ABI that curl.h describes.
inline constexpr const char *CurlLibraryFile = "libcurl.so.4";

// Loads libcurl (CurlLibraryFile) and initialises its global state, once per process and
// thread-safely; later calls return the same table. Throws NetError when that fails, so the
// first transfer reports a missing library instead of the program not starting at all. A failed
// load is tried again on the next call.
const CurlLib &curlLib();

// Opens the library file (a soname or path, for dlopen) and resolves the table, without
// initialising curl. Throws NetError naming the file and, when it opens, the missing function.
// The library stays loaded on success.
CurlLib loadCurlLib(const char *fileName);

} // namespace pelmora
