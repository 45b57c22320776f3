// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <QString>

namespace pelmora {

// What tells one file from another that later takes its name: device, inode, size and both
// change times. Two equal identities are the same, unchanged file.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The identity of path when it is a regular file itself (a symbolic link is not followed);
// nullopt for anything else or when it does not exist.
[[nodiscard]] std::optional<FileIdentity> regularFileIdentity(const QString &path);

} // namespace pelmora
