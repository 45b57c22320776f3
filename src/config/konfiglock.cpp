// SPDX-License-Identifier: MIT
#include "config/konfiglock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

namespace pelmora {

TKonfigLock::TKonfigLock(const QString &plikKonfiguracji)
{
    const QString lockName = plikKonfiguracji + QStringLiteral(".lock");
    const QByteArray path = QFile::encodeName(lockName);
    // The lock file holds nothing; owner-only like the configuration it guards. O_NOFOLLOW and
    // O_NONBLOCK: a planted symlink or FIFO must neither redirect nor hang the open.
    do {
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        m_error = QStringLiteral("Nie można otworzyć pliku blokady \"%1\": %2")
                      .arg(QFileInfo(lockName).absoluteFilePath(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    int rc = 0;
    do {
        rc = ::flock(m_fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        m_error = QStringLiteral("Nie można zablokować pliku \"%1\": %2")
                      .arg(QFileInfo(lockName).absoluteFilePath(), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_fd);
        m_fd = -1;
    }
}

TKonfigLock::~TKonfigLock()
{
    // Closing the descriptor releases the lock; the file stays so every process locks the same inode.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TKonfigLock::locked() const
{
    return m_fd >= 0;
}

QString TKonfigLock::errorString() const
{
    return m_error;
}

} // namespace pelmora
