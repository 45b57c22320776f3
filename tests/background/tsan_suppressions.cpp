// SPDX-License-Identifier: MIT
// Under ThreadSanitizer: Qt Test's watchdog thread synchronises inside the uninstrumented Qt
// libraries, which the sanitizer cannot see. Only reports inside Qt Test itself and Qt's wait
// condition are silenced; our code uses neither.
#if defined(__SANITIZE_THREAD__)
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt6Test.so\n"
           "race:QWaitCondition\n";
}
#endif
