// SPDX-License-Identifier: MIT
#include "net/curlglobal.h"

#include <mutex>

#include <curl/curl.h>

#include "net/neterror.h"

using namespace Qt::StringLiterals;

namespace pelmora {

// A failed initialisation is kept in the static result and is never retried, so every later call
// throws the same error, because call_once has already run.
void ensureCurlGlobalInit()
{
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw NetError(u"Nie można zainicjować biblioteki sieciowej: "_s +
                       QString::fromUtf8(curl_easy_strerror(result)));
}

} // namespace pelmora
