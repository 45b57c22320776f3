// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include "util/textroutines.h"

namespace pelmora {

// One file found by ZnajdzPliki.
struct TPF_PlikZnajdzItem {
    QString FullPath;
    QDateTime ftCreationTime; // invalid where the file system keeps no birth time
    QDateTime ftLastAccessTime;
    QDateTime ftLastWriteTime;
    qint64 Size = 0;
};
using TPF_PlikZnajdzItems = QList<TPF_PlikZnajdzItem>;

// Creates the folder with all missing parents; nothing for an empty name.
// Throws pelmora::Error when it cannot be created.
void UtworzFolder(const QString &folder);

// Makes an existing file writable (the POSIX form of clearing read-only); errors ignored.
void UsunAtrybuty(const QString &fileName);

// Deletes a file, read-only ones included. An empty name or a missing file counts as
// deleted. A symbolic link (also to a folder) is removed as the link. On failure errno
// holds the error of the failed delete.
[[nodiscard]] bool UsunPlik(const QString &fileName);

// The system's folder for temporary files, with a trailing separator.
[[nodiscard]] QString FolderTymczasowy();

// Creates a new, empty, unique file in the temporary folder whose name begins with
// the prefix and returns its full name. Throws pelmora::Error on failure.
[[nodiscard]] QString PlikTymczasowy(const QString &prefix);

// The first folder/TempN.ext that does not exist yet (N = 0, 1, ...).
[[nodiscard]] QString WolnaNazwaTemp(const QString &folder, const QString &extension);

// Files of the folder (empty: the current one) matching the wildcard mask, letter case
// ignored, hidden ones included, in name order; with recurse, the files of each
// subfolder follow those of the folder. Linked folders are not entered.
[[nodiscard]] TPF_PlikZnajdzItems ZnajdzPliki(const QString &folder, const QString &mask, bool recurse);
[[nodiscard]] TLista ZnajdzPlikiNazwy(const QString &folder, const QString &mask, bool recurse);

} // namespace pelmora
