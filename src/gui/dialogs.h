// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <QDialog>
#include <QMessageBox>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace pelmora {

// The standard small dialogs of the program: error box, Yes/No question, password prompt.

// Returns the pressed button (QMessageBox::StandardButton).
int KomunikatBledu(const QString &Tekst, QWidget *Wlasciciel = nullptr, const QString &Tytul = {});
// Information box with OK ("Informacja").
int KomunikatInformacji(const QString &Tekst, QWidget *Wlasciciel = nullptr, const QString &Tytul = {});
int PytanieTakNie(const QString &Tekst, QWidget *Wlasciciel = nullptr, const QString &Tytul = {});
// True exactly when the user answered "Tak".
bool PytanieCzyTak(const QString &Tekst, QWidget *Wlasciciel = nullptr, const QString &Tytul = {});
// Modal password prompt; on OK stores the typed text in Haslo and returns true, otherwise
// leaves Haslo as it was.
bool PodajHaslo(QString &Haslo, const QString &Tytul, const QString &Zacheta);

// What a message box would show; handed to the test hook instead of showing the box.
struct MessageBoxRequest
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// Tests answer boxes without showing them, so no test waits on a modal window. An empty
// function restores the real boxes.
using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageBoxRequest &)>;
void setMessageBoxHook(MessageBoxHook hook);
// Same for the password prompt: return true and fill the text to confirm, false to cancel.
using PasswordPromptHook =
    std::function<bool(QString &haslo, const QString &caption, const QString &prompt)>;
void setPasswordPromptHook(PasswordPromptHook hook);

class TPF_PasswordDlg final : public QDialog
{
    Q_OBJECT

public:
    explicit TPF_PasswordDlg(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLineEdit *Password = nullptr;
    QPushButton *OKBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace pelmora
