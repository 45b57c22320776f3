// SPDX-License-Identifier: MIT
#include "testrunner.h"

#include <string>
#include <utility>
#include <vector>

#include <QStringList>
#include <QTest>

namespace pelmora::test {
namespace {

struct Entry {
    QString name;
    TestFactory factory;
};

// A function-local static is built on first use, so registrations made from static initialisers in
// other files work whatever their order.
std::vector<Entry> &registry()
{
    static std::vector<Entry> entries;
    return entries;
}

} // namespace

// Returns an int so that a call can initialise a static variable at namespace scope.
int registerTest(const char *name, TestFactory factory)
{
    registry().push_back({QString::fromLatin1(name), std::move(factory)});
    return 0;
}

int runRegisteredTests(int argc, char **argv)
{
    QStringList only;
    std::vector<char *> args;
    // Each "--class=a,b" argument is removed before QTest sees the rest, and a later one replaces
    // an earlier list.
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--class=", 0) == 0)
            only = QString::fromStdString(arg.substr(8)).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else
            args.push_back(argv[i]);
    }
    int failed = 0;
    for (const Entry &entry : registry()) {
        // An empty filter runs every class, and names are compared exactly.
        if (!only.isEmpty() && !only.contains(entry.name))
            continue;
        // Each class gets a fresh object, which is deleted after its run.
        std::unique_ptr<QObject> test = entry.factory();
        if (QTest::qExec(test.get(), static_cast<int>(args.size()), args.data()) != 0)
            ++failed;
    }
    // Counts failed classes, not failed test functions.
    return failed;
}

} // namespace pelmora::test
