// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include "entitlement/checkservice.h"
#include "web/serwerwww.h"

#ifndef PELMORA_VERSION
#error "PELMORA_VERSION must be defined where the web module's agreement is computed"
#endif

namespace pelmora {

// What the program and the web module must agree on before the program hands its objects over:
// the version, and the size of every type that crosses. Internal linkage on purpose: each side
// computes its own value (a shared copy would always agree with itself).
[[maybe_unused]] static QByteArray ZnacznikZgodnosciWWW()
{
    return QByteArrayLiteral(PELMORA_VERSION) + '|' + QByteArray::number(qulonglong(sizeof(TSerwisSprawdzania))) +
           '|' + QByteArray::number(qulonglong(sizeof(TKonfig))) + '|' +
           QByteArray::number(qulonglong(sizeof(TeWUS_SprawdzPeselData))) + '|' +
           QByteArray::number(qulonglong(sizeof(TWebOpcje))) + '|' +
           QByteArray::number(qulonglong(sizeof(TSerwerWWW::ErrorCallback)));
}

// The module's entry points (C names, looked up with dlsym).
inline constexpr const char *WejscieZgodnosciWWW = "pelmora_web_zgodnosc";
inline constexpr const char *WejscieUtworzWWW = "pelmora_web_utworz";
using ZgodnoscWWWFn = const char *(*)();
// Returns the new server, or null with the reason given to onError.
using UtworzWWWFn = TSerwerWWW *(*)(TSerwisSprawdzania *serwis, const TWebOpcje *opcje,
                                    const TSerwerWWW::ErrorCallback *onError);

} // namespace pelmora
