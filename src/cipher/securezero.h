// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>

namespace pelmora {

// Overwrites memory with zeros in a way the compiler may not drop as a dead store,
// so keys and tables do not linger in freed memory.
void SecureZero(void *data, std::size_t size);

} // namespace pelmora
