// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace pelmora {

class TKonfig;
class TQXPageControl;
class TSerwisSprawdzania;

// The modal configuration window: Ustaw copies a record into the controls, Podaj copies
// the controls back. Enter anywhere confirms, Esc anywhere cancels.
class TKonfigEditForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TKonfigEditForm(QWidget *parent = nullptr);

    void Ustaw(const TKonfig &k);
    void Podaj(TKonfig &k) const;

    // Runs on OK once the fields are valid; the window closes only when it returns true
    // (it reports its own failure). Empty: OK closes at once.
    std::function<bool()> PrzedZatwierdzeniem;
    // Runs the eWUŚ password change ("Zmień hasło eWUŚ…"); the button is hidden while empty.
    std::function<void()> ZmianaHasla;

    QLabel *lHasloCfg = nullptr;
    QLineEdit *eHasloCfg = nullptr;
    QLabel *Label11 = nullptr;
    QLineEdit *eSW_Nazwa = nullptr;
    QLabel *Label14 = nullptr;

    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label5 = nullptr;
    QComboBox *cbOddzial = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *cbSW = nullptr;
    QLabel *lSW = nullptr;
    QLineEdit *eSW_ID = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *eLogin = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *ePass = nullptr;
    QLabel *lMFA_Sekret = nullptr;
    QLineEdit *eMFA_Sekret = nullptr;
    QLabel *lCWU_Wersja = nullptr;
    QComboBox *cbCWU_Wersja = nullptr;
    QPushButton *bbZmianaHasla = nullptr;

    QLabel *Label2 = nullptr;
    QComboBox *cbUploadDest = nullptr;
    TQXPageControl *pcUploadDestKonf = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *Label6 = nullptr;
    QLineEdit *eFTP_Host = nullptr;
    QLabel *Label7 = nullptr;
    QSpinBox *seFTP_Port = nullptr;
    QLabel *Label8 = nullptr;
    QLineEdit *eFTP_User = nullptr;
    QLabel *Label9 = nullptr;
    QLineEdit *eFTP_Pass = nullptr;
    QCheckBox *cbFTP_Passive = nullptr;
    QCheckBox *cbFTP_SSL = nullptr;
    QWidget *TabSheet3 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QLabel *Label10 = nullptr;
    QLineEdit *eHttpAdres = nullptr;
    QPlainTextEdit *Memo1 = nullptr;

    QCheckBox *cbWEB = nullptr;
    QGroupBox *gbWEB = nullptr;
    QLabel *Label12 = nullptr;
    QSpinBox *seWEB_Port = nullptr;
    QLabel *Label13 = nullptr;
    QLineEdit *eWEB_Haslo = nullptr;
    QCheckBox *cbWEB_Minim = nullptr;
    QCheckBox *cbWEB_WymParam = nullptr;

    QPushButton *bbOK = nullptr;
    QPushButton *bbAnuluj = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void cbWEBClick();
    void cbUploadDestChange();
    void bbOKClick();
    // Tells the user which field holds a value that cannot be stored; false then.
    [[nodiscard]] bool SprawdzPola();
    [[nodiscard]] bool obsluzKlawisz(const QKeyEvent *event);
};

// Writes the record over the configuration file atomically, under the file's lock; empty when
// saved, otherwise why not (the old file is then whole).
[[nodiscard]] QString ZapiszKonfiguracjePodBlokada(const TKonfig &konfig, const QString &plikKonfiguracji);
// Asks for the settings password when konfig has one; true when none is set or it was typed right
// (a wrong one is reported).
bool SprawdzHasloKonfiguracji(const TKonfig &konfig, QWidget *parent);

// The way into the configuration: asks for the settings password when one is set, shows
// the configuration dialog on the copy and, on OK, saves it to plikKonfiguracji (atomically,
// under the file's lock). True when the user confirmed and the file was saved; the caller
// then applies the copy. False, with the copy unchanged, when the password was wrong or
// cancelled or the dialog was cancelled; a failed save is reported in the error box, keeps
// the old file and leaves the dialog open to try again or cancel. With serwis the window offers the
// eWUŚ password change through it (the new password is saved at once, whatever the dialog's end).
bool EdytujKonfiguracje(TKonfig &kopia, const QString &plikKonfiguracji, QWidget *parent,
                        TSerwisSprawdzania *serwis = nullptr);

} // namespace pelmora
