// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QString>
#include <QWidget>

#include "entitlement/checkresult.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QThread;
class QTimer;

namespace pelmora {

class TSerwisSprawdzania;
class TSerwerWWW;
class TQXDataStorageXml;
class TQXLabel;
class TQXOstrelAboutDialog;
class TQXUpdate;
class TQXUpdateDialog;
class TQXUpdateAutoCheck;

// The desktop window: a PESEL field with its information line, the check button and the box
// that shows the result. Checks go through the program's one check service, which the program
// owns together with the configuration; the window only borrows it. A check runs off the main
// thread, so the window keeps painting while the service answers.
class TMainForm final : public QWidget
{
    Q_OBJECT

public:
    explicit TMainForm(TSerwisSprawdzania &serwis, QWidget *parent = nullptr);
    // Waits for a running check.
    ~TMainForm() override;

    TQXLabel *lSW = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QLineEdit *ePesel = nullptr;
    QPushButton *bbeWUS = nullptr;
    QLabel *lPeselInfo = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *leWUSPomoc = nullptr;
    QLabel *leWUSInfo = nullptr;
    QMenu *pmMenu = nullptr;
    QAction *mnKonfiguracja = nullptr;
    QAction *mnSkala = nullptr;
    QAction *mnAktualizacjaSep = nullptr;
    QAction *mnAktualizacja = nullptr;
    QAction *mnOProgramie = nullptr;
    // Restores the window's place and scale at its first showing, stores them when it closes.
    TQXDataStorageXml *QXDataStorageXml1 = nullptr;
    TQXOstrelAboutDialog *QXOstrelAboutDialog1 = nullptr;
    // Applies the configured port to the web server once it runs (1000 ms, off at start).
    QTimer *TimerSrv = nullptr;
    // Minimises the program once, a quarter of a second after the web server started.
    QTimer *TimerStartMinimize = nullptr;
    // Present only while the web server runs and the desktop has a notification area.
    QSystemTrayIcon *TrayIcon1 = nullptr;
    QMenu *PopupMenu1 = nullptr;

    // The update dialog, bound to the window's engine (QXUpdate1); an update or rollback it
    // has prepared closes the window.
    std::unique_ptr<TQXUpdateDialog> QXUpdateDialog1;

    // Validation of a typed PESEL; touches no window state, safe on any thread.
    void Pesel_PodajInfo(const QString &Pesel, QString &Info, bool &PeselOK) const;
    // Shows the information for the text and enables the check button exactly for an
    // acceptable one.
    void OdswiezInfoPesel(const QString &T);
    // Applies the configuration to the window (the provider's name in the title label).
    void UstawZKonfiguracji();
    // Starts the check of P and shows its result when it ends; ignored while a check runs.
    void SprawdzIPokaz(const QString &P);

    // The web front end, started at the first showing when the configuration allows it.
    [[nodiscard]] TSerwerWWW *web() const { return m_web.get(); }
    // Hides the window to the tray (only while the web server runs and a tray exists).
    void UkryjProgram();
    // Brings the window back from the tray.
    void PokazOkno();

    // True while a check runs.
    [[nodiscard]] bool zajety() const { return m_watek != nullptr; }

    // The self-update engine of the window, inert here: no program id and no registered file,
    // so every check ends at once with nothing found. The components below are bound to it
    // and go before it.
    std::unique_ptr<TQXUpdate> QXUpdate1;
    // Checks every 30 minutes in the background; never downloads on its own.
    TQXUpdateAutoCheck *QXUpdateAutoCheck1 = nullptr;
    [[nodiscard]] TQXUpdate &qxUpdate() { return *QXUpdate1; }

    // The eWUŚ password: "Zmień hasło eWUŚ…" behind the configuration password, the offer after
    // a login refused for an expired password, a warning once a day in its last 7 days.
    QAction *mnZmianaHasla = nullptr;
    // Informations shown under the result at most, and characters of one; the rest is counted.
    static constexpr int kInformacjiWOknie = 3;
    static constexpr int kDlugoscInformacjiWOknie = 300;
    // Runs the password change for the configured operator (gate, dialog); true when changed.
    bool ZmienHaslo();

signals:
    // A check has ended and its result is shown (or its error box was closed).
    void sprawdzenieZakonczone();
    // One of the first-showing steps has run: "PeselInfo", "Wysylanie", "UstawZKonfiguracji".
    void krokPierwszegoPokazania(const QString &krok);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ePeselChange();
    bool ePeselKeyDown(int key);
    void bbeWUSClick();
    void BitBtn1Click();
    void KonfiguracjaClick();
    void pmMenuPopup();
    // The steps of the window's first showing, once, after its place and scale are restored.
    void AfterCzytajWsz();
    void ustawZajety(bool zajety);
    void pokazWynik(const QString &P, const TeWUS_SprawdzPeselData &dane);
    void uruchomWeb();
    void TimerSrvTimer();
    void TimerStartMinimizeTimer();

    TSerwisSprawdzania &m_serwis;
    QThread *m_watek = nullptr;
    std::unique_ptr<TSerwerWWW> m_web;
    bool m_pierwszePokazanie = true;
    bool m_pokazany = false;
    bool m_zamknijPoSprawdzeniu = false;

    // The eWUŚ password and the result box's height.
    void ZaproponujZmianeHasla(const QString &pytanie);
    void OstrzezOWygasaniuHasla();
    void DopasujWysokoscWyniku();
};

} // namespace pelmora
