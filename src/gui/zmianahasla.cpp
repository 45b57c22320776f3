// SPDX-License-Identifier: MIT
#include "gui/zmianahasla.h"

#include <memory>

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "config/konfigpola.h"
#include "entitlement/checkservice.h"
#include "gui/dialogs.h"
#include "gui/konfigeditform.h"

namespace pelmora {

// The checks run in a fixed order and return the first problem's message, or an empty string when
// all pass. For example, "Abcdefg1" passes, "abcdefgh1" fails for lack of an upper-case letter,
// and "Abcdefgh" fails for lack of a digit or special sign. The length counts UTF-16 units.
QString SprawdzNoweHaslo(const QString &stare, const QString &nowe, const QString &powtorzone)
{
    if (stare.isEmpty())
        return QStringLiteral("Podaj dotychczasowe hasło.");
    if (nowe.isEmpty())
        return QStringLiteral("Podaj nowe hasło.");
    if (nowe != powtorzone)
        return QStringLiteral("Nowe hasło i jego powtórzenie są różne.");
    if (nowe == stare)
        return QStringLiteral("Nowe hasło musi być inne niż dotychczasowe.");
    // Checked before the character loop, so an over-long password gets this message rather than
    // the requirements one.
    if (nowe.size() > kMaxDlugoscTekstuKonfiguracji)
        return QStringLiteral("Nowe hasło jest za długie (najwyżej %1 znaków).").arg(kMaxDlugoscTekstuKonfiguracji);
    bool mala = false;
    bool wielka = false;
    bool cyfra = false;
    bool specjalny = false;
    for (const QChar c : nowe) {
        // A tab or line break cannot be typed at the service's own page either, and would not
        // survive the configuration file's text field.
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("Nowe hasło nie może zawierać znaków sterujących (np. tabulatora).");
        mala = mala || c.isLower();
        wielka = wielka || c.isUpper();
        cyfra = cyfra || c.isDigit();
        // A space is neither a letter, a digit nor a special sign, so it counts toward no class.
        specjalny = specjalny || (!c.isLetterOrNumber() && !c.isSpace());
    }
    if (nowe.size() < 8 || !mala || !wielka || !(cyfra || specjalny))
        return QStringLiteral("Nowe hasło nie spełnia wymagań: musi mieć co najmniej 8 znaków, w tym małą i wielką "
                              "literę oraz cyfrę lub znak specjalny.");
    return {};
}

namespace {

QLineEdit *poleHasla(QWidget *parent, const char *nazwa)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1StringView(nazwa));
    e->setEchoMode(QLineEdit::Password);
    // One character above the limit lets an over-long paste reach SprawdzNoweHaslo and get its
    // message instead of being cut silently.
    e->setMaxLength(kMaxDlugoscTekstuKonfiguracji + 1);
    e->setMinimumWidth(200);
    return e;
}

// What the change's thread hands back.
struct WynikZmiany
{
    bool ok = false;
    QString komunikat;
};

} // namespace

// The service is held by reference and must outlive the form. The file path is where a successful
// change is written.
TZmianaHaslaForm::TZmianaHaslaForm(TSerwisSprawdzania &serwis, QString plikKonfiguracji, QWidget *parent)
    : QDialog(parent), m_serwis(serwis), m_plik(std::move(plikKonfiguracji))
{
    setObjectName(QStringLiteral("ZmianaHaslaForm"));
    setWindowTitle(QStringLiteral("Zmiana hasła eWUŚ"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    const QString login = m_serwis.KopiaKonfiguracji().Login;
    lOpis = new QLabel(QStringLiteral("Zmiana hasła operatora \u201E%1\u201D w systemie eWUŚ.\n"
                                      "Nowe hasło: co najmniej 8 znaków, w tym mała i wielka litera\n"
                                      "oraz cyfra lub znak specjalny.")
                           .arg(login),
                       this);
    lOpis->setObjectName(QStringLiteral("lOpis"));
    // Plain text keeps a login containing markup from being rendered.
    lOpis->setTextFormat(Qt::PlainText);
    lStare = new QLabel(QStringLiteral("Dotychczasowe hasło:"), this);
    eStare = poleHasla(this, "eStare");
    lNowe = new QLabel(QStringLiteral("Nowe hasło:"), this);
    eNowe = poleHasla(this, "eNowe");
    lNowe2 = new QLabel(QStringLiteral("Powtórz nowe hasło:"), this);
    eNowe2 = poleHasla(this, "eNowe2");
    lStare->setBuddy(eStare);
    lNowe->setBuddy(eNowe);
    lNowe2->setBuddy(eNowe2);
    lPostep = new QLabel(QStringLiteral("Trwa zmiana hasła w systemie eWUŚ…"), this);
    lPostep->setObjectName(QStringLiteral("lPostep"));
    // Keeps its room while hidden, so the window does not jump.
    QSizePolicy sp = lPostep->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    lPostep->setSizePolicy(sp);
    lPostep->hide();

    bbOK = new QPushButton(QStringLiteral("Zmień hasło"), this);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbOK->setDefault(true);
    bbAnuluj = new QPushButton(QStringLiteral("Anuluj"), this);
    bbAnuluj->setObjectName(QStringLiteral("bbAnuluj"));
    bbAnuluj->setAutoDefault(false);
    connect(bbOK, &QPushButton::clicked, this, &TZmianaHaslaForm::bbOKClick);
    connect(bbAnuluj, &QPushButton::clicked, this, &TZmianaHaslaForm::reject);

    auto *pola = new QGridLayout;
    pola->addWidget(lStare, 0, 0);
    pola->addWidget(eStare, 0, 1);
    pola->addWidget(lNowe, 1, 0);
    pola->addWidget(eNowe, 1, 1);
    pola->addWidget(lNowe2, 2, 0);
    pola->addWidget(eNowe2, 2, 1);
    auto *przyciski = new QHBoxLayout;
    przyciski->addWidget(lPostep, 1);
    przyciski->addWidget(bbOK);
    przyciski->addWidget(bbAnuluj);
    auto *glowny = new QVBoxLayout(this);
    glowny->addWidget(lOpis);
    glowny->addLayout(pola);
    glowny->addLayout(przyciski);
    glowny->setSizeConstraint(QLayout::SetFixedSize);
    // The stored password is the old one (an expired one included): the desk need not know it to
    // renew it. It stays masked and cannot be copied out.
    eStare->setText(m_serwis.KopiaKonfiguracji().Pass);
    (eStare->text().isEmpty() ? eStare : eNowe)->setFocus();
}

TZmianaHaslaForm::~TZmianaHaslaForm()
{
    // The thread is still working when the form goes. The form waits for it, frees it, and undoes
    // the override cursor that ustawZajety(true) set, since ustawZajety(false) will not run.
    if (m_watek) {
        m_watek->wait();
        delete m_watek;
        m_watek = nullptr;
        QGuiApplication::restoreOverrideCursor();
    }
}

void TZmianaHaslaForm::reject()
{
    // The service is being asked: the answer decides what is stored, so the window waits for it.
    if (zajety())
        return;
    // The title-bar close also ends in reject, so it too is held off while busy.
    QDialog::reject();
}

void TZmianaHaslaForm::ustawZajety(bool zajety)
{
    // Override cursors stack: each ustawZajety(true) must be matched by exactly one restore, done
    // here, in the finished handler or in the destructor.
    for (QWidget *w : {static_cast<QWidget *>(eStare), static_cast<QWidget *>(eNowe), static_cast<QWidget *>(eNowe2),
                       static_cast<QWidget *>(bbOK), static_cast<QWidget *>(bbAnuluj)})
        w->setEnabled(!zajety);
    lPostep->setVisible(zajety);
    if (zajety)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void TZmianaHaslaForm::bbOKClick()
{
    if (zajety())
        return;
    // Without a login there is no account to change the password of.
    if (m_serwis.KopiaKonfiguracji().Login.trimmed().isEmpty()) {
        KomunikatBledu(QStringLiteral("W konfiguracji nie ma loginu do eWUŚ: wpisz go najpierw w oknie "
                                      "\u201EKonfiguracja\u201D."),
                       this);
        return;
    }
    const QString stare = eStare->text();
    const QString nowe = eNowe->text();
    if (const QString problem = SprawdzNoweHaslo(stare, nowe, eNowe2->text()); !problem.isEmpty()) {
        KomunikatBledu(problem, this);
        // Focus goes back to the old-password field if it is empty, otherwise to the new one, with
        // its text selected.
        QLineEdit *pole = stare.isEmpty() ? eStare : eNowe;
        pole->setFocus();
        pole->selectAll();
        return;
    }
    // The exchange may take many seconds; the window keeps painting meanwhile.
    auto wynik = std::make_shared<WynikZmiany>();
    TSerwisSprawdzania *serwis = &m_serwis;
    m_watek = QThread::create(
        [serwis, stare, nowe, wynik] { wynik->ok = serwis->ZmienHaslo(stare, nowe, wynik->komunikat); });
    m_watek->setObjectName(QStringLiteral("ZmianaHasla"));
    // The handler runs on the form's thread after the work thread ends. wait() makes sure the
    // thread has fully stopped before it is deleted. The field is cleared before poZmianie shows
    // any message.
    connect(m_watek, &QThread::finished, this, [this, wynik] {
        m_watek->wait();
        delete m_watek;
        m_watek = nullptr;
        ustawZajety(false);
        poZmianie(wynik->ok, wynik->komunikat);
    });
    // The busy state is set before the start, so the finished handler's restore always has a
    // matching cursor.
    ustawZajety(true);
    m_watek->start();
}

// On failure, the window stays open with the old-password field selected and emits false. On
// success it records the change, writes the service's current configuration to the file, and emits
// true before closing.
void TZmianaHaslaForm::poZmianie(bool ok, const QString &komunikat)
{
    if (!ok) {
        // Nothing changed: the service's reason, and the window stays for another try.
        KomunikatBledu(QStringLiteral("Hasło do eWUŚ nie zostało zmienione.\n%1").arg(komunikat), this);
        eStare->setFocus();
        eStare->selectAll();
        emit zmianaZakonczona(false);
        return;
    }
    m_zmienione = true;
    // The service holds the new password now; the file gets the same record.
    const QString blad = ZapiszKonfiguracjePodBlokada(m_serwis.KopiaKonfiguracji(), m_plik);
    if (blad.isEmpty()) {
        KomunikatInformacji(komunikat, this);
    } else {
        // The service has already accepted the new password, so a failed save still counts as a
        // change and the window still closes.
        KomunikatBledu(QStringLiteral("%1\n\nSystem eWUŚ przyjął nowe hasło, ale nie udało się zapisać go w "
                                      "konfiguracji:\n%2\nDo zamknięcia programu sprawdzenia będą używać nowego "
                                      "hasła; wpisz je w konfiguracji.")
                           .arg(komunikat, blad),
                       this);
    }
    emit zmianaZakonczona(true);
    accept();
}

// Runs the form modally. It returns the form's own success flag, not exec's result, so a change
// whose save failed still returns true.
bool ZmienHasloEWUS(TSerwisSprawdzania &serwis, const QString &plikKonfiguracji, QWidget *parent)
{
    TZmianaHaslaForm form(serwis, plikKonfiguracji, parent);
    (void)form.exec();
    return form.zmienione();
}

} // namespace pelmora
