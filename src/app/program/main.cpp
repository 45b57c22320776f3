// SPDX-License-Identifier: MIT
// The desktop program: one copy per program folder, the main window over the one check service.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QTimer>

#include "app/program/headless.h"
#include "app/program/jedenexe.h"
#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "gui/czcionki.h"
#include "gui/dialogs.h"
#include "gui/mainform.h"
#include "gui/qxstorageokna.h"
#include "platform/programpath.h"
#include "util/errors.h"
#include "util/verinfoprogram.h"

using namespace pelmora;

namespace {

// Errors of the start go to the error box and to stderr. On a platform without a screen
// (offscreen, minimal) nobody could answer a modal box, so only stderr gets them there.
void pokazBladStartu(const QString &tekst)
{
    std::fprintf(stderr, "pelmora: %s\n", tekst.toLocal8Bit().constData());
    const QString platforma = QGuiApplication::platformName();
    if (platforma == QLatin1String("offscreen") || platforma == QLatin1String("minimal"))
        return;
    KomunikatBledu(tekst);
}

// Fontconfig reads its configuration (some fifty XML files) and font caches the first time the
// window asks for a font, which comes after the application object is set up. Started here on a
// second thread it overlaps the display connection and plug-in loading instead. Qt and the thread
// may both get there; fontconfig keeps one result. Looked up in the already loaded library, so
// nothing happens where Qt does not use fontconfig.
std::jthread rozgrzejFontconfig()
{
    using FcInitFn = int (*)();
    const auto fcInit = reinterpret_cast<FcInitFn>(dlsym(RTLD_DEFAULT, "FcInit"));
    if (!fcInit)
        return {};
    return std::jthread([fcInit] { (void)fcInit(); });
}

// The accessibility bridge connects to the session bus when the first widget reports a change,
// and the main thread waits while the connection is made (where no session bus is running, while
// an autolaunch is tried and fails: 3-5 ms). Made on a second thread as soon as the application
// object exists, it overlaps the window's construction; the bridge then finds it made. Platforms
// without the bridge (offscreen, minimal) are left alone.
std::jthread polaczSzynaSesji()
{
    const QString platforma = QGuiApplication::platformName();
    if (platforma == QLatin1String("offscreen") || platforma == QLatin1String("minimal"))
        return {};
    return std::jthread([] { (void)QDBusConnection::sessionBus(); });
}

// The window's two font families are each looked up once (a family that is not installed runs
// fontconfig's whole substitution configuration: 1-1.5 ms each). The window wants the first at
// once; the second is looked up here meanwhile, while the window builds its first widgets, and
// is ready when the PESEL field asks for it. The font database may be asked from any thread.
std::jthread rozgrzejRodzinyCzcionek()
{
    return std::jthread([] {
        (void)RodzinaCzcionki(kTahoma);
        (void)RodzinaCzcionki(kCourierNew);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    // Answered before any application object: no display, folder or lock is needed for it.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("pelmora %s\n", WersjaProgramu().toUtf8().constData());
            return 0;
        }
    }

    // A server without a display: no QApplication, no window, no tray.
    if (CzyBezOkna(argc, argv))
        return UruchomBezOkna(argc, argv);

    std::jthread fontconfig = rozgrzejFontconfig();
    QApplication app(argc, argv);
    std::jthread szynaSesji = polaczSzynaSesji();
    std::jthread rodzinyCzcionek = rozgrzejRodzinyCzcionek();

    // The lock is named like the configuration file: after the program path, in the program's
    // folder (PELMORA_HOME moves both), so a read-only executable folder still works.
    const QString plikProgramu = FolderProgramu() + QFileInfo(SciezkaProgramu()).fileName();
    // Outlives everything below: held to the end of the process.
    const auto blokada = std::make_unique<TJedenExe>(plikProgramu + QStringLiteral(".lock"));
    if (blokada->stan() == TJedenExe::jeZajety) {
        pokazBladStartu(QStringLiteral("Program jest już uruchomiony!"));
        return 1;
    }
    if (blokada->stan() == TJedenExe::jeBlad) {
        pokazBladStartu(QStringLiteral("Nie można utworzyć pliku blokady \"%1\": %2")
                            .arg(blokada->plik(), blokada->errorString()));
        return 1;
    }

    const QString tytul = QStringLiteral("Pelmora v") + WersjaProgramu();
    QApplication::setApplicationDisplayName(tytul);
    // Windows remember their place and scale in the settings file next to the program.
    UruchomUslugiOkien();

    // A configuration that cannot be read leaves the defaults; the file is only written when the
    // user saves the configuration dialog.
    TKonfig konfig;
    try {
        (void)konfig.CzytajZPliku();
    } catch (const Error &e) {
        pokazBladStartu(e.message());
    }

    // The service keeps the configuration from here on. Destroyed in reverse order: the window
    // (waiting for its running check) before the service (waiting for queued checks and the
    // upload), so the client and configuration outlive every check.
    TSerwisSprawdzania serwis(konfig);
    if (fontconfig.joinable())
        fontconfig.join(); // the window's fonts come next
    TMainForm okno(serwis);
    okno.show();
    QTimer::singleShot(0, &serwis, [&serwis] { serwis.startUploadTimer(); });
    return QApplication::exec();
}
