// SPDX-License-Identifier: MIT
// A web server module as another build would leave it: the program must refuse it, never call it.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char *pelmora_web_zgodnosc()
{
    return "0.0.0|1|2|3|4|5";
}

extern "C" __attribute__((visibility("default"))) void *pelmora_web_utworz(void *, const void *, const void *)
{
    std::abort(); // being called at all is the fault
}
