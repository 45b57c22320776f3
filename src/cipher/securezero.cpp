// SPDX-License-Identifier: MIT
#include "cipher/securezero.h"

namespace pelmora {

void SecureZero(void *data, std::size_t size)
{
    // Each store through a volatile pointer must be performed, so the compiler cannot remove the
    // loop.
    auto *bytes = static_cast<volatile unsigned char *>(data);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = 0;
}

} // namespace pelmora
