// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace pelmora {

// What the about box and captions need of a file's version block.
struct TPF_WersjaPliku
{
    QString Znaczniki; // the file flag texts joined by ", "
    QString FileVersion;
    QString OS;
    QString CompanyName;
    QString FileDescription;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    struct
    {
        std::uint16_t Major = 0;
        std::uint16_t Minor = 0;
        std::uint16_t Release = 0;
        std::uint16_t Build = 0;
    } Ver;
};

// The program's own version block, written by the build from the project version.
QByteArray BlokWersjiProgramu();

// Fills the record from the file's version block (an empty name: the program's own block).
// False when the file does not exist (record untouched) or reading fails (record may be partly filled).
bool CzytajWersjePliku(const QString &APlik, TPF_WersjaPliku &AWersja);
// Reads only the given block.
bool CzytajWersjeBloku(const QByteArray &ABlok, TPF_WersjaPliku &AWersja);

// The file version "a.b.c.d" of the file (empty name: the program itself), or ADomyslny.
QString PodajWersjePliku(const QString &APlik = {}, const QString &ADomyslny = {});

// The program's own version text for captions and page footers.
QString WersjaProgramu();

} // namespace pelmora
