// SPDX-License-Identifier: MIT
#include "platform/fileidentity.h"

#include <sys/stat.h>

#include <QFile>

namespace pelmora {

std::optional<FileIdentity> regularFileIdentity(const QString &path)
{
    // lstat does not follow links, so a symbolic link fails S_ISREG and gives nullopt.
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileIdentity id;
    id.device = static_cast<quint64>(st.st_dev);
    id.inode = static_cast<quint64>(st.st_ino);
    id.size = static_cast<qint64>(st.st_size);
    // Whole nanoseconds: 2 s and 5 ns give 2000000005; seconds are widened to qint64 before the
    // multiply.
    id.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changedNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

} // namespace pelmora
