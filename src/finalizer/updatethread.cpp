// SPDX-License-Identifier: MIT
#include "finalizer/updatethread.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "finalizer/oknofinalizera.h"
#include "finalizer/skrypt.h"
#include "platform/shellopen.h"
#include "update/finalexedata.h"

namespace pelmora {

namespace {

using Job = TQXUpdateFinalEXE_Data;

// The program the job starts again; its folder is the one the job may change.
QString folderProgramu(const Job &data)
{
    // The last ShellExecute item with a file name decides the folder. Without one the folder is
    // empty, and wykonajWFolderach never matches an empty folder.
    QString folder;
    for (int i = 0; i < data.Count(); ++i) {
        if (const auto *item = dynamic_cast<const Job::TItem_ShellExecute *>(data.Item(i));
            item && !item->FileName.isEmpty())
            folder = QFileInfo(item->FileName).absolutePath();
    }
    return folder;
}

// Runs the items that stay inside the program folder or the finalizer's own folder
// (where the downloads and the job wait); the others are skipped and described.
QStringList wykonajWFolderach(const Job &data, const QStringList &folders)
{
    QStringList pominiete;
    for (int i = 0; i < data.Count(); ++i) {
        Job::TItem *item = data.Item(i);
        // An item runs only when each of its non-empty paths lies inside at least one folder. An
        // item with no non-empty paths runs.
        bool wolno = true;
        for (const QString &path : item->Sciezki()) {
            if (path.isEmpty())
                continue;
            bool wewnatrz = false;
            for (const QString &folder : folders)
                wewnatrz = wewnatrz || (!folder.isEmpty() && SciezkaWFolderze(folder, path));
            wolno = wolno && wewnatrz;
        }
        if (wolno)
            item->Execute();
        else
            pominiete.append(item->ID() + QStringLiteral(": ") + item->Sciezki().join(QStringLiteral(" -> ")));
    }
    return pominiete;
}

QString zRaportem(const QString &tekst, const QStringList &pominiete)
{
    if (pominiete.isEmpty())
        return tekst;
    return tekst + QStringLiteral("\nPominięto (poza folderem programu):\n") + pominiete.join(u'\n');
}

} // namespace

TUpdateThread::TUpdateThread(TOknoFinalizera &okno, TUstawieniaPracy ustawienia, std::function<void()> koniec)
    : FOkno(okno), FUstawienia(std::move(ustawienia)), FKoniec(std::move(koniec)), FThread([this] { Execute(); })
{
}

TUpdateThread::~TUpdateThread()
{
    if (FThread.joinable())
        FThread.join();
}

void TUpdateThread::Execute()
{
    // Any exception, from reading the job to writing the script, ends the work early. FKoniec
    // below still runs so the main loop quits.
    try {
        Wykonaj();
    } catch (...) {
        // Nobody to tell: the program just ends, its executable left behind.
    }
    FKoniec();
}

void TUpdateThread::Wykonaj()
{
    // The shell-open handler is installed before the job is read and its items run.
    UstawShellOpen([](const QString &oper, const QString &fileName, const QString &params, int) {
        OtworzWPowloce(oper, fileName, params);
    });

    Job data;
    data.CzytajZPliku(FUstawienia.PlikZadania);
    // Both the text and the animation direction come from the job's Aktualizacja flag and are set
    // before the wait.
    FOkno.UstawTekst(data.Aktualizacja ? TekstAktualizacji : TekstCofania);
    FOkno.UstawKierunek(data.Aktualizacja);

    std::this_thread::sleep_for(FUstawienia.Czekaj);

    // The absolute path makes the finalizer's folder and the script name independent of the
    // working directory.
    const QString S = QFileInfo(FUstawienia.SciezkaFinalizatora).absoluteFilePath();
    const QStringList pominiete = wykonajWFolderach(data, {folderProgramu(data), QFileInfo(S).absolutePath()});
    if (!pominiete.isEmpty())
        FOkno.UstawTekst(zRaportem(data.Aktualizacja ? TekstAktualizacji : TekstCofania, pominiete));

    const QString C = NazwaSkryptu(S);
    // The script is written only after the items have run. If ZapiszSkrypt throws, no script
    // starts and the finalizer stays on disk.
    ZapiszSkrypt(C, TrescSkryptu(S, C));
    FOkno.UstawTekst(zRaportem(TekstCzekaj, pominiete));
    // The script is started detached so it outlives this process and keeps trying to delete the
    // executable until it is gone.
    QProcess::startDetached(QStringLiteral("/bin/sh"), {C});
    // This pause lets the detached shell start before FKoniec ends the program.
    std::this_thread::sleep_for(FUstawienia.CzekajPoSkrypcie);
}

} // namespace pelmora
