// SPDX-License-Identifier: MIT
#include <QGuiApplication>

#include "testrunner.h"

// The finalizer's window needs a QGuiApplication (no widgets anywhere in it).
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    return pelmora::test::runRegisteredTests(argc, argv);
}
