# pelmora_add_test(NAME LABEL <label> SOURCES ... [LIBS ...] [ENV VAR=VALUE ...])
# One Qt Test executable per source folder; every QObject test class in it is run
# by the shared runner in tests/support. Sanitizer builds (presets asan, tsan) read their
# options and the shared suppressions of tests/support from here, for every suite.
# die_after_fork=0: ThreadSanitizer stops the child of a fork made while other threads run as soon
# as a thread is started in it; every QProcess start of a peer (openssl, python, ewus-sim) from a
# suite with threads then ends in a test that waits for a peer that never came up.
set(PELMORA_SANITIZER_ENV
    "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan.supp die_after_fork=0 halt_on_error=1 second_deadlock_stack=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1 halt_on_error=1")
function(pelmora_add_test name)
    cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE pelmora_common pelmora_testsupport Qt6::Test ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${ARG_LABEL}"
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;${PELMORA_SANITIZER_ENV};${ARG_ENV}")
endfunction()
