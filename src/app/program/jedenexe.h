// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace pelmora {

// The single-instance lock of one program folder: an exclusive, non-blocking flock on
// "<program path>.lock", held for the object's life. A lock file left behind by a copy that
// crashed is not held by anyone and does not block the next start.
class TJedenExe final
{
public:
    enum TStan { jeWolny, jeZajety, jeBlad };

    explicit TJedenExe(const QString &plikBlokady);
    ~TJedenExe();
    TJedenExe(const TJedenExe &) = delete;
    TJedenExe &operator=(const TJedenExe &) = delete;

    // jeWolny: the lock is ours; jeZajety: another copy holds it; jeBlad: the file could not be
    // created or opened (see errorString()).
    [[nodiscard]] TStan stan() const { return m_stan; }
    [[nodiscard]] QString errorString() const { return m_blad; }
    [[nodiscard]] QString plik() const { return m_plik; }

private:
    QString m_plik;
    int m_fd = -1;
    TStan m_stan = jeBlad;
    QString m_blad;
};

} // namespace pelmora
