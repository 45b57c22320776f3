// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include <QObject>

namespace pelmora::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

// Adds a Qt Test class to the executable's list; returns a dummy for static init.
int registerTest(const char *name, TestFactory factory);

// Runs every registered class (or those named by --class=A,B) with the remaining
// Qt Test arguments; returns the number of failed classes.
int runRegisteredTests(int argc, char **argv);

} // namespace pelmora::test

#define PELMORA_TEST(Class)                                                                                            \
    namespace {                                                                                                        \
    [[maybe_unused]] const int pelmoraTestRegistration_##Class =                                                       \
        pelmora::test::registerTest(#Class, [] { return std::make_unique<Class>(); });                                \
    }
