// SPDX-License-Identifier: MIT
#pragma once

#include <QCheckBox>
#include <QList>
#include <QStringList>
#include <QTabWidget>

class QComboBox;
class QGroupBox;
class QWidget;

namespace pelmora {

// A page control whose tabs are hidden and which draws no frame: a page covers the whole
// control and the program switches pages itself.
class TQXPageControl final : public QTabWidget
{
    Q_OBJECT

public:
    explicit TQXPageControl(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A check box whose caption wraps onto further lines within the given width.
class TZawijanyCheckBox final : public QCheckBox
{
    Q_OBJECT

public:
    TZawijanyCheckBox(const QString &text, int szerokosc, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    [[nodiscard]] bool hitButton(const QPoint &pos) const override;

private:
    [[nodiscard]] QRect tekstRect(const QRect &contents) const;
    int FSzerokosc;
};

// Clears the list and adds the texts in order, drawing nothing meanwhile; selects the first
// item when there is one. A null list is ignored.
void WypelnijListe(QComboBox *lista, const QStringList &teksty);

// Enables or disables the control and, through panels and group boxes, every control in
// it; an edit gets the window colour when enabled and the button-face colour when
// disabled. Controls in pomin keep their state (their children are still visited). Note
// that a control inside a disabled container is shown disabled whatever its own state.
void UstawDostepnosc(QWidget *kontrolka, bool wlaczona, const QList<QWidget *> &pomin);
void UstawDostepnoscGrupy(QGroupBox *grupa, bool wlaczona);

} // namespace pelmora
