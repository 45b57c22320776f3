// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "config/konfig.h"
#include "web/dmweb.h"

namespace pelmora {
class TSerwisSprawdzania;
}
namespace pelmora::sim {
class SimProcess;
}

namespace pelmora::test {

// ewus-sim, a check service on it with confirmations in a temporary program folder, and a web
// front end on a free port of 127.0.0.1. Errors the web module reports are collected.
class WebFixture final
{
public:
    static const QString kHaslo;
    static const QString kNazwaSW;

    WebFixture();
    ~WebFixture();
    WebFixture(const WebFixture &) = delete;
    WebFixture &operator=(const WebFixture &) = delete;

    // False (see error()) when a part did not come up.
    [[nodiscard]] bool start(const QStringList &simOptions = {}, TWebOpcje opcje = {}, const QString &haslo = kHaslo);

    QString konfigPass = QStringLiteral("haslo"); // the service account's password is "haslo"
    int konfigWersjaCWU = 2;

    [[nodiscard]] TdmWEB &web() { return *m_web; }
    [[nodiscard]] TSerwisSprawdzania &serwis() { return *m_serwis; }
    [[nodiscard]] sim::SimProcess &sim() { return *m_sim; }
    [[nodiscard]] int port() const;
    [[nodiscard]] QString home() const { return m_home.path(); }
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QStringList reported() const { return m_reported; }
    // Checks the double has seen (PESEL numbers, in order).
    [[nodiscard]] QStringList checksSent() const;
    [[nodiscard]] int confirmationsStored() const;

private:
    QTemporaryDir m_home;
    std::unique_ptr<sim::SimProcess> m_sim;
    std::unique_ptr<TSerwisSprawdzania> m_serwis;
    std::unique_ptr<TdmWEB> m_web;
    QString m_error;
    QStringList m_reported;
};

} // namespace pelmora::test
