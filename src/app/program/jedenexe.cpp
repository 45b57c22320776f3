// SPDX-License-Identifier: MIT
#include "app/program/jedenexe.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

namespace pelmora {

TJedenExe::TJedenExe(const QString &plikBlokady) : m_plik(plikBlokady)
{
    const QByteArray nazwa = QFile::encodeName(plikBlokady);
    // O_NOFOLLOW: a link planted at the lock's name must not make us open some other file.
    m_fd = ::open(nazwa.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0) {
        m_blad = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_stan = jeWolny;
        return;
    }
    const int err = errno;
    if (err == EWOULDBLOCK) {
        m_stan = jeZajety;
    } else {
        m_blad = QString::fromLocal8Bit(std::strerror(err));
    }
    ::close(m_fd);
    m_fd = -1;
}

TJedenExe::~TJedenExe()
{
    // The file stays on disk; closing releases the lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace pelmora
