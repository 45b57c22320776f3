// SPDX-License-Identifier: MIT
#include <QCoreApplication>

#include "testrunner.h"

// A QCoreApplication must exist for the tests. The exit code is the number of failed test classes.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return pelmora::test::runRegisteredTests(argc, argv);
}
