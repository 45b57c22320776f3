// SPDX-License-Identifier: MIT
#include "gui/konfigeditform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "config/konfig.h"
#include "ewus/totp.h"
#include "gui/dialogs.h"
#include "gui/konfigeditwidgets.h"
#include "storage/qxdatastoragexml.h"

namespace pelmora {

namespace {

constexpr int kLewaKolumna = 370; // width of the left half at 96 dpi
// Width of the right half: Label14 and gbWEB are fixed to it, and the two wrapping check boxes
// inside gbWEB get it less 24.
constexpr int kPrawaKolumna = 330;

// The family the window was drawn for, or the closest one installed here.
QString rodzina(const QString &wlasciwa, const QString &zastepcza)
{
    // Returns wlasciwa when the font database reports it installed, else zastepcza; the window
    // asks this for Tahoma and for Courier New.
    return QFontDatabase::hasFamily(wlasciwa) ? wlasciwa : zastepcza;
}

// Labels get a fixed size policy so that a grid column never stretches them past their text.
QLabel *etykieta(const QString &tekst, QWidget *parent)
{
    auto *label = new QLabel(tekst, parent);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

// A line edit for one field; with haslo set it masks the typed text, which is used for every
// password and for the MFA secret.
QLineEdit *edycja(QWidget *parent, bool haslo = false)
{
    auto *edit = new QLineEdit(parent);
    if (haslo) {
        edit->setEchoMode(QLineEdit::Password);
        // A star for every character, whatever the style's own mask.
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }
    return edit;
}

// A drop-down without free typing: the chosen index alone carries the choice, and Ustaw and Podaj
// map it to and from the stored values.
QComboBox *lista(QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(false);
    return combo;
}

// The range runs from od to 65535, the top of the 16-bit port that Podaj casts the value into; the
// FTP port may be 0, while the web port starts at 1.
QSpinBox *port(int od, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(od, 65535);
    spin->setFixedWidth(70);
    return spin;
}

// Sixteen branches in code order: index i stands for Oddzial i+1, so "Mazowiecki (07)" sits at
// index 6. Ustaw and Podaj rely on this order, so entries must not be reordered or removed.
const QStringList &oddzialy()
{
    static const QStringList lista{
        QStringLiteral("Dolnośląski (01)"),   QStringLiteral("Kujawsko-Pomorski (02)"),
        QStringLiteral("Lubelski (03)"),      QStringLiteral("Lubuski (04)"),
        QStringLiteral("Łódzki (05)"),        QStringLiteral("Małopolski (06)"),
        QStringLiteral("Mazowiecki (07)"),    QStringLiteral("Opolski (08)"),
        QStringLiteral("Podkarpacki (09)"),   QStringLiteral("Podlaski (10)"),
        QStringLiteral("Pomorski (11)"),      QStringLiteral("Śląski (12)"),
        QStringLiteral("Świętokrzyski (13)"), QStringLiteral("Warmińsko-Mazurski (14)"),
        QStringLiteral("Wielkopolski (15)"),  QStringLiteral("Zachodniopomorski (16)"),
    };
    return lista;
}

// A read-only example shown on the HTTP page; it is split into nine lines, the count that Memo1's
// height is set for.
const QString &przykladSkryptu()
{
    static const QString tekst = QStringLiteral("Przykład skryptu w PHP odbierającego plik:\n"
                                                "<? foreach($_FILES as $key=>$value) {\n"
                                                "  $uploaded_file = $_FILES[$key]\n"
                                                "['tmp_name'];\n"
                                                "  $server_file = basename($_FILES[$key]\n"
                                                "['name']);\n"
                                                "  move_uploaded_file($uploaded_file, \n"
                                                "$server_file);\n"
                                                "} ?>");
    return tekst;
}

// Sets the Qt object name and hands back the same pointer with its own type, so each widget is
// created, named and stored in one expression.
template <typename T> T *nazwij(T *w, const char *nazwa)
{
    w->setObjectName(QLatin1StringView(nazwa));
    return w;
}

} // namespace

TKonfigEditForm::TKonfigEditForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("KonfigEditForm"));
    setWindowTitle(QStringLiteral("Konfiguracja"));
    // Opens where the user last left it; its size is fixed by its content.
    auto *storage = new TQXDataStorageXml(this);
    storage->FPrzesunOknoJesliZaEkranem = true;
    storage->FZachowajSizeFormy = false;
    // Fixed border with the system-menu (close) button only.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // This becomes the window's default font, inherited by every control unless set again, as
    // Memo1 does below; 8 is a point size.
    setFont(QFont(rodzina(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")), 8));

    // The panel holds both halves and sits above the row of buttons.
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));

    // Left half: settings password, provider name, eWUŚ login, upload destination.
    lHasloCfg = nazwij(etykieta(QStringLiteral("Hasło do nastaw:"), panel), "lHasloCfg");
    eHasloCfg = nazwij(edycja(panel, true), "eHasloCfg");
    eHasloCfg->setFixedWidth(150);
    Label11 = nazwij(etykieta(QStringLiteral("Wyświetlana nazwa świadczeniodawcy:"), panel), "Label11");
    eSW_Nazwa = nazwij(edycja(panel), "eSW_Nazwa");

    // The eWUŚ group has one grid row per label and field, then the password-change button.
    GroupBox1 = nazwij(new QGroupBox(QStringLiteral("Logowanie do eWUŚ"), panel), "GroupBox1");
    Label5 = nazwij(etykieta(QStringLiteral("Oddział:"), GroupBox1), "Label5");
    cbOddzial = nazwij(lista(GroupBox1), "cbOddzial");
    Label1 = nazwij(etykieta(QStringLiteral("Typ kontrahenta:"), GroupBox1), "Label1");
    cbSW = nazwij(lista(GroupBox1), "cbSW");
    lSW = nazwij(etykieta(QStringLiteral("Identyfikator:"), GroupBox1), "lSW");
    eSW_ID = nazwij(edycja(GroupBox1), "eSW_ID");
    Label3 = nazwij(etykieta(QStringLiteral("Login:"), GroupBox1), "Label3");
    eLogin = nazwij(edycja(GroupBox1), "eLogin");
    Label4 = nazwij(etykieta(QStringLiteral("Hasło:"), GroupBox1), "Label4");
    ePass = nazwij(edycja(GroupBox1, true), "ePass");
    lMFA_Sekret = nazwij(etykieta(QStringLiteral("Sekret MFA (TOTP):"), GroupBox1), "lMFA_Sekret");
    eMFA_Sekret = nazwij(edycja(GroupBox1, true), "eMFA_Sekret");
    lCWU_Wersja = nazwij(etykieta(QStringLiteral("Wersja sprawdzania:"), GroupBox1), "lCWU_Wersja");
    cbCWU_Wersja = nazwij(lista(GroupBox1), "cbCWU_Wersja");
    WypelnijListe(cbCWU_Wersja, {QStringLiteral("2 (podstawowa)"), QStringLiteral("5 (z informacjami dodatkowymi)")});
    bbZmianaHasla = nazwij(new QPushButton(QStringLiteral("Zmień hasło eWUŚ…"), GroupBox1), "bbZmianaHasla");
    bbZmianaHasla->setAutoDefault(false);
    WypelnijListe(cbOddzial, oddzialy());
    WypelnijListe(cbSW, {QStringLiteral("Świadczeniodawca"), QStringLiteral("Lekarz")});
    auto *g1 = new QGridLayout(GroupBox1);
    int row = 0;
    // Each pair fills one grid row, with the label in column 0 and the field in column 1; after
    // the seven pairs, row is 7, where the password button goes, right-aligned under the fields.
    for (const auto &[label, field] :
         std::initializer_list<std::pair<QLabel *, QWidget *>>{{Label5, cbOddzial},
                                                               {Label1, cbSW},
                                                               {lSW, eSW_ID},
                                                               {Label3, eLogin},
                                                               {Label4, ePass},
                                                               {lMFA_Sekret, eMFA_Sekret},
                                                               {lCWU_Wersja, cbCWU_Wersja}}) {
        g1->addWidget(label, row, 0);
        g1->addWidget(field, row++, 1);
        label->setBuddy(field);
    }
    g1->addWidget(bbZmianaHasla, row++, 1, Qt::AlignRight);
    // Column 1 takes all spare width, so the fields widen while the labels keep their size.
    g1->setColumnStretch(1, 1);
    g1->setVerticalSpacing(3);

    Label2 = nazwij(etykieta(QStringLiteral("Zapis kopii na zdalnym serwerze:"), panel), "Label2");
    cbUploadDest = nazwij(lista(panel), "cbUploadDest");
    // The three entries are indexes 0 to 2; they are matched by the three pages below and by the
    // TUploadDest value in Ustaw and Podaj.
    WypelnijListe(cbUploadDest, {QStringLiteral("Nie"), QStringLiteral("FTP"), QStringLiteral("HTTP")});

    pcUploadDestKonf = nazwij(new TQXPageControl(panel), "pcUploadDestKonf");
    TabSheet1 = nazwij(new QWidget, "TabSheet1");
    TabSheet2 = nazwij(new QWidget, "TabSheet2");
    TabSheet3 = nazwij(new QWidget, "TabSheet3");
    // The pages are added in the same order as cbUploadDest's entries, and cbUploadDestChange
    // shows the page with the entry's index.
    pcUploadDestKonf->addTab(TabSheet1, QStringLiteral("nic"));
    pcUploadDestKonf->addTab(TabSheet2, QStringLiteral("FTP"));
    pcUploadDestKonf->addTab(TabSheet3, QStringLiteral("HTTP"));

    GroupBox2 = nazwij(new QGroupBox(QStringLiteral("Parametry połączenia"), TabSheet2), "GroupBox2");
    Label6 = nazwij(etykieta(QStringLiteral("Host:"), GroupBox2), "Label6");
    eFTP_Host = nazwij(edycja(GroupBox2), "eFTP_Host");
    Label7 = nazwij(etykieta(QStringLiteral("Port:"), GroupBox2), "Label7");
    seFTP_Port = nazwij(port(0, GroupBox2), "seFTP_Port");
    Label8 = nazwij(etykieta(QStringLiteral("Login:"), GroupBox2), "Label8");
    eFTP_User = nazwij(edycja(GroupBox2), "eFTP_User");
    Label9 = nazwij(etykieta(QStringLiteral("Hasło:"), GroupBox2), "Label9");
    eFTP_Pass = nazwij(edycja(GroupBox2, true), "eFTP_Pass");
    cbFTP_Passive = nazwij(new QCheckBox(QStringLiteral("Tryb pasywny"), GroupBox2), "cbFTP_Passive");
    cbFTP_SSL = nazwij(new QCheckBox(QStringLiteral("SSL/TLS"), GroupBox2), "cbFTP_SSL");
    auto *g2 = new QGridLayout(GroupBox2);
    row = 0;
    for (const auto &[label, field] : std::initializer_list<std::pair<QLabel *, QWidget *>>{
             {Label6, eFTP_Host}, {Label7, seFTP_Port}, {Label8, eFTP_User}, {Label9, eFTP_Pass}}) {
        g2->addWidget(label, row, 0);
        g2->addWidget(field, row++, 1, Qt::AlignLeft);
        label->setBuddy(field);
        // Every field except the port gets at least 200 pixels; the port keeps the 70 set by
        // port().
        if (field != seFTP_Port)
            field->setMinimumWidth(200);
    }
    auto *opcje = new QHBoxLayout;
    opcje->addWidget(cbFTP_Passive);
    opcje->addSpacing(16);
    opcje->addWidget(cbFTP_SSL);
    opcje->addStretch(1);
    // After the four pairs, row is 4, so both options share row 4 under the fields in column 1.
    g2->addLayout(opcje, row++, 1);
    g2->setColumnStretch(1, 1);
    g2->setVerticalSpacing(3);
    // Zero margins and a trailing stretch keep the group at the top of its page.
    auto *t2 = new QVBoxLayout(TabSheet2);
    t2->setContentsMargins(0, 0, 0, 0);
    t2->addWidget(GroupBox2);
    t2->addStretch(1);

    GroupBox3 =
        nazwij(new QGroupBox(QStringLiteral("Parametry połączenia do zdalnego serwera"), TabSheet3), "GroupBox3");
    Label10 = nazwij(etykieta(QStringLiteral("Adres:"), GroupBox3), "Label10");
    eHttpAdres = nazwij(edycja(GroupBox3), "eHttpAdres");
    Label10->setBuddy(eHttpAdres);
    Memo1 = nazwij(new QPlainTextEdit(GroupBox3), "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    // The scroll bar is always shown and lines are not wrapped, so the example keeps its own line
    // breaks and longer lines scroll sideways.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFont(rodzina(QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono")), 8));
    {
        QPalette pal = Memo1->palette();
        // The background takes the button colour and the text is blue, so the example reads as a
        // note and not as an input field.
        pal.setColor(QPalette::Base, pal.color(QPalette::Button));
        pal.setColor(QPalette::Text, Qt::blue);
        Memo1->setPalette(pal);
    }
    Memo1->setPlainText(przykladSkryptu());
    // Room for the nine lines of the example, the rest scrolls.
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 9 + 12);
    auto *g3 = new QGridLayout(GroupBox3);
    g3->addWidget(Label10, 0, 0);
    g3->addWidget(eHttpAdres, 0, 1);
    // The memo spans both columns of row 1, under the address.
    g3->addWidget(Memo1, 1, 0, 1, 2);
    auto *t3 = new QVBoxLayout(TabSheet3);
    t3->setContentsMargins(0, 0, 0, 0);
    t3->addWidget(GroupBox3);

    auto *lewa = new QVBoxLayout;
    auto *gora = new QHBoxLayout;
    gora->addWidget(lHasloCfg);
    gora->addWidget(eHasloCfg);
    gora->addStretch(1);
    lHasloCfg->setBuddy(eHasloCfg);
    lewa->addLayout(gora);
    lewa->addWidget(Label11);
    lewa->addWidget(eSW_Nazwa);
    Label11->setBuddy(eSW_Nazwa);
    lewa->addWidget(GroupBox1);
    auto *upload = new QHBoxLayout;
    upload->addWidget(Label2);
    upload->addWidget(cbUploadDest, 1);
    Label2->setBuddy(cbUploadDest);
    lewa->addLayout(upload);
    // The page control takes the remaining height of the left half.
    lewa->addWidget(pcUploadDestKonf, 1);

    // Right half: the warning, the web server switch and its settings.
    Label14 = nazwij(
        new QLabel(QStringLiteral("UWAGA! Po włączeniu/wyłączeniu serwera należy uruchomić ponownie program!"), panel),
        "Label14");
    // Word wrap with a fixed width lets the long warning break over several lines inside the right
    // column.
    Label14->setWordWrap(true);
    Label14->setFixedWidth(kPrawaKolumna);
    {
        QPalette pal = Label14->palette();
        // The warning is drawn in red, set through the label's palette.
        pal.setColor(QPalette::WindowText, Qt::red);
        Label14->setPalette(pal);
    }
    cbWEB = nazwij(new QCheckBox(QStringLiteral("Włącz serwer WWW"), panel), "cbWEB");
    gbWEB = nazwij(new QGroupBox(QStringLiteral("Nastawy serwera"), panel), "gbWEB");
    Label12 = nazwij(etykieta(QStringLiteral("Port:"), gbWEB), "Label12");
    seWEB_Port = nazwij(port(1, gbWEB), "seWEB_Port");
    Label13 = nazwij(etykieta(QStringLiteral("Hasło:"), gbWEB), "Label13");
    eWEB_Haslo = nazwij(edycja(gbWEB, true), "eWEB_Haslo");
    eWEB_Haslo->setFixedWidth(160);
    // Here the width is 330 − 24 = 306 pixels, handed to each of the two check boxes below.
    const int szerokoscOpcji = kPrawaKolumna - 24;
    cbWEB_Minim =
        nazwij(new TZawijanyCheckBox(QStringLiteral("Po starcie ukryj główne okno (minimalizuj do podajnika)"),
                                     szerokoscOpcji, gbWEB),
               "cbWEB_Minim");
    cbWEB_WymParam = nazwij(
        new TZawijanyCheckBox(QStringLiteral("Włączenie serwera tylko jeśli uruchomiono program z parametrem \"-WEB\""),
                              szerokoscOpcji, gbWEB),
        "cbWEB_WymParam");
    auto *gw = new QGridLayout(gbWEB);
    gw->addWidget(Label12, 0, 0);
    gw->addWidget(seWEB_Port, 0, 1, Qt::AlignLeft);
    gw->addWidget(Label13, 1, 0);
    gw->addWidget(eWEB_Haslo, 1, 1, Qt::AlignLeft);
    gw->addWidget(cbWEB_Minim, 2, 0, 1, 2);
    gw->addWidget(cbWEB_WymParam, 3, 0, 1, 2);
    gw->setColumnStretch(1, 1);
    gw->setVerticalSpacing(3);
    Label12->setBuddy(seWEB_Port);
    Label13->setBuddy(eWEB_Haslo);
    // Fixing gbWEB to the column width keeps the right half at kPrawaKolumna, whatever the
    // check-box texts would ask for.
    gbWEB->setFixedWidth(kPrawaKolumna);

    auto *prawa = new QVBoxLayout;
    prawa->addWidget(Label14);
    prawa->addSpacing(8);
    prawa->addWidget(cbWEB);
    prawa->addWidget(gbWEB);
    prawa->addStretch(1);

    auto *panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    // The left half gets its own widget so that its width can be fixed at kLewaKolumna; the right
    // half is a bare layout.
    auto *lewaWidget = new QWidget(panel);
    lewaWidget->setFixedWidth(kLewaKolumna);
    lewaWidget->setLayout(lewa);
    lewa->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(lewaWidget);
    // This leaves 12 pixels between the two halves.
    panelLayout->addSpacing(12);
    panelLayout->addLayout(prawa);

    bbOK = nazwij(new QPushButton(QStringLiteral("OK"), this), "bbOK");
    bbAnuluj = nazwij(new QPushButton(QStringLiteral("Anuluj"), this), "bbAnuluj");
    for (QPushButton *b : {bbOK, bbAnuluj}) {
        // Neither button becomes the default when it gets focus, so Enter is not taken by a
        // focused button; obsluzKlawisz maps it to OK instead.
        b->setAutoDefault(false);
        b->setMinimumWidth(85);
    }
    auto *przyciski = new QHBoxLayout;
    przyciski->addStretch(1);
    przyciski->addWidget(bbOK);
    przyciski->addWidget(bbAnuluj);

    auto *glowny = new QVBoxLayout(this);
    glowny->addWidget(panel);
    glowny->addLayout(przyciski);
    // The window takes the layout's size and cannot be resized, matching the fixed-size flags set
    // above.
    glowny->setSizeConstraint(QLayout::SetFixedSize);

    // cbWEB uses clicked, which only user clicks emit, so Ustaw calls cbWEBClick itself after
    // setting the box.
    connect(cbWEB, &QCheckBox::clicked, this, &TKonfigEditForm::cbWEBClick);
    connect(cbUploadDest, &QComboBox::currentIndexChanged, this, &TKonfigEditForm::cbUploadDestChange);
    connect(bbOK, &QPushButton::clicked, this, &TKonfigEditForm::bbOKClick);
    // Cancel rejects at once: nothing is checked or saved, and PrzedZatwierdzeniem is not called.
    connect(bbAnuluj, &QPushButton::clicked, this, &QDialog::reject);
    // ZmianaHasla is read at click time, so it may be set after construction; if it is empty, the
    // click does nothing.
    connect(bbZmianaHasla, &QPushButton::clicked, this, [this] {
        if (ZmianaHasla)
            ZmianaHasla();
    });
    // Shows the page that matches the list's starting index before any Ustaw.
    cbUploadDestChange();

    // The window sees keys before its controls.
    const auto kontrolki = findChildren<QWidget *>();
    // Only the controls that exist now get the filter; a child added later does not pass its keys
    // through it.
    for (QWidget *w : kontrolki)
        w->installEventFilter(this);
    // Focus starts on the settings password field.
    eHasloCfg->setFocus();
}

void TKonfigEditForm::Ustaw(const TKonfig &k)
{
    eHasloCfg->setText(k.HasloCfg);
    eSW_Nazwa->setText(k.SW_Nazwa);
    // Branch code 1 to 16 becomes index 0 to 15, so code 7 selects "Mazowiecki (07)"; a code of 0
    // gives −1, which leaves nothing selected.
    cbOddzial->setCurrentIndex(k.Oddzial() - 1);
    cbSW->setCurrentIndex(k.Lekarz ? 1 : 0);
    eSW_ID->setText(k.SW_ID);
    eLogin->setText(k.Login);
    ePass->setText(k.Pass);
    eMFA_Sekret->setText(k.MFA_Sekret);
    // Only 5 selects the second entry; any other stored value, for example 3, shows as "2" and is
    // saved as 2 by Podaj.
    cbCWU_Wersja->setCurrentIndex(k.CWU_Wersja == 5 ? 1 : 0);
    // Values 0 to 2 select their entry; a larger value gives −1, meaning no selection, and Podaj
    // then leaves UploadDest as it was.
    cbUploadDest->setCurrentIndex(static_cast<int>(k.UploadDest) <= 2 ? static_cast<int>(k.UploadDest) : -1);
    eFTP_Host->setText(k.ftp_Host);
    seFTP_Port->setValue(k.ftp_Port);
    eFTP_User->setText(k.ftp_User);
    eFTP_Pass->setText(k.ftp_Pass);
    cbFTP_Passive->setChecked(k.ftp_Passive);
    cbFTP_SSL->setChecked(k.ftp_SSL);
    eHttpAdres->setText(k.http_Adres);
    cbWEB->setChecked(k.srv_Aktywny);
    seWEB_Port->setValue(k.srv_Port);
    eWEB_Haslo->setText(k.srv_Haslo);
    cbWEB_Minim->setChecked(k.srv_Minim);
    cbWEB_WymParam->setChecked(k.srv_WymParam);
    // setChecked emits no clicked signal, so the server group's enabled state is set here; the
    // upload page is set again too, including when the index did not change.
    cbWEBClick();
    cbUploadDestChange();
}

void TKonfigEditForm::Podaj(TKonfig &k) const
{
    // Reads every field back into k; members the window does not show are left as they were, which
    // is why EdytujKonfiguracje starts from a copy of the full record.
    k.HasloCfg = eHasloCfg->text();
    k.SW_Nazwa = eSW_Nazwa->text();
    // Index 0 to 15 gives branch code 1 to 16.
    k.setOddzial(static_cast<std::uint8_t>(cbOddzial->currentIndex() + 1));
    k.Lekarz = cbSW->currentIndex() == 1;
    k.SW_ID = eSW_ID->text();
    k.Login = eLogin->text();
    k.Pass = ePass->text();
    // Blanks alone mean no secret; anything else was checked by SprawdzPola.
    k.MFA_Sekret = eMFA_Sekret->text().trimmed().isEmpty() ? QString() : eMFA_Sekret->text();
    // Index 1 stores 5; any other index stores 2.
    k.CWU_Wersja = cbCWU_Wersja->currentIndex() == 1 ? 5 : 2;
    // With no entry selected (−1), the stored destination stays as it was.
    if (cbUploadDest->currentIndex() >= 0)
        k.UploadDest = static_cast<TKonfig::TUploadDest>(cbUploadDest->currentIndex());
    k.ftp_Host = eFTP_Host->text();
    // The spin-box range keeps the value within 16 bits, so the cast does not cut it.
    k.ftp_Port = static_cast<std::uint16_t>(seFTP_Port->value());
    k.ftp_User = eFTP_User->text();
    k.ftp_Pass = eFTP_Pass->text();
    k.ftp_Passive = cbFTP_Passive->isChecked();
    k.ftp_SSL = cbFTP_SSL->isChecked();
    k.http_Adres = eHttpAdres->text();
    k.srv_Aktywny = cbWEB->isChecked();
    k.srv_Port = static_cast<std::uint16_t>(seWEB_Port->value());
    k.srv_Haslo = eWEB_Haslo->text();
    k.srv_Minim = cbWEB_Minim->isChecked();
    k.srv_WymParam = cbWEB_WymParam->isChecked();
}

void TKonfigEditForm::cbWEBClick()
{
    // The server settings can be used only while the switch is on.
    UstawDostepnoscGrupy(gbWEB, cbWEB->isChecked());
}

void TKonfigEditForm::cbUploadDestChange()
{
    // "Nie", "FTP", "HTTP" show the empty page, the FTP fields, the address and example.
    const int page = cbUploadDest->currentIndex();
    // The entry index equals the page index; with nothing selected (−1), the empty first page is
    // shown.
    pcUploadDestKonf->setCurrentIndex(page >= 0 ? page : 0);
}

bool TKonfigEditForm::SprawdzPola()
{
    const QString sekret = eMFA_Sekret->text();
    // Only a non-blank secret is checked; blanks alone pass and Podaj stores them as no secret.
    // chopped(1) drops the label's trailing colon, so the message names "Sekret MFA (TOTP)".
    if (!sekret.trimmed().isEmpty() && !base32Decode(sekret)) {
        // The message names the field; the secret itself is never shown.
        KomunikatBledu(QStringLiteral("Pole \u201E%1\u201D zawiera nieprawidłowy sekret: oczekiwano tekstu w kodowaniu "
                                      "base32 (litery A\u2013Z i cyfry 2\u20137).")
                           .arg(lMFA_Sekret->text().chopped(1)),
                       this);
        // Focus and a full selection let the user retype the secret at once; returning false keeps
        // bbOKClick from going on, so the window stays open.
        eMFA_Sekret->setFocus();
        eMFA_Sekret->selectAll();
        return false;
    }
    return true;
}

void TKonfigEditForm::bbOKClick()
{
    // The fields are checked first, then the caller's hook runs, which saves the file in
    // EdytujKonfiguracje; a failure in either returns with the window open and the entries kept.
    if (!SprawdzPola())
        return;
    if (PrzedZatwierdzeniem && !PrzedZatwierdzeniem())
        return;
    // Reached only when both steps passed, or when no hook is set.
    accept();
}

void TKonfigEditForm::showEvent(QShowEvent *event)
{
    // The button is shown only when a handler is set, so ZmianaHasla must be set before the window
    // is shown.
    bbZmianaHasla->setVisible(static_cast<bool>(ZmianaHasla));
    QDialog::showEvent(event);
}

bool TKonfigEditForm::obsluzKlawisz(const QKeyEvent *event)
{
    // Keys with Ctrl, Alt or Meta go on to the control; Shift alone does not stop the mapping.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // click() runs bbOKClick just as a mouse click would, so Enter goes through the same
        // checks and the same save.
        bbOK->click();
        return true;
    case Qt::Key_Escape:
        // Escape rejects through the Cancel button's connection.
        bbAnuluj->click();
        return true;
    default:
        return false;
    }
}

bool TKonfigEditForm::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the key, so the focused control never sees an Enter or Escape that
    // was handled.
    if (event->type() == QEvent::KeyPress && obsluzKlawisz(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TKonfigEditForm::keyPressEvent(QKeyEvent *event)
{
    // Keys that reach the window itself get the same mapping; any other key goes to QDialog's own
    // handling.
    if (!obsluzKlawisz(event))
        QDialog::keyPressEvent(event);
}

} // namespace pelmora
