// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QSlider;

namespace pelmora {

class TQXStorage;

// The small dialog in which the user picks the window scale; windows follow the track bar at
// once. Anuluj (or Esc) puts the old scale back; the title-bar close keeps what was reached.
class TSkalaFormyEditForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TSkalaFormyEditForm(QWidget *parent = nullptr);

    // Binds the dialog to the storage through which the scale changes and sets up the controls.
    void Ustaw(TQXStorage *AQXStor);

    QLabel *Label3 = nullptr;
    QSlider *tbSkala = nullptr;
    QLabel *lSkala = nullptr;
    QFrame *Bevel1 = nullptr;
    QPushButton *bb50 = nullptr;
    QPushButton *bb100 = nullptr;
    QPushButton *bb200 = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *bbOK = nullptr;
    QPushButton *bbAnuluj = nullptr;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void tbSkalaChange();
    void bbSkalaClick(QPushButton *button);

    TQXStorage *FQXStor = nullptr;
    bool FStarting = true;
    quint16 FSkalaOld = 100;
};

} // namespace pelmora
