// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace pelmora {

inline constexpr char kFolderPotwierdzen[] = "eWUS_Potwierdzenia";
inline constexpr char kFolderDoWyslania[] = "eWUS_PotwierdzeniaFTP";

// "yyyymmdd_hhnnss_PESEL.xml" for the local time of saving.
[[nodiscard]] QString NazwaPotwierdzenia(const QDateTime &czas, const QString &pesel);

// folderProgramu/name, or empty when that path leads out of the program's folder (a symbolic
// link to elsewhere, or one that leads nowhere): nothing is written, sent or deleted there.
[[nodiscard]] QString FolderWProgramie(const QString &folderProgramu, const char *name);

// The file content: the text line by line, each line ending in CR LF, UTF-8 with a BOM.
[[nodiscard]] QByteArray TrescPotwierdzenia(const QString &rawStr);

// Stores one confirmation in folderProgramu/eWUS_Potwierdzenia and, when doWyslania, a copy in
// folderProgramu/eWUS_PotwierdzeniaFTP. Nothing for an empty text. Only the validated form of a
// PESEL (eleven digits, or empty) becomes part of a file name; anything else is refused. Each
// file appears complete or not at all (written aside, then renamed over an older one), so an
// upload never takes half a file. Returns the files written; when the confirmation itself was not
// stored, powod (if given) receives why (the system's reason where there is one).
QStringList ZapiszPotwierdzenieDoFolderu(const QString &folderProgramu, const QString &pesel, const QString &rawStr,
                                         bool doWyslania, const QDateTime &czas, QString *powod = nullptr);

// Copies a stored confirmation into folderProgramu/eWUS_PotwierdzeniaFTP under its own name, for a
// waiting copy that could not be written when it was stored. False when it cannot be read or written.
bool KopiujDoWyslania(const QString &folderProgramu, const QString &plikPotwierdzenia);

} // namespace pelmora
