// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace pelmora {

// Advisory lock on "<configuration file>.lock" (flock, exclusive), held for the object's life;
// serialises every read-modify-write of the configuration file between processes.
class TKonfigLock
{
public:
    explicit TKonfigLock(const QString &plikKonfiguracji); // blocks until held
    ~TKonfigLock();
    TKonfigLock(const TKonfigLock &) = delete;
    TKonfigLock &operator=(const TKonfigLock &) = delete;
    [[nodiscard]] bool locked() const; // false: lock file could not be created/opened
    [[nodiscard]] QString errorString() const;

private:
    int m_fd = -1;
    QString m_error;
};

} // namespace pelmora
