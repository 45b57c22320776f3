// SPDX-License-Identifier: MIT
#include "gui/updatedialogform.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "gui/czcionki.h"
#include "gui/dialogs.h"
#include "gui/qxlabeldraw.h"
#include "storage/qxdatastoragexml.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// Pixel sizes at 100 %: the frame margin, the content width, the log height and the button panel
// height. The window becomes 510 x 333.
constexpr int kRamka = 8;
constexpr int kSzer = 494;
constexpr int kWysListy = 236;
constexpr int kWysPanelu = 81;

// The look of one log line. gruby makes it bold, and srodek centres it.
struct StylLinii
{
    QColor kolor; // invalid: the list's text colour
    QColor tlo;   // invalid: the list's background
    bool gruby = false;
    bool srodek = false;
};

// The numbers follow the order of TLogTyp. 1 (lBlad) is red bold centred, 5 (lJestAkt_Ukr_Info) is
// white on red, and 9 and 10 take the list's colour in bold. 0 (lNorm) and any unknown number fall
// back to the plain default.
StylLinii styl(int typ)
{
    const QColor czerwony(255, 0, 0);
    const QColor niebieski(0, 0, 255);
    const QColor kasztanowy(128, 0, 0);
    switch (typ) {
    case 1:
        return {czerwony, {}, true, true};
    case 2:
        return {niebieski, {}, true, true};
    case 3:
        return {niebieski, {}, false, false};
    case 4:
        return {niebieski, {}, true, false};
    case 5:
        return {Qt::white, czerwony, true, true};
    case 6:
        return {kasztanowy, {}, true, true};
    case 7:
        return {kasztanowy, {}, false, false};
    case 8:
        return {kasztanowy, {}, true, false};
    case 9:
        return {{}, {}, true, true};
    case 10:
        return {{}, {}, true, false};
    default:
        return {};
    }
}

} // namespace

// ---- TUpdateLogDelegate

void TUpdateLogDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TUpdateDialogForm::TLinia linia = TUpdateDialogForm::RozbierzLinie(index.data(Qt::DisplayRole).toString());
    const StylLinii s = styl(linia.Typ);
    const QWidget *lista = option.widget;
    // The list's own palette and font are used when the option names its widget, so every row is
    // drawn alike.
    const QPalette pal = lista ? lista->palette() : option.palette;
    QFont font = lista ? lista->font() : option.font;
    font.setBold(s.gruby);
    painter->save();
    // The selection only scrolls: it looks like any other line.
    painter->fillRect(option.rect, s.tlo.isValid() ? s.tlo : pal.color(QPalette::Base));
    painter->setFont(font);
    painter->setPen(s.kolor.isValid() ? s.kolor : pal.color(QPalette::Text));
    // The text is drawn with this delegate's own routine, centred only for styles with srodek.
    RysujTekst(*painter, option.rect, linia.Tekst, s.srodek ? 1 : 0, 1, 2, 0, true);
    painter->restore();
}

QSize TUpdateLogDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row has the same height, set from the stored scale in AfterCzytajWsz. This matches
    // setUniformItemSizes on the list.
    return {option.rect.width(), WysokoscLinii};
}

// ---- TUpdateDialogForm

TUpdateDialogForm::TUpdateDialogForm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                          // Without any button hint the window manager is told nothing about the
                          // allowed actions and shows every button; a fixed-size window cannot be
                          // maximised, so this leaves the title bar without buttons.
                          Qt::WindowMaximizeButtonHint)
{
    setObjectName(u"UpdateDialogForm"_s);
    // The window is not freed on close; its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Closing the main window ends the program even while this window is open; the dialog
    // then aborts and waits for its thread.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(u"Aktualizacja programu"_s);
    setFont(Czcionka(kTahoma, 11));
    // The window's fixed size is derived from the layout constants, and every child is placed by
    // hand inside it.
    setFixedSize(kSzer + 2 * kRamka, kWysListy + kWysPanelu + 2 * kRamka);

    lb = new QListWidget(this);
    lb->setObjectName(u"lb"_s);
    lb->setGeometry(kRamka, kRamka, kSzer, kWysListy);
    // The list never takes keyboard focus, so keys reach the window's keyPressEvent.
    lb->setFocusPolicy(Qt::NoFocus);
    lb->setUniformItemSizes(true);
    lb->setSelectionMode(QAbstractItemView::SingleSelection);
    lb->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Selecting a line lays out every line of a shown list again: log() selects and scrolls once
    // per turn of the event loop instead of once per line, so ten thousand lines do not cost
    // ten thousand layouts.
    lb->setFont(Czcionka(kCourierNew, 11));
    lbDelegate = new TUpdateLogDelegate(lb);
    lb->setItemDelegate(lbDelegate);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setGeometry(kRamka, kRamka + kWysListy, kSzer, kWysPanelu);

    gPostep = new QProgressBar(Panel1);
    gPostep->setObjectName(u"gPostep"_s);
    gPostep->setGeometry(4, 6, 486, 5);
    gPostep->setTextVisible(false);
    gPostep->setRange(0, 100);
    gPostep->setValue(0);
    // Gives a flat 5-pixel blue bar with no frame or text.
    gPostep->setStyleSheet(u"QProgressBar { border: none; background: transparent; }"
                           u"QProgressBar::chunk { background: rgb(0, 0, 255); }"_s);

    bbAktualizuj = new QPushButton(u"Aktualizuj"_s, Panel1);
    bbAktualizuj->setObjectName(u"bbAktualizuj"_s);
    bbAktualizuj->setGeometry(0, 16, 494, 32);
    bbAktualizuj->setFont(Czcionka(kTahoma, 11, true));
    bbCofnij = new QPushButton(u"Cofnij ostatnią aktualizację"_s, Panel1);
    bbCofnij->setObjectName(u"bbCofnij"_s);
    bbCofnij->setGeometry(0, 49, 360, 32);
    bbAnuluj = new QPushButton(u"Przerwij"_s, Panel1);
    bbAnuluj->setObjectName(u"bbAnuluj"_s);
    bbAnuluj->setGeometry(361, 49, 133, 32);
    // No button becomes the default, so Enter presses none of them.
    for (QPushButton *b : {bbAktualizuj, bbCofnij, bbAnuluj})
        b->setAutoDefault(false);

    // The callbacks are set by the owner and may be empty, so each is checked before it is called.
    connect(bbAktualizuj, &QPushButton::clicked, this, [this] {
        if (OnAktualizuj)
            OnAktualizuj(this);
    });
    connect(bbAnuluj, &QPushButton::clicked, this, [this] {
        if (OnAnuluj)
            OnAnuluj(this);
    });
    connect(bbCofnij, &QPushButton::clicked, this, &TUpdateDialogForm::bbCofnijClick);

    // Keeps the window's position and scale between runs, but not its size, since the window is
    // fixed-size.
    QXDS = new TQXDataStorageXml(this);
    QXDS->setObjectName(u"QXDS"_s);
    QXDS->SetAktywny(false);
    QXDS->SetAutoSekcja(false);
    QXDS->SetSekcja(u"UpdateDialogForm"_s);
    QXDS->FZachowajPozFormy = true;
    QXDS->FZachowajSizeFormy = false;
    QXDS->FZachowajSkaleFormy = true;
    QXDS->FPrzesunOknoJesliZaEkranem = true;
    // Once the stored settings are read, the row height follows their scale, never below 1 pixel.
    // The list is laid out again so existing rows take the new height.
    QXDS->AfterCzytajWsz = [this](QObject *) {
        lbDelegate->WysokoscLinii = qMax(1, QXDS->SkalaFormy_Skaluj(16, true));
        lb->doItemsLayout();
    };

    // All three buttons start disabled until the owner enables the ones the current step allows.
    UstawBtn(false, false, false);
}

TUpdateDialogForm::~TUpdateDialogForm() = default;

void TUpdateDialogForm::UstawBtn(bool bAktualizuj, bool bAnuluj, bool bCofnij)
{
    bbAktualizuj->setEnabled(bAktualizuj);
    bbAnuluj->setEnabled(bAnuluj);
    bbCofnij->setEnabled(bCofnij);
}

void TUpdateDialogForm::UstawBtnAktText(const QString &Tekst)
{
    bbAktualizuj->setText(Tekst);
}

// The kind is stored as its enum number, e.g. lBlad with "x" gives "1;x". FPrzewijanie keeps at
// most one timer pending.
void TUpdateDialogForm::log(const QString &s, TLogTyp Typ)
{
    // Concatenated, never formatted: the text may carry "%1" or markup from the server.
    lb->addItem(QString::number(int(Typ)) + u';' + s);
    if (!FPrzewijanie) {
        FPrzewijanie = true;
        QTimer::singleShot(0, this, [this] {
            FPrzewijanie = false;
            // count() is read when the timer fires, so the row selected is the last of all lines
            // added in that turn.
            lb->setCurrentRow(lb->count() - 1);
        });
    }
}

// Appends "OK" straight to the last line's text. On an empty list item(-1) is null and nothing
// happens.
void TUpdateDialogForm::log_DodajOKDoLast()
{
    if (QListWidgetItem *ostatni = lb->item(lb->count() - 1))
        ostatni->setText(ostatni->text() + u"OK"_s);
}

// Only a last line ending in "OK" is changed, e.g. "0;Pobieranie... OK" becomes "0;Pobieranie...
// Błąd". The kind prefix and so the colour stay.
void TUpdateDialogForm::log_UsunOK_DodajErr()
{
    QListWidgetItem *ostatni = lb->item(lb->count() - 1);
    if (!ostatni || !ostatni->text().endsWith(u"OK"_s))
        return;
    QString t = ostatni->text();
    t.chop(2);
    ostatni->setText(t + u"Błąd"_s);
}

// The line is split at the first ';', so the text may hold more. "5;abc" gives {5,"abc"}, "x;abc"
// gives {0,"abc"}, and "abc" gives {0,"abc"}.
TUpdateDialogForm::TLinia TUpdateDialogForm::RozbierzLinie(const QString &linia)
{
    const qsizetype p = linia.indexOf(u';');
    if (p < 0)
        return {0, linia};
    bool ok = false;
    const int typ = linia.left(p).toInt(&ok);
    return {ok ? typ : 0, linia.mid(p + 1)};
}

void TUpdateDialogForm::closeEvent(QCloseEvent *event)
{
    // Only the dialog that owns the window ends it.
    event->ignore();
}

void TUpdateDialogForm::keyPressEvent(QKeyEvent *event)
{
    // Esc acts as Przerwij only while that button is enabled. It is always accepted, so it never
    // reaches the parent.
    if (event->key() == Qt::Key_Escape) {
        if (bbAnuluj->isEnabled())
            bbAnuluj->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TUpdateDialogForm::ustawNaWierzchu(bool naWierzchu)
{
    // The early return skips needless work: changing window flags hides the window, so it is shown
    // again only if it was visible before.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == naWierzchu)
        return;
    const bool widoczne = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, naWierzchu);
    if (widoczne)
        show();
}

void TUpdateDialogForm::bbCofnijClick()
{
    // Without a rollback handler, neither the question nor the flag change happens.
    if (!OnCofnij)
        return;
    // The question must not hide behind the window.
    ustawNaWierzchu(false);
    if (PytanieCzyTak(u"Czy chcesz cofnąć zmiany wywołane ostatnią aktualizacją?"_s, this))
        OnCofnij(this);
    // The window goes back on top whatever the answer was.
    ustawNaWierzchu(true);
}

} // namespace pelmora
