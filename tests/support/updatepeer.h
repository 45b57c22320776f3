// SPDX-License-Identifier: MIT
// A signed update published for the test HTTP server (tests/update/peers/httpfiles.py), and an
// engine pointed at it: shared by the tests that drive the update engine through its users.
#pragma once

#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QList>

#include "testfiles.h"
#include "update/manifest.h"
#include "update/qxupdate.h"
#include "update/updsign.h"

namespace pelmora::test {

struct PlikAktualizacji
{
    QString id;
    QString path;
    QByteArray content;
    QString wersja = QStringLiteral("2.0");
    bool pack = false; // listed as packed; the content is served as it is
};

// Publishes FILES under the program id "Pel" in SRV: each file, the manifest and its signature
// made with the private key in KEY. Everything SRV held before is removed.
inline bool wydajAktualizacje(const QString &srv, const QList<PlikAktualizacji> &files, const QString &key)
{
    QDir(srv).removeRecursively();
    if (!QDir().mkpath(srv + QStringLiteral("Pel")))
        return false;
    TDaneUpdate m;
    m.Info.ProgramID = QStringLiteral("Pel");
    for (const PlikAktualizacji &f : files) {
        auto e = std::make_unique<TPlikUpdate>();
        e->PlikID = f.id;
        e->Wersja = f.wersja;
        e->Adres = f.path;
        e->Pack = f.pack;
        e->PlikPath = f.path;
        e->DwnlSize = qint32(f.content.size());
        e->Sha256 = Sha256Hex(f.content);
        m.Pliki().Add(std::move(e));
        const QString served = srv + QStringLiteral("Pel/") + f.path + (f.pack ? QStringLiteral(".pack") : QString());
        if (!QDir().mkpath(QFileInfo(served).path()) || !writeWholeFile(served, f.content))
            return false;
    }
    m.ZapiszDoPliku(srv + QStringLiteral("Pel.upd"), false);
    return writeWholeFile(srv + QStringLiteral("Pel.upd.sig"),
                          Podpisz(readWholeFile(srv + QStringLiteral("Pel.upd")), key));
}

// An engine for the program PROG/pelmora at version WERSJA that trusts KEY's public half and asks
// the HTTP server on HTTPPORT first, then FTP on FTPPORT (1: refused at once).
inline void ustawSilnikTestowy(TQXUpdate &u, const QString &prog, const QString &finalizer, const QString &key,
                               int httpPort, int ftpPort = 1, const QString &wersja = QStringLiteral("1.0"))
{
    u.UstawSciezkeProgramu(prog + QStringLiteral("pelmora"));
    u.UstawParametryProgramu({});
    u.UstawPlikFinalizatora(finalizer);
    u.UstawKluczPubliczny(KluczPublicznyZPrywatnego(key));
    u.ProgramID = QStringLiteral("Pel");
    u.SetURI(QStringLiteral("http://127.0.0.1:%1").arg(httpPort));
    u.HostFtp = QStringLiteral("127.0.0.1");
    u.PortFtp = ftpPort;
    u.TimeOut = 3000;
    u.Pliki().Add({QStringLiteral("pelmora"), wersja, prog + QStringLiteral("pelmora")});
}

} // namespace pelmora::test
