// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QString>

#include "util/verinfo.h"

namespace pelmora {

// What goes into a version block: the build writes the program's own from its project version.
struct TBlokWersjiDane
{
    TVerInfoVer FileVersion;
    TVerInfoVer ProductVersion;
    std::uint32_t FileFlagsMask = 0x3F;
    std::uint32_t FileFlags = 0;
    std::uint32_t FileOS = 0x40004; // Win32 API on Windows NT
    std::uint32_t FileType = 1;     // application
    std::uint16_t Language = 0x0415; // Polish
    std::uint16_t CodePage = 1200;   // UTF-16
    QList<std::pair<QString, QString>> Strings;
};

// Builds a VS_VERSIONINFO block in the layout Windows uses for RT_VERSION resources.
QByteArray BudujBlokWersji(const TBlokWersjiDane &ADane);

} // namespace pelmora
