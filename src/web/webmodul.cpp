// SPDX-License-Identifier: MIT
// The entry points of the web server module (pelmora-web.so), loaded by the program when the web
// page is first started. Everything else it needs (the check service, the configuration, Qt) it
// takes from the program that loads it.
#include <exception>

#include "web/dmweb.h"
#include "web/zgodnoscwww.h"

using namespace Qt::StringLiterals;

extern "C" __attribute__((visibility("default"))) const char *pelmora_web_zgodnosc()
{
    static const QByteArray znacznik = pelmora::ZnacznikZgodnosciWWW();
    return znacznik.constData();
}

extern "C" __attribute__((visibility("default"))) pelmora::TSerwerWWW *
pelmora_web_utworz(pelmora::TSerwisSprawdzania *serwis, const pelmora::TWebOpcje *opcje,
                   const pelmora::TSerwerWWW::ErrorCallback *onError)
{
    // No exception crosses into the loader's C call.
    try {
        return pelmora::UtworzTdmWEB(*serwis, *opcje, *onError).release();
    } catch (const std::exception &e) {
        if (*onError)
            (*onError)(u"Nie można uruchomić serwera WWW: "_s + QString::fromLocal8Bit(e.what()));
    }
    return nullptr;
}
