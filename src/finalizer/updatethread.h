// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <QString>

namespace pelmora {

class TOknoFinalizera;

struct TUstawieniaPracy
{
    QString PlikZadania;                    // the job file named on the command line
    QString SciezkaFinalizatora;            // the finalizer's own full path
    std::chrono::milliseconds Czekaj{2000}; // for the main program to end
    std::chrono::milliseconds CzekajPoSkrypcie{1000};
};

// The finalizer's worker: reads the job, waits for the main program to end, runs the
// job, writes and starts the script that removes the finalizer, and then calls koniec
// (whatever happened) so that the main thread ends the program.
class TUpdateThread final
{
public:
    TUpdateThread(TOknoFinalizera &okno, TUstawieniaPracy ustawienia, std::function<void()> koniec);
    ~TUpdateThread();
    TUpdateThread(const TUpdateThread &) = delete;
    TUpdateThread &operator=(const TUpdateThread &) = delete;

private:
    void Execute();
    void Wykonaj();

    TOknoFinalizera &FOkno;
    TUstawieniaPracy FUstawienia;
    std::function<void()> FKoniec;
    std::thread FThread;
};

// Texts of the window.
inline const QString TekstAktualizacji = QStringLiteral("Aktualizacja programu...");
inline const QString TekstCofania = QStringLiteral("Cofanie ostatniej aktualizacji...");
inline const QString TekstCzekaj = QStringLiteral("Proszę czekać...");

} // namespace pelmora
