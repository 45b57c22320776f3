// SPDX-License-Identifier: MIT
// The web front end on ewus-sim for the browser tests and the load benchmark.
// Prints "PORT <n>" and "HOME <folder>"; each line "checks" on stdin answers "CHECKS <n> <stored>";
// ends when stdin closes.
#include <cstdio>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QStringList>

#include "webfixture.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList simOptions;
    QString haslo = pelmora::test::WebFixture::kHaslo;
    QString kontoHaslo = QStringLiteral("haslo");
    int wersjaCWU = 2;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--haslo") && i + 1 < args.size())
            haslo = args[++i];
        else if (args[i] == QLatin1String("--konto-haslo") && i + 1 < args.size())
            kontoHaslo = args[++i];
        else if (args[i] == QLatin1String("--cwu-wersja") && i + 1 < args.size())
            wersjaCWU = args[++i].toInt();
        else
            simOptions << args[i]; // the rest goes to ewus-sim (--latency-ms=20 ...)
    }
    pelmora::test::WebFixture f;
    f.konfigPass = kontoHaslo;
    f.konfigWersjaCWU = wersjaCWU;
    if (!f.start(simOptions, {}, haslo)) {
        std::fprintf(stderr, "webhost: %s\n", qPrintable(f.error()));
        return 1;
    }
    std::printf("PORT %d\nHOME %s\n", f.port(), qPrintable(f.home()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "checks") {
            std::printf("CHECKS %d %d\n", static_cast<int>(f.checksSent().size()), f.confirmationsStored());
            std::fflush(stdout);
        }
    }
    return 0;
}
