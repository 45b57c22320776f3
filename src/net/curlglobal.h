// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// Initialises libcurl's global state exactly once per process, thread-safely; every easy handle
// calls it before it is created. The state lives until the process ends.
void ensureCurlGlobalInit();

} // namespace pelmora
