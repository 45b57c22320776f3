// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "util/errors.h"

namespace pelmora {

// A version block (VS_VERSIONINFO) that cannot be read.
class EVerInfoError : public Error
{
public:
    using Error::Error;
};
// The file carries no version block at all.
class ENoVerInfoError : public EVerInfoError
{
public:
    using EVerInfoError::EVerInfoError;
};
// The block lacks its fixed file information.
class eNoFixeVerInfo : public EVerInfoError
{
public:
    using EVerInfoError::EVerInfoError;
};

struct TVerInfoVer
{
    std::uint16_t wMajor = 0;
    std::uint16_t wMinor = 0;
    std::uint16_t wRelease = 0;
    std::uint16_t wBuild = 0;
};

enum class TVerInfoType {
    viCompanyName,
    viFileDescription,
    viFileVersion,
    viInternalName,
    viLegalCopyright,
    viLegalTrademarks,
    viOriginalFilename,
    viProductName,
    viProductVersion,
    viComments
};

// The key of a standard string in the block ("CompanyName", ...).
QString NazwaKluczaWersji(TVerInfoType AVerKind);

// The fixed file information flags.
inline constexpr std::uint32_t VS_FF_DEBUG = 0x1;
inline constexpr std::uint32_t VS_FF_PRERELEASE = 0x2;
inline constexpr std::uint32_t VS_FF_PRIVATEBUILD = 0x8;
inline constexpr std::uint32_t VS_FF_SPECIALBUILD = 0x20;

// Text for the fixed information's target system code.
QString TekstFileOS(std::uint32_t AFileOS);

// Reads one version block: from a Windows executable's RT_VERSION resource, or a block given as
// bytes (the program's own, embedded at build time).
class TVerInfoRes
{
public:
    // Reads the file's version resource; raises one of the errors above when it cannot.
    explicit TVerInfoRes(const QString &AFileName);
    // Reads a VS_VERSIONINFO block handed over directly.
    static TVerInfoRes FromBlock(const QByteArray &ABlock);

    [[nodiscard]] QString FileVersion() const;
    [[nodiscard]] QString ProductVersion() const;
    [[nodiscard]] QString FileOS() const;
    [[nodiscard]] const QStringList &FileFlags() const { return FFileFlags; }
    [[nodiscard]] TVerInfoVer VerInfoVer() const { return FVerInfoVer; }
    [[nodiscard]] QString FileName() const { return FFileName; }

    // Value of a string key in the first translation; empty when missing.
    [[nodiscard]] QString GetPreDefKeyString(TVerInfoType AVerKind) const;
    [[nodiscard]] QString GetUserDefKeyString(const QString &AKey) const;

    // Size of the block in bytes.
    [[nodiscard]] qint32 Size() const { return static_cast<qint32>(RezBuffer.size()); }

private:
    TVerInfoRes() = default;
    void Parse();

    QByteArray RezBuffer;
    std::uint32_t TransTable = 0; // first translation entry: language (low word), code page (high word)
    std::array<std::uint32_t, 13> FixedFileInfo{};
    QStringList FFileFlags;
    QString FFileName;
    TVerInfoVer FVerInfoVer;
};

// The RT_VERSION resource of a PE file's bytes; empty when there is none or the file is no PE file.
QByteArray ZasobWersjiPE(const QByteArray &APlik);

} // namespace pelmora
