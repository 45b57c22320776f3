// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "gui/mainform.h"
#include "simprocess.h"

namespace pelmora::test {

// Runs the action on the first modal window of class T that shows; gives up when destroyed, so
// a test where the window never appears does not keep polling.
template <typename T> class NaModalnym final
{
public:
    explicit NaModalnym(std::function<void(T *)> action)
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this, action] {
            auto *okno = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!okno)
                return;
            FTimer.stop();
            ++Pokazany;
            action(okno);
        });
        FTimer.start(5);
    }
    int Pokazany = 0;

private:
    QTimer FTimer;
};

// The demo provider's configuration for ewus-sim's account TEST1 (branch 1, provider 123456789).
inline TKonfig KonfiguracjaDemo(const QString &haslo = QStringLiteral("haslo"))
{
    TKonfig k;
    k.SW_Nazwa = QStringLiteral("Przychodnia Demo");
    k.Login = QStringLiteral("TEST1");
    k.Pass = haslo;
    k.SW_ID = QStringLiteral("123456789");
    k.setOddzial(1);
    return k;
}

// ewus-sim started with the options, the check service on it (confirmations in folder) and the
// main window over the service.
class OknoNaSymulatorze final
{
public:
    std::unique_ptr<sim::SimProcess> sim;
    std::unique_ptr<TSerwisSprawdzania> serwis;
    std::unique_ptr<TMainForm> okno;

    TSerwisSprawdzania &uruchomSerwis(const QStringList &opcjeSim, const TKonfig &konfig, const QString &folder)
    {
        sim = std::make_unique<sim::SimProcess>();
        if (!sim->start(opcjeSim))
            qWarning("%s", qPrintable(sim->error()));
        auto klient = std::make_unique<Tqx_eWUS>(MakeHttpsPoster(sim->caFile()), sim->baseUrl());
        serwis = std::make_unique<TSerwisSprawdzania>(konfig, std::move(klient), folder);
        return *serwis;
    }

    // The window over the running service, shown.
    TMainForm *pokazOkno()
    {
        okno = std::make_unique<TMainForm>(*serwis);
        okno->show();
        if (!QTest::qWaitForWindowExposed(okno.get()))
            qWarning("window not exposed");
        return okno.get();
    }

    // The window first, then the service it borrows, then the double.
    void zamknij()
    {
        okno.reset();
        serwis.reset();
        sim.reset();
    }

    // Enter in the PESEL field, then waits for the result.
    static bool sprawdz(TMainForm *w, const QString &pesel)
    {
        w->ePesel->setText(pesel);
        QSignalSpy koniec(w, &TMainForm::sprawdzenieZakonczone);
        QTest::keyClick(w->ePesel, Qt::Key_Return);
        return koniec.wait(20000);
    }
};

} // namespace pelmora::test
