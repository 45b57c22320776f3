// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>

#include <QString>

namespace pelmora {

// The program's own exception: a Polish message meant for the user.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message);
    [[nodiscard]] QString message() const { return m_message; }

private:
    QString m_message;
};

} // namespace pelmora
