// SPDX-License-Identifier: MIT
#include "gui/dialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pelmora {

namespace {

// Created on first use and kept for the program's life; setMessageBoxHook replaces its content and
// showBox reads it on every call, so a hook set or cleared between two boxes applies from the next
// box on.
MessageBoxHook &messageBoxHook()
{
    static MessageBoxHook hook;
    return hook;
}

// The same single instance for the password prompt, read by PodajHaslo on each call.
PasswordPromptHook &passwordPromptHook()
{
    static PasswordPromptHook hook;
    return hook;
}

// Picks a parent for a box: the given owner, else the active window, else the first visible
// top-level window; returns nullptr when there is none, and the box then has no parent.
QWidget *ownerOrMainWindow(QWidget *owner)
{
    if (owner)
        return owner;
    const QWidget *active = QApplication::activeWindow();
    if (active)
        return const_cast<QWidget *>(active);
    // The first visible top-level window stands for the application's main window.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        // Popup menus are top-level widgets too, so they are skipped to keep a box from being
        // parented to an open menu.
        if (w->isVisible() && w->isWindow() && !w->inherits("QMenu"))
            return w;
    }
    return nullptr;
}

int showBox(QMessageBox::Icon icon, const QString &text, QWidget *owner, const QString &caption,
            QMessageBox::StandardButtons buttons)
{
    // Built before the hook test so that the hook sees the final caption, which the callers have
    // already defaulted; for example, an empty title passed to KomunikatBledu arrives here as
    // "Błąd".
    MessageBoxRequest request{icon, caption, text, buttons};
    if (messageBoxHook())
        return messageBoxHook()(request);

    QMessageBox box(icon, caption, text, buttons, ownerOrMainWindow(owner));
    // Only the buttons in the set exist, so each renaming is guarded; a box with Ok alone skips
    // Tak, Nie and Anuluj.
    if (auto *b = box.button(QMessageBox::Yes))
        b->setText(QStringLiteral("Tak"));
    if (auto *b = box.button(QMessageBox::No))
        b->setText(QStringLiteral("Nie"));
    if (auto *b = box.button(QMessageBox::Ok))
        b->setText(QStringLiteral("OK"));
    if (auto *b = box.button(QMessageBox::Cancel))
        b->setText(QStringLiteral("Anuluj"));
    // Closing a question box by its title-bar button counts as "Nie".
    if (buttons.testFlag(QMessageBox::No))
        box.setEscapeButton(QMessageBox::No);
    // exec returns the StandardButton value of the pressed button, the same value a hook returns,
    // so callers get the same kind of answer from both paths.
    const int result = box.exec();
    return result;
}

} // namespace

void setMessageBoxHook(MessageBoxHook hook)
{
    messageBoxHook() = std::move(hook);
}

void setPasswordPromptHook(PasswordPromptHook hook)
{
    passwordPromptHook() = std::move(hook);
}

int KomunikatBledu(const QString &Tekst, QWidget *Wlasciciel, const QString &Tytul)
{
    return showBox(QMessageBox::Critical, Tekst, Wlasciciel,
                   Tytul.isEmpty() ? QStringLiteral("Błąd") : Tytul, QMessageBox::Ok);
}

int KomunikatInformacji(const QString &Tekst, QWidget *Wlasciciel, const QString &Tytul)
{
    return showBox(QMessageBox::Information, Tekst, Wlasciciel, Tytul.isEmpty() ? QStringLiteral("Informacja") : Tytul,
                   QMessageBox::Ok);
}

int PytanieTakNie(const QString &Tekst, QWidget *Wlasciciel, const QString &Tytul)
{
    return showBox(QMessageBox::Question, Tekst, Wlasciciel,
                   Tytul.isEmpty() ? QStringLiteral("Potwierdzenie") : Tytul,
                   QMessageBox::Yes | QMessageBox::No);
}

bool PytanieCzyTak(const QString &Tekst, QWidget *Wlasciciel, const QString &Tytul)
{
    return PytanieTakNie(Tekst, Wlasciciel, Tytul) == QMessageBox::Yes;
}

bool PodajHaslo(QString &Haslo, const QString &Tytul, const QString &Zacheta)
{
    if (passwordPromptHook())
        return passwordPromptHook()(Haslo, Tytul, Zacheta);

    // The dialog lives on this stack frame and is parented to the active window or the first
    // visible one.
    TPF_PasswordDlg dlg(ownerOrMainWindow(nullptr));
    dlg.setWindowTitle(Tytul);
    dlg.Label1->setText(Zacheta);
    // The field starts with the caller's text; Haslo is written only after OK, so Cancel or
    // closing the window leaves it unchanged.
    dlg.Password->setText(Haslo);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    Haslo = dlg.Password->text();
    return true;
}

TPF_PasswordDlg::TPF_PasswordDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Hasło"));
    // A fixed-size window with a title bar and a close button only; closing it that way rejects
    // it, so PodajHaslo returns false.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    // PodajHaslo owns the dialog as a local object, so deleting itself on close would destroy it a
    // second time.
    setAttribute(Qt::WA_DeleteOnClose, false);

    Label1 = new QLabel(QStringLiteral("Podaj hasło:"), this);
    Password = new QLineEdit(this);
    Password->setEchoMode(QLineEdit::Password);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Password);
    layout->addLayout(buttons);
    setMinimumWidth(233);
    adjustSize();
    // The size is the laid-out size but at least 233×93, and it is then fixed; for example, a hint
    // of 240×80 gives 240×93.
    setFixedSize(sizeHint().expandedTo(QSize(233, 93)));

    // The window sees keys before its controls: Enter confirms and Esc cancels from anywhere.
    for (QWidget *w : {static_cast<QWidget *>(Password), static_cast<QWidget *>(OKBtn),
                       static_cast<QWidget *>(CancelBtn)})
        w->installEventFilter(this);
    Password->setFocus();
}

bool TPF_PasswordDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Return and keypad Enter both accept, whichever of the three controls has focus, Cancel
        // included; returning true keeps the key from the focused control.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            accept();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace pelmora
