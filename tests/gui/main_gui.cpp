// SPDX-License-Identifier: MIT
#include <QApplication>

#include "testrunner.h"
#include "web/dmweb.h"

// Widgets need a QApplication; everything else is the shared runner. The window's web server is
// linked in here instead of loaded as the program's module.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    pelmora::UstawFabrykeSerwerWWW(&pelmora::UtworzTdmWEB);
    return pelmora::test::runRegisteredTests(argc, argv);
}
