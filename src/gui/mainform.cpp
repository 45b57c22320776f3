// SPDX-License-Identifier: MIT
#include "gui/mainform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "entitlement/pesel.h"
#include "gui/czcionki.h"
#include "gui/dialogs.h"
#include "gui/about.h"
#include "gui/konfigeditform.h"
#include "gui/qxlabel.h"
#include "gui/qxupdatedialog.h"
#include "gui/zmianahasla.h"
#include "storage/qxdatastoragexml.h"
#include "update/qxupdate.h"
#include "update/qxupdateautocheck.h"
#include "util/verinfoprogram.h"
#include "web/serwerwww.h"
#include "xml/xmlnode.h"


namespace pelmora {

namespace {

QColor kolor(const TKolorRGB &k)
{
    return QColor(k.r, k.g, k.b);
}

void ustawKolory(QWidget *w, const QColor &tekst, const QColor &tlo)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, tekst);
    if (tlo.isValid())
        p.setColor(QPalette::Window, tlo);
    w->setPalette(p);
}

// The service breaks the lines of its messages with a carriage return; labels and boxes break
// on a line feed.
QString liniePulpitu(QString tekst)
{
    return tekst.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// A service's text for one line of the box: control characters as spaces, cut to a length.
QString czytelnie(QString tekst, int maks)
{
    for (QChar &c : tekst) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    if (tekst.size() > maks)
        tekst = tekst.left(maks - 1) + QChar(0x2026);
    return tekst;
}

// The check as the window shows it: at most a few informations, each cut to a length; the ones
// left out are counted in the note under them.
TeWUS_SprawdzPeselData DaneDoOkna(const TeWUS_SprawdzPeselData &dane)
{
    TeWUS_SprawdzPeselData d = dane;
    QList<TInformacjaDodatkowa> &informacje = d.DanePacjenta.informacje;
    if (informacje.size() > TMainForm::kInformacjiWOknie) {
        d.DanePacjenta.informacjePominiete += static_cast<int>(informacje.size()) - TMainForm::kInformacjiWOknie;
        informacje.resize(TMainForm::kInformacjiWOknie);
    }
    for (TInformacjaDodatkowa &info : informacje) {
        info.kod = czytelnie(info.kod, 60);
        info.wartosc = czytelnie(info.wartosc, TMainForm::kDlugoscInformacjiWOknie);
    }
    return d;
}

// Room under the last line of a grown result box.
constexpr int kZapasWyniku = 6;

const QColor kSrebrny(192, 192, 192);
const QColor kSzary(128, 128, 128);
const QColor kGranatowy(0, 0, 128);

} // namespace

TMainForm::TMainForm(TSerwisSprawdzania &serwis, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_serwis(serwis)
{
    setObjectName(QStringLiteral("MainForm"));
    setFont(Czcionka(kTahoma, 11));

    QXOstrelAboutDialog1 = new TQXOstrelAboutDialog(this);
    QXOstrelAboutDialog1->setObjectName(QStringLiteral("QXOstrelAboutDialog1"));
    QXOstrelAboutDialog1->setZamknijOknoPoSerwisie(false);
    QXOstrelAboutDialog1->setNazwaProgramu(QStringLiteral("Pelmora"));
    setWindowTitle(QStringLiteral("Pelmora v") + WersjaProgramu());

    // The provider's name fades in from white on red to navy on a grey gradient.
    lSW = new TQXLabel(this);
    lSW->setObjectName(QStringLiteral("lSW"));
    lSW->setText(QStringLiteral("eWUŚ - Sprawdzanie uprawnień"));
    lSW->setTextFormat(Qt::PlainText);
    lSW->setKolorLiter1(QColor(0, 0, 0));
    lSW->setKolorLiter2(QColor(255, 255, 255));
    lSW->setKolorTla1(QColor(128, 128, 128));
    lSW->setKolorTla2(palette().color(QPalette::Button));
    lSW->setKolorTransparentL(QColor(128, 0, 0));
    lSW->setKolorTransparentT(QColor(0, 128, 0));
    lSW->setKolorLiterFade1(QColor(255, 255, 255));
    lSW->setKolorLiterFade2(QColor(255, 255, 255));
    lSW->setKolorTlaFade1(QColor(255, 0, 0));
    lSW->setKolorTlaFade2(QColor(255, 0, 0));
    lSW->setTypGradientuTla(TPF_TypGradientu::tgPionowy);
    lSW->setTypGradientuLiter(TPF_TypGradientu::tgBrak);
    lSW->setPrzesTekstuX(2);
    lSW->setPrzesTekstuY(2);
    lSW->setObrot(TPF_BMPObrot::ob0);
    lSW->setFadeTime(3000);
    lSW->setFadeStepTime(60);
    lSW->setFont(Czcionka(kTahoma, 11, true));
    lSW->setFixedHeight(18);
    lSW->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ustawKolory(lSW, kGranatowy, QColor());

    BitBtn1 = new QPushButton(QStringLiteral("Menu"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFont(Czcionka(kTahoma, 11));
    BitBtn1->setFixedHeight(18);
    BitBtn1->setFocusPolicy(Qt::NoFocus);
    BitBtn1->setFixedWidth(QFontMetrics(BitBtn1->font()).horizontalAdvance(BitBtn1->text()) + 16);

    pmMenu = new QMenu(this);
    pmMenu->setObjectName(QStringLiteral("pmMenu"));
    mnKonfiguracja = pmMenu->addAction(QStringLiteral("Konfiguracja"));
    connect(mnKonfiguracja, &QAction::triggered, this, &TMainForm::KonfiguracjaClick);
    mnZmianaHasla = pmMenu->addAction(QStringLiteral("Zmień hasło eWUŚ…"));
    connect(mnZmianaHasla, &QAction::triggered, this, [this] { (void)ZmienHaslo(); });
    mnSkala = pmMenu->addAction(QStringLiteral("Powiększenie okna programu"));
    connect(mnSkala, &QAction::triggered, this, [this] { (void)QXDataStorageXml1->SkalaFormy_Edytuj(); });
    mnAktualizacjaSep = pmMenu->addSeparator();
    // The update check is not offered from this menu: disabled every time the menu opens.
    mnAktualizacja = pmMenu->addAction(QStringLiteral("Sprawdź dostępność aktualizacji"));
    pmMenu->addSeparator();
    mnOProgramie = pmMenu->addAction(QStringLiteral("O programie"));
    connect(mnOProgramie, &QAction::triggered, this, [this] { QXOstrelAboutDialog1->Show(); });
    connect(pmMenu, &QMenu::aboutToShow, this, &TMainForm::pmMenuPopup);
    pmMenuPopup();
    connect(BitBtn1, &QPushButton::clicked, this, &TMainForm::BitBtn1Click);

    {
        // A line edit lays out its (empty) text with the application font before it takes its
        // own: with the window's font there for that moment, no font is loaded just for it
        // (the platform's default font would cost a font look-up and engine before the first
        // paint). Dialogs and menus keep the platform's font: it goes back at once.
        const QFont czcionkaAplikacji = QApplication::font();
        QApplication::setFont(font());
        ePesel = new QLineEdit(this);
        QApplication::setFont(czcionkaAplikacji);
    }
    ePesel->setObjectName(QStringLiteral("ePesel"));
    ePesel->setFont(Czcionka(kCourierNew, 21, true));
    ePesel->installEventFilter(this);
    connect(ePesel, &QLineEdit::textChanged, this, &TMainForm::ePeselChange);

    bbeWUS = new QPushButton(QStringLiteral("eWUŚ"), this);
    bbeWUS->setObjectName(QStringLiteral("bbeWUS"));
    bbeWUS->setFont(Czcionka(kTahoma, 13, true));
    {
        QPalette p = bbeWUS->palette();
        p.setColor(QPalette::Active, QPalette::ButtonText, QColor(0, 0, 255));
        p.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(0, 0, 255));
        bbeWUS->setPalette(p);
    }
    connect(bbeWUS, &QPushButton::clicked, this, &TMainForm::bbeWUSClick);

    lPeselInfo = new QLabel(this);
    lPeselInfo->setObjectName(QStringLiteral("lPeselInfo"));
    lPeselInfo->setTextFormat(Qt::PlainText);
    lPeselInfo->setFont(Czcionka(kCourierNew, 13, false, true));

    Label1 = new QLabel(QStringLiteral("/Enter/"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(Czcionka(kTahoma, 9, true));
    Label1->setAlignment(Qt::AlignCenter);

    const QFont wynikFont = Czcionka(kCourierNew, 13, true);
    leWUSPomoc = new QLabel(QStringLiteral("Wprowadź PESEL w powyższym oknie i wciśnij Enter lub przycisk \"eWUŚ\"."),
                            this);
    leWUSPomoc->setObjectName(QStringLiteral("leWUSPomoc"));
    leWUSInfo = new QLabel(this);
    leWUSInfo->setObjectName(QStringLiteral("leWUSInfo"));
    for (QLabel *l : {leWUSPomoc, leWUSInfo}) {
        // Names come from the service: never read them as markup.
        l->setTextFormat(Qt::PlainText);
        l->setFont(wynikFont);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->setAutoFillBackground(true);
        l->setMargin(4);
    }
    ustawKolory(leWUSPomoc, Qt::black, kSrebrny);
    ustawKolory(leWUSInfo, Qt::black, kSzary);
    leWUSInfo->hide();

    // Widths from the longest texts, so nothing is clipped and the window never changes size.
    const int infoSzer = QFontMetrics(lPeselInfo->font())
                             .horizontalAdvance(QStringLiteral("Pesel za krótki: 99999 (wymagane 11 znaków)")) + 4;
    const int peselSzer = QFontMetrics(ePesel->font()).horizontalAdvance(QLatin1Char('0')) * 17 + 12;
    ePesel->setFixedWidth(std::max(infoSzer, peselSzer));
    lPeselInfo->setFixedWidth(std::max(infoSzer, peselSzer));
    const int przyciskSzer = QFontMetrics(bbeWUS->font()).horizontalAdvance(bbeWUS->text()) + 40;
    bbeWUS->setFixedSize(przyciskSzer, ePesel->sizeHint().height());
    const int wynikWys = QFontMetrics(wynikFont).lineSpacing() * 4 + 12;
    for (QLabel *l : {leWUSPomoc, leWUSInfo}) {
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        l->setFixedHeight(wynikWys);
    }

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(3);
    grid->addWidget(lSW, 0, 0, 1, 2);
    grid->addWidget(BitBtn1, 0, 0, 1, 2, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(ePesel, 1, 0);
    grid->addWidget(bbeWUS, 1, 1);
    grid->addWidget(lPeselInfo, 2, 0);
    grid->addWidget(Label1, 2, 1);
    grid->addWidget(leWUSPomoc, 3, 0, 1, 2);
    grid->addWidget(leWUSInfo, 3, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    BitBtn1->raise();

    setTabOrder(ePesel, bbeWUS);
    ePesel->setFocus();

    QXDataStorageXml1 = new TQXDataStorageXml(this);
    QXDataStorageXml1->setObjectName(QStringLiteral("QXDataStorageXml1"));
    QXDataStorageXml1->SetAktywny(true);
    QXDataStorageXml1->SetAutoSekcja(true);
    QXDataStorageXml1->SetSekcja(QStringLiteral("MainForm"));
    QXDataStorageXml1->FPrzesunOknoJesliZaEkranem = true;
    QXDataStorageXml1->FTylkoPierwszeShow = true;
    QXDataStorageXml1->FZachowajPozFormy = true;
    QXDataStorageXml1->FZachowajSizeFormy = true;
    QXDataStorageXml1->FZachowajSkaleFormy = true;
    QXDataStorageXml1->FMainDataStorage = true;
    QXDataStorageXml1->FDoAlwaysOnZmianaSkali = true;
    QXDataStorageXml1->AfterCzytajWsz = [this](QObject *) { AfterCzytajWsz(); };

    TimerSrv = new QTimer(this);
    TimerSrv->setObjectName(QStringLiteral("TimerSrv"));
    TimerSrv->setInterval(1000);
    connect(TimerSrv, &QTimer::timeout, this, &TMainForm::TimerSrvTimer);
    TimerStartMinimize = new QTimer(this);
    TimerStartMinimize->setObjectName(QStringLiteral("TimerStartMinimize"));
    TimerStartMinimize->setInterval(250);
    connect(TimerStartMinimize, &QTimer::timeout, this, &TMainForm::TimerStartMinimizeTimer);

    QXUpdate1 = std::make_unique<TQXUpdate>();
    QXUpdate1->PobierzBraki = false;
    QXUpdateAutoCheck1 = new TQXUpdateAutoCheck(this);
    QXUpdateAutoCheck1->setObjectName(QStringLiteral("QXUpdateAutoCheck1"));
    QXUpdateAutoCheck1->setQXUpdate(QXUpdate1.get());
    QXUpdateAutoCheck1->setAutoUpdate(false);
    QXUpdateAutoCheck1->setEnabled(true);
    QXUpdateAutoCheck1->setIntervalMin(30);
    QXUpdateAutoCheck1->setDisableAfterInfo(true);
    // The window takes no action of its own: the answer stays the component's.
    QXUpdateAutoCheck1->OnUpdateAvailable = [](TQXUpdateAutoCheck *, bool &) {};
    QXUpdateAutoCheck1->OnUpdateEnd = [](TQXUpdateAutoCheck *, bool) {};
    QXUpdateDialog1 = std::make_unique<TQXUpdateDialog>();
    QXUpdateDialog1->setObjectName(QStringLiteral("QXUpdateDialog1"));
    QXUpdateDialog1->setQXUpdate(QXUpdate1.get());
    QXUpdateDialog1->setAutoCloseAfterAkt(false);
    // The prepared update runs once the program has ended.
    QXUpdateDialog1->OnAktualizacjaEnd = [this](QObject *) { close(); };
    connect(mnAktualizacja, &QAction::triggered, this, [this] { QXUpdateDialog1->Execute(); });
}

TMainForm::~TMainForm()
{
    // The update dialog goes before the engine it uses, whatever order the members have.
    QXUpdateDialog1.reset();
    // The update components go before their engine (a member, freed after this body, while
    // children go only after it): a running check is aborted and waited for here.
    delete QXUpdateAutoCheck1;
    QXUpdateAutoCheck1 = nullptr;
    // The web server stops first: a running web request ends its check before the window goes.
    TimerSrv->stop();
    delete TrayIcon1;
    TrayIcon1 = nullptr;
    m_web.reset();
    if (m_watek) {
        m_watek->wait();
        delete m_watek;
        m_watek = nullptr;
        QGuiApplication::restoreOverrideCursor();
    }
}

void TMainForm::Pesel_PodajInfo(const QString &Pesel, QString &Info, bool &PeselOK) const
{
    pelmora::Pesel_PodajInfo(Pesel, Info, PeselOK);
}

void TMainForm::OdswiezInfoPesel(const QString &T)
{
    QString info;
    bool peselOK = false;
    Pesel_PodajInfo(T, info, peselOK);
    lPeselInfo->setText(info);
    ustawKolory(lPeselInfo, kolor(KolorInfoPesel(peselOK)), QColor());
    bbeWUS->setEnabled(peselOK && !zajety());
}

void TMainForm::UstawZKonfiguracji()
{
    if (m_web && m_serwis.KopiaKonfiguracji().srv_Aktywny)
        TimerSrv->start();
    const QString nazwa = m_serwis.KopiaKonfiguracji().SW_Nazwa;
    if (lSW->text() == nazwa)
        return;
    // A new provider name fades in.
    lSW->setText(nazwa);
    lSW->Fade();
}

void TMainForm::ePeselChange()
{
    leWUSInfo->hide();
    leWUSPomoc->show();
    OdswiezInfoPesel(ePesel->text());
}

bool TMainForm::ePeselKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (!zajety() && bbeWUS->isEnabled())
        bbeWUS->click();
    return true;
}

void TMainForm::bbeWUSClick()
{
    SprawdzIPokaz(ePesel->text());
}

void TMainForm::BitBtn1Click()
{
    pmMenu->popup(QCursor::pos());
}

void TMainForm::KonfiguracjaClick()
{
    if (zajety())
        return;
    TKonfig kopia = m_serwis.KopiaKonfiguracji();
    // Password gate, the dialog on the copy, the save under the file's lock.
    if (!EdytujKonfiguracje(kopia, TKonfig::PodajNazwePliku(), this, &m_serwis))
        return;
    // Waits for a running check, stores the copy, then logs out: the next check logs in anew.
    m_serwis.ZastosujKonfiguracje(kopia);
    UstawZKonfiguracji();
}

void TMainForm::pmMenuPopup()
{
    mnAktualizacjaSep->setEnabled(false);
    mnAktualizacja->setEnabled(false);
}

void TMainForm::AfterCzytajWsz()
{
    if (!m_pierwszePokazanie)
        return;
    m_pierwszePokazanie = false;
    ePeselChange();
    emit krokPierwszegoPokazania(QStringLiteral("PeselInfo"));
    m_serwis.UruchomWysylanie();
    emit krokPierwszegoPokazania(QStringLiteral("Wysylanie"));
    uruchomWeb();
    UstawZKonfiguracji();
    emit krokPierwszegoPokazania(QStringLiteral("UstawZKonfiguracji"));
}

void TMainForm::uruchomWeb()
{
    const TKonfig k = m_serwis.KopiaKonfiguracji();
    if (m_web || !SerwerWWWMozeStartowac(k.srv_Aktywny, k.srv_WymParam, QCoreApplication::arguments()))
        return;
    // Errors of the server (a port that cannot be bound) come from any thread; the box is shown
    // on the main thread without holding the server up.
    m_web = UtworzSerwerWWW(m_serwis, TWebOpcje::zSrodowiska(), [this](const QString &tekst) {
        QMetaObject::invokeMethod(this, [this, tekst] { KomunikatBledu(tekst, this); }, Qt::QueuedConnection);
    });
    if (!m_web)
        return; // its module could not be loaded: said in the error box, the window works on
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        PopupMenu1 = new QMenu(this);
        PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
        PopupMenu1->addAction(QStringLiteral("Pokaż okno"), this, &TMainForm::PokazOkno);
        PopupMenu1->addAction(QStringLiteral("Zamknij"), this, &QWidget::close);
        TrayIcon1 = new QSystemTrayIcon(windowIcon(), this);
        TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
        TrayIcon1->setToolTip(windowTitle());
        TrayIcon1->setContextMenu(PopupMenu1);
        connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
                PokazOkno();
        });
    }
    if (k.srv_Minim)
        TimerStartMinimize->start();
}

void TMainForm::TimerSrvTimer()
{
    if (!m_web)
        return;
    TimerSrv->stop();
    (void)m_web->UstawPort(m_serwis.KopiaKonfiguracji().srv_Port);
}

void TMainForm::TimerStartMinimizeTimer()
{
    TimerStartMinimize->stop();
    showMinimized();
}

void TMainForm::UkryjProgram()
{
    // Without a tray the window stays minimised on the task bar, never lost.
    if (!m_web || !TrayIcon1)
        return;
    TrayIcon1->show();
    hide();
}

void TMainForm::PokazOkno()
{
    showNormal();
    raise();
    activateWindow();
    if (TrayIcon1)
        TrayIcon1->hide();
}

void TMainForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_web)
        // Hiding from inside the state change confuses some window managers.
        QTimer::singleShot(0, this, &TMainForm::UkryjProgram);
}

void TMainForm::ustawZajety(bool zajety)
{
    ePesel->setReadOnly(zajety);
    BitBtn1->setEnabled(!zajety);
    if (zajety) {
        bbeWUS->setEnabled(false);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void TMainForm::SprawdzIPokaz(const QString &P)
{
    if (zajety())
        return;
    auto dane = std::make_shared<TeWUS_SprawdzPeselData>();
    dane->Czysc();
    dane->Pesel = P;
    leWUSInfo->setText(QString());

    // The exchange may take many seconds: it runs on its own thread while the window stays
    // responsive; the result is applied here on the main thread once it has ended.
    TSerwisSprawdzania *serwis = &m_serwis;
    m_watek = QThread::create([serwis, dane] { (void)serwis->eWUS_SprawdzPesel(dane.get()); });
    m_watek->setObjectName(QStringLiteral("SprawdzIPokaz"));
    connect(m_watek, &QThread::finished, this, [this, P, dane] {
        m_watek->wait();
        delete m_watek;
        m_watek = nullptr;
        ustawZajety(false);
        if (m_zamknijPoSprawdzeniu) {
            close();
            return;
        }
        pokazWynik(P, *dane);
        emit sprawdzenieZakonczone();
    });
    ustawZajety(true);
    m_watek->start();
}

void TMainForm::pokazWynik(const QString &P, const TeWUS_SprawdzPeselData &dane)
{
    const TKomunikatWyniku k = ZbudujKomunikat(P, DaneDoOkna(dane), TLamanieLinii::Pulpit);
    if (k.LoginErr) {
        OdswiezInfoPesel(ePesel->text());
        if (dane.HasloWygaslo)
            ZaproponujZmianeHasla(QStringLiteral("Hasło do eWUŚ wygasło. Czy zmienić je teraz?"));
        else
            KomunikatBledu(liniePulpitu(k.LoginErrMsg), this);
        ePesel->setFocus();
        return;
    }
    if (dane.DanePacjenta.res != dcrBlad) {
        // Clearing the field shows the empty-field information; the label then describes the
        // number that was sent, and the button stays enabled for it.
        ePesel->clear();
        OdswiezInfoPesel(P);
    } else {
        OdswiezInfoPesel(ePesel->text());
    }
    leWUSInfo->setText(liniePulpitu(k.Tekst));
    ustawKolory(leWUSInfo, kolor(k.KolorTekstu), kolor(k.KolorTla));
    DopasujWysokoscWyniku();
    leWUSPomoc->hide();
    leWUSInfo->show();
    ePesel->setFocus();
    // The answer is on screen, but its confirmation is kept nowhere: the desk has to know.
    if (const QString brak = KomunikatNiezapisanegoPotwierdzenia(dane); !brak.isEmpty())
        KomunikatBledu(brak, this);
    OstrzezOWygasaniuHasla();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_pokazany)
        return;
    m_pokazany = true;
    // The storage runs the steps once it has restored the window; a settings file it could not
    // read must not leave them out.
    AfterCzytajWsz();
    activateWindow();
    ePesel->setFocus();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (zajety()) {
        // Closes once the running check has ended.
        m_zamknijPoSprawdzeniu = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ePesel && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (ePeselKeyDown(key->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TMainForm::ZmienHaslo()
{
    if (zajety() || !SprawdzHasloKonfiguracji(m_serwis.KopiaKonfiguracji(), this))
        return false;
    return ZmienHasloEWUS(m_serwis, TKonfig::PodajNazwePliku(), this);
}

void TMainForm::ZaproponujZmianeHasla(const QString &pytanie)
{
    if (PytanieTakNie(pytanie, this) == QMessageBox::Yes)
        (void)ZmienHaslo();
}

void TMainForm::OstrzezOWygasaniuHasla()
{
    const QDate termin = m_serwis.TerminWaznosciHasla();
    const QDate dzis = QDate::currentDate();
    if (!termin.isValid())
        return;
    const qint64 dni = dzis.daysTo(termin);
    if (dni < 0 || dni > 7)
        return;
    // Once a day: the day of the last warning is kept with the window's settings.
    TqxXMLNode *dane = QXDataStorageXml1->GetDataNode();
    const QString dzisTekst = dzis.toString(Qt::ISODate);
    if (!dane || dane->NodeValueDf(QStringLiteral("OstrzezenieHasla"), QString()) == dzisTekst)
        return;
    dane->NodeByName(QStringLiteral("OstrzezenieHasla"), true)->SetValue(dzisTekst);
    const QString kiedy =
        dni == 0   ? QStringLiteral("dzisiaj")
        : dni == 1 ? QStringLiteral("jutro (%1)").arg(termin.toString(QStringLiteral("dd.MM.yyyy")))
                   : QStringLiteral("za %1 dni (%2)").arg(dni).arg(termin.toString(QStringLiteral("dd.MM.yyyy")));
    ZaproponujZmianeHasla(QStringLiteral("Hasło do eWUŚ wygasa %1. Czy zmienić je teraz?").arg(kiedy));
}

void TMainForm::DopasujWysokoscWyniku()
{
    // The box grows with the informations under the message (the window follows its content)
    // and comes back to its usual height for shorter texts.
    // The row's width from its fixed-width neighbours: the layout may not have placed the box yet.
    const auto *grid = qobject_cast<QGridLayout *>(layout());
    const int szer = ePesel->minimumWidth() + (grid ? grid->horizontalSpacing() : 0) + bbeWUS->minimumWidth();
    // A label's height for a width is never below its minimum: the old height goes first.
    leWUSInfo->setMinimumHeight(0);
    // Never below the help box, whose height follows the window's scale.
    leWUSInfo->setFixedHeight(
        std::max(leWUSPomoc->minimumHeight(), leWUSInfo->heightForWidth(szer) + kZapasWyniku));
}

} // namespace pelmora
