// SPDX-License-Identifier: MIT
#include "gui/skalaformyeditform.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "storage/qxstorage.h"

namespace pelmora {

// Sets the window font before any child exists, so every control inherits it. The bold font below
// is a copy of the label's inherited one. The SetFixedSize constraint near the end makes the
// window follow its layout's size hint, so the user cannot resize it.
TSkalaFormyEditForm::TSkalaFormyEditForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("SkalaFormyEditForm"));
    setWindowTitle(QStringLiteral("Skalowanie formy"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(10);
    setFont(f);

    auto *panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    Label3 = new QLabel(QStringLiteral("Ustaw skalę powiększenia okien programu:"), panel);
    tbSkala = new QSlider(Qt::Horizontal, panel);
    tbSkala->setObjectName(QStringLiteral("tbSkala"));
    tbSkala->setTickPosition(QSlider::TicksBelow);
    // The track bar works in tens of percent: value v means v*10 %. One tick is 50 % and one page
    // step is 10 %.
    tbSkala->setTickInterval(5);
    tbSkala->setPageStep(1);
    tbSkala->setMinimumWidth(170);
    // "1000%" is only a placeholder. Its width, plus 8, becomes the label's minimum width, so the
    // label does not resize as the text changes.
    lSkala = new QLabel(QStringLiteral("1000%"), panel);
    lSkala->setObjectName(QStringLiteral("lSkala"));
    QFont bold = lSkala->font();
    bold.setBold(true);
    lSkala->setFont(bold);
    lSkala->setAlignment(Qt::AlignCenter);
    lSkala->setMinimumWidth(lSkala->fontMetrics().horizontalAdvance(QStringLiteral("1000%")) + 8);
    Bevel1 = new QFrame(panel);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    bb50 = new QPushButton(QStringLiteral("50%"), panel);
    bb100 = new QPushButton(QStringLiteral("100%"), panel);
    bb200 = new QPushButton(QStringLiteral("200%"), panel);
    // Each preset carries its percent in the "Tag" property, which bbSkalaClick reads. With
    // autoDefault off, Enter still goes to OK.
    for (auto [button, tag] : {std::pair{bb50, 50}, std::pair{bb100, 100}, std::pair{bb200, 200}}) {
        button->setProperty("Tag", tag);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, b = button] { bbSkalaClick(b); });
    }
    Label1 = new QLabel(
        QStringLiteral(
            "Uruchom program ponownie jeśli nie wszystkie elementy graficzne zostały poprawnie przeskalowane."),
        panel);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(bold);
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);

    bbOK = new QPushButton(QStringLiteral("OK"), this);
    bbOK->setDefault(true);
    bbAnuluj = new QPushButton(QStringLiteral("Anuluj"), this);
    connect(bbOK, &QPushButton::clicked, this, &QDialog::accept);
    // This goes to the overridden reject, which puts the old scale back.
    connect(bbAnuluj, &QPushButton::clicked, this, &TSkalaFormyEditForm::reject);
    connect(tbSkala, &QSlider::valueChanged, this, &TSkalaFormyEditForm::tbSkalaChange);

    auto *track = new QHBoxLayout;
    track->addWidget(tbSkala, 1);
    track->addWidget(lSkala);
    auto *presets = new QHBoxLayout;
    presets->addStretch(1);
    presets->addWidget(bb50);
    presets->addWidget(bb100);
    presets->addWidget(bb200);
    auto *inner = new QVBoxLayout(panel);
    inner->addWidget(Label3);
    inner->addLayout(track);
    inner->addWidget(Bevel1);
    inner->addLayout(presets);
    inner->addWidget(Label1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bbOK);
    buttons->addWidget(bbAnuluj);
    auto *main = new QVBoxLayout(this);
    main->addWidget(panel);
    main->addLayout(buttons);
    main->setSizeConstraint(QLayout::SetFixedSize);
    // A fixed width gives the word-wrapped label a width to wrap to under the fixed-size layout.
    Label1->setFixedWidth(260);
}

// FStarting is raised while the range and value are set, so the valueChanged signals they raise
// never reach the storage. The label is then filled by hand, because tbSkalaChange returned early.
// Example: a stored scale of 125 puts the slider at 12 and shows 120%, but FSkalaOld keeps 125.
void TSkalaFormyEditForm::Ustaw(TQXStorage *AQXStor)
{
    FQXStor = AQXStor;
    // With no storage bound, 100 is taken as the scale to return to.
    FSkalaOld = AQXStor ? AQXStor->SkalaFormy() : quint16(100);
    FStarting = true;
    tbSkala->setMaximum(TQXStorage::SkalaFormy_Max() / 10);
    tbSkala->setMinimum(TQXStorage::SkalaFormy_Min() / 10);
    tbSkala->setValue(FSkalaOld / 10);
    FStarting = false;
    lSkala->setText(QString::asprintf("%d%%", tbSkala->value() * 10));
}

// Every step of the slider goes to the storage at once as value*10. For example, slider 15 gives
// 150, so windows follow while the user drags.
void TSkalaFormyEditForm::tbSkalaChange()
{
    if (FStarting)
        return;
    lSkala->setText(QString::asprintf("%d%%", tbSkala->value() * 10));
    if (FQXStor)
        FQXStor->SetSkalaFormy(quint16(tbSkala->value() * 10));
}

void TSkalaFormyEditForm::bbSkalaClick(QPushButton *button)
{
    // The preset's percent divided by 10, e.g. 200 gives 20. QSlider emits valueChanged only on a
    // real change, so clicking the current preset does nothing.
    tbSkala->setValue(button->property("Tag").toInt() / 10);
}

// Restores the exact value read in Ustaw, so an untruncated 125 comes back as 125 rather than 120.
void TSkalaFormyEditForm::reject()
{
    if (FQXStor)
        FQXStor->SetSkalaFormy(FSkalaOld);
    QDialog::reject();
}

void TSkalaFormyEditForm::closeEvent(QCloseEvent *event)
{
    // The title-bar close keeps the scale reached so far.
    event->accept();
    // Calls done directly, bypassing the overridden reject, so the old scale is not restored. exec
    // still returns Rejected.
    QDialog::done(QDialog::Rejected);
}

} // namespace pelmora
