// SPDX-License-Identifier: MIT
#pragma once

#include "util/errors.h"

namespace pelmora {

// A transfer that did not complete: no connection, TLS failure, time-out, reply over the size cap.
// The message is curl's own description of the failure.
class NetError final : public Error
{
public:
    using Error::Error;
};

} // namespace pelmora
