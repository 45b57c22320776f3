// SPDX-License-Identifier: MIT
#include "net/curllib.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include <QString>

#include "net/neterror.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// g_ready is read without the mutex on the fast path, while g_mutex makes sure only one thread
// runs load at a time.
std::mutex g_mutex; // guards the load
CurlLib g_lib;
std::atomic<bool> g_ready{false}; // g_lib is filled in and curl initialised

// dlerror returns the text of the last dynamic-linking error and clears it. The result is empty
// when none is pending.
QString dlErrorText()
{
    const char *text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

// dlsym gives an object pointer, which is cast to the exact function-pointer type of the target
// member. A missing symbol throws with both the file and the function name.
template <typename Fn> void resolve(void *library, const char *fileName, Fn &target, const char *name)
{
    void *symbol = dlsym(library, name);
    if (!symbol) {
        throw NetError(u"Biblioteka sieciowa %1 nie ma funkcji %2 (za stara wersja?)."_s.arg(
            QString::fromLocal8Bit(fileName), QString::fromLatin1(name)));
    }
    target = reinterpret_cast<Fn>(symbol);
}

// g_lib is assigned only after global_init succeeds. Any throw before that leaves g_lib and
// g_ready untouched, so the next curlLib call runs the whole load again.
void load()
{
    // Kept loaded for the life of the process: curl's global state is never cleaned up.
    const CurlLib lib = loadCurlLib(CurlLibraryFile);
    const CURLcode code = lib.global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        throw NetError(u"Nie można zainicjować biblioteki sieciowej: "_s + QString::fromUtf8(lib.easy_strerror(code)));
    g_lib = lib;
}

} // namespace

CurlLib loadCurlLib(const char *fileName)
{
    (void)dlerror();
    // RTLD_NOW resolves all of the library's own dependencies here, so a broken install fails at
    // open rather than at a later call. RTLD_LOCAL keeps curl's symbols out of the global
    // namespace. The pending error was cleared just before, so dlErrorText reports this open.
    void *library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        throw NetError(u"Nie można załadować biblioteki sieciowej %1 (pakiet libcurl4): %2"_s.arg(
            QString::fromLocal8Bit(fileName), dlErrorText()));
    }
    CurlLib lib;
    // If any symbol is missing, the handle is closed before rethrowing, so a partly filled table
    // never leaves the library mapped.
    try {
        resolve(library, fileName, lib.global_init, "curl_global_init");
        resolve(library, fileName, lib.easy_init, "curl_easy_init");
        resolve(library, fileName, lib.easy_cleanup, "curl_easy_cleanup");
        resolve(library, fileName, lib.easy_setopt, "curl_easy_setopt");
        resolve(library, fileName, lib.easy_perform, "curl_easy_perform");
        resolve(library, fileName, lib.easy_getinfo, "curl_easy_getinfo");
        resolve(library, fileName, lib.easy_strerror, "curl_easy_strerror");
        resolve(library, fileName, lib.slist_append, "curl_slist_append");
        resolve(library, fileName, lib.slist_free_all, "curl_slist_free_all");
        resolve(library, fileName, lib.mime_init, "curl_mime_init");
        resolve(library, fileName, lib.mime_free, "curl_mime_free");
        resolve(library, fileName, lib.mime_addpart, "curl_mime_addpart");
        resolve(library, fileName, lib.mime_name, "curl_mime_name");
        resolve(library, fileName, lib.mime_filedata, "curl_mime_filedata");
        resolve(library, fileName, lib.mime_type, "curl_mime_type");
    } catch (...) {
        dlclose(library);
        throw;
    }
    return lib;
}

const CurlLib &curlLib()
{
    // Double-checked, so once loaded a call costs one atomic load.
    if (!g_ready.load(std::memory_order_acquire)) {
        const std::lock_guard lock(g_mutex);
        // The flag is checked again under the lock because another thread may have finished
        // loading while this one waited.
        if (!g_ready.load(std::memory_order_relaxed)) {
            load();
            // The release store pairs with the acquire load above, so a thread that sees true also
            // sees the filled g_lib.
            g_ready.store(true, std::memory_order_release);
        }
    }
    return g_lib;
}

} // namespace pelmora
