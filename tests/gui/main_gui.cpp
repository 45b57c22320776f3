// SPDX-License-Identifier: MIT
#include <QApplication>

#include "testrunner.h"

// Widgets need a QApplication; everything else is the shared runner.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return pelmora::test::runRegisteredTests(argc, argv);
}
