// SPDX-License-Identifier: MIT
#include "util/errors.h"

namespace pelmora {

Error::Error(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

} // namespace pelmora
