// SPDX-License-Identifier: MIT
// The program on a server: no window, no tray, no display. Same configuration, lock and web start
// rule as the desktop; -HEADLESS itself counts as the "-WEB" switch.
#include "app/program/headless.h"

#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include "app/program/jedenexe.h"
#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "platform/programpath.h"
#include "util/cmdparams.h"
#include "util/errors.h"
#include "web/serwerwww.h"

namespace pelmora {

namespace {

int g_sygnalFd = -1; // write end of the pipe the signal handler wakes the event loop through

void naSygnal(int)
{
    const char b = 1;
    if (g_sygnalFd >= 0)
        (void)!::write(g_sygnalFd, &b, 1);
}

void blad(const QString &tekst)
{
    std::fprintf(stderr, "pelmora: %s\n", tekst.toLocal8Bit().constData());
    std::fflush(stderr);
}

void komunikat(const QString &tekst)
{
    std::fprintf(stdout, "%s\n", tekst.toLocal8Bit().constData());
    std::fflush(stdout);
}

QStringList argumenty(int argc, char *argv[])
{
    QStringList wynik;
    for (int i = 0; i < argc; ++i)
        wynik << QString::fromLocal8Bit(argv[i]);
    return wynik;
}

} // namespace

bool CzyBezOkna(int argc, char *argv[])
{
    const Tpf_Param param(false, QLatin1Char('-'), QLatin1Char(':'), argumenty(argc, argv));
    return param.Attrs.Jest(QStringLiteral("HEADLESS"));
}

int UruchomBezOkna(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    const QString plikProgramu = FolderProgramu() + QFileInfo(SciezkaProgramu()).fileName();
    const auto blokada = std::make_unique<TJedenExe>(plikProgramu + QStringLiteral(".lock"));
    if (blokada->stan() == TJedenExe::jeZajety) {
        blad(QStringLiteral("Program jest już uruchomiony!"));
        return 1;
    }
    if (blokada->stan() == TJedenExe::jeBlad) {
        blad(QStringLiteral("Nie można utworzyć pliku blokady \"%1\": %2").arg(blokada->plik(), blokada->errorString()));
        return 1;
    }

    // SIGINT/SIGTERM only write a byte; the event loop ends and the shutdown below runs normally.
    int para[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, para) != 0) {
        blad(QStringLiteral("Nie można przygotować obsługi sygnałów."));
        return 1;
    }
    g_sygnalFd = para[1];
    struct sigaction sa {};
    sa.sa_handler = naSygnal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    QSocketNotifier sygnaly(para[0], QSocketNotifier::Read);
    QObject::connect(&sygnaly, &QSocketNotifier::activated, &app, [&sygnaly, fd = para[0]] {
        sygnaly.setEnabled(false);
        char b = 0;
        (void)!::read(fd, &b, 1);
        QCoreApplication::quit();
    });

    TKonfig konfig;
    try {
        (void)konfig.CzytajZPliku();
    } catch (const Error &e) {
        blad(e.message());
    }

    TSerwisSprawdzania serwis(konfig);
    serwis.UruchomWysylanie();
    serwis.startUploadTimer();

    std::unique_ptr<TSerwerWWW> web;
    QTimer timerSrv;
    if (konfig.srv_Aktywny) {
        const int port = konfig.srv_Port;
        TWebOpcje opcje = TWebOpcje::zSrodowiska();
        opcje.port = port;
        web = UtworzSerwerWWW(serwis, opcje, [](const QString &t) { blad(t); });
        if (!web) {
            // Without its module there is no web page to serve: said above, the run ends.
            serwis.finishUploads();
            g_sygnalFd = -1;
            ::close(para[0]);
            ::close(para[1]);
            return 1;
        }
        // Like the desktop's server timer: a port that could not be bound is tried again every
        // second; the address is printed once the server listens.
        auto ogloszony = std::make_shared<int>(0);
        auto sprawdzPort = [&web, port, ogloszony] {
            if (web->port() == 0 || (port != 0 && web->port() != port))
                (void)web->UstawPort(port);
            const int biezacy = web->port();
            if (biezacy != 0 && biezacy != *ogloszony) {
                *ogloszony = biezacy;
                komunikat(QStringLiteral("Serwer WWW: %1://localhost:%2/ (na wszystkich interfejsach)")
                              .arg(web->https() ? QStringLiteral("https") : QStringLiteral("http"))
                              .arg(biezacy));
            }
        };
        sprawdzPort();
        QObject::connect(&timerSrv, &QTimer::timeout, &app, sprawdzPort);
        timerSrv.start(1000);
    } else {
        blad(QStringLiteral("Serwer WWW jest wyłączony w konfiguracji (srv_Aktywny); działa tylko wysyłanie potwierdzeń."));
    }

    const int rc = QCoreApplication::exec();

    // Orderly end: no new requests, the running one (and its check) finished, then every
    // confirmation stored meanwhile uploaded.
    timerSrv.stop();
    if (web)
        web->Zatrzymaj();
    web.reset();
    serwis.finishUploads();
    g_sygnalFd = -1;
    ::close(para[0]);
    ::close(para[1]);
    komunikat(QStringLiteral("Zakończono."));
    return rc;
}

} // namespace pelmora
