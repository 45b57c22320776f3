// SPDX-License-Identifier: MIT
#include "entitlement/checkresult.h"

#include "entitlement/pesel.h"

namespace pelmora {

// Returns every field of the record to empty or false, so one record can carry a fresh request
// without an earlier check's outcome.
void TeWUS_SprawdzPeselData::Czysc()
{
    Pesel.clear();
    DanePacjenta.Czysc();
    LoginErr = false;
    LoginErrMsg.clear();
    HasloWygaslo = false;
    BladWymiany.clear();
    BladZapisu = false;
    NiezapisaneFolder.clear();
    NiezapisanePowod.clear();
}

QString KomunikatNiezapisanegoPotwierdzenia(const TeWUS_SprawdzPeselData &data)
{
    // An empty reason means the confirmation was stored or storing was off, so there is no
    // message.
    if (data.NiezapisanePowod.isEmpty())
        return {};
    QString powod = data.NiezapisanePowod.trimmed();
    // The template adds its own ". " after the reason, so trailing dots are removed: "brak
    // miejsca." becomes "brak miejsca", not "brak miejsca..".
    while (powod.endsWith(u'.'))
        powod.chop(1);
    return QStringLiteral("Nie udało się zapisać potwierdzenia sprawdzenia w folderze „%1”: %2. "
                          "Odpowiedź eWUŚ nie została zachowana.")
        .arg(data.NiezapisaneFolder, powod);
}

TKolorRGB KolorInfoPesel(bool peselOK)
{
    return peselOK ? kKolorNiebieski : kKolorCzerwony;
}

QStringList LinieInformacji(const TDanePacjenta &dane)
{
    QStringList linie;
    // An entry with an empty code shows its value alone; otherwise it shows as "kod: wartosc".
    for (const TInformacjaDodatkowa &info : dane.informacje)
        linie << (info.kod.isEmpty() ? info.wartosc : QStringLiteral("%1: %2").arg(info.kod, info.wartosc));
    // The note about omitted entries comes only when the answer counted some, and always as the
    // last line.
    if (dane.informacjePominiete > 0)
        linie << QStringLiteral("(pominięto dalsze informacje: %1)").arg(dane.informacjePominiete);
    return linie;
}

TKomunikatWyniku ZbudujKomunikat(const QString &typedPesel, const TeWUS_SprawdzPeselData &data,
                                 TLamanieLinii lamanie)
{
    TKomunikatWyniku wynik;
    // A login failure carries only its message; the text and colours stay at their defaults.
    if (data.LoginErr) {
        wynik.LoginErr = true;
        wynik.LoginErrMsg = data.LoginErrMsg;
        return wynik;
    }
    const bool web = lamanie == TLamanieLinii::Web;
    const TDanePacjenta &dane = data.DanePacjenta;
    // Names come from the service, so they are HTML-escaped for the web page only.
    const QString nazwisko = web ? dane.nazwisko.toHtmlEscaped() : dane.nazwisko;
    const QString imie = web ? dane.imie.toHtmlEscaped() : dane.imie;

    QString tresc;
    switch (dane.res) {
    case dcrBrakWCWU:
        tresc = QStringLiteral("Brak pacjenta w CWU!");
        wynik.KolorTla = kKolorCzerwony;
        break;
    case dcrOK: {
        bool kobieta = false;
        // When the PESEL cannot be decoded, the masculine form is used.
        const bool kobietaZnana = Pesel_Dekoduj(dane.pesel, nullptr, &kobieta);
        const QString forma = kobietaZnana && kobieta ? QStringLiteral("UBEZPIECZONA") : QStringLiteral("UBEZPIECZONY");
        tresc = QStringLiteral("%1 %2 - %3").arg(nazwisko, imie, forma);
        wynik.KolorTla = kKolorZielony;
        break;
    }
    case dcrNieUbezpieczony:
        tresc = QStringLiteral("%1 %2 - Brak ubezpieczenia!!!").arg(nazwisko, imie);
        wynik.KolorTla = kKolorCzerwony;
        break;
    // Any other result shows a generic read error on black.
    default:
        tresc = QStringLiteral("Błąd podczas odczytu danych z systemu.");
        wynik.KolorTla = kKolorCzarny;
        break;
    }
    // The typed PESEL is escaped on the web too: a check only runs for digits, but the
    // page must never carry markup it did not make.
    const QString pesel = web ? typedPesel.toHtmlEscaped() : typedPesel;
    wynik.Tekst = (web ? QStringLiteral("eWUŚ: [PESEL %1]<br>%2") : QStringLiteral("eWUŚ: [PESEL %1]\r%2"))
                      .arg(pesel, tresc);
    // The answer's additional informations, one line each under the message.
    const QString przerwa = web ? QStringLiteral("<br>") : QStringLiteral("\r");
    for (const QString &linia : LinieInformacji(dane))
        wynik.Tekst += przerwa + (web ? linia.toHtmlEscaped() : linia);
    // White text suits each of the red, green and black backgrounds set above.
    wynik.KolorTekstu = kKolorBialy;
    return wynik;
}

} // namespace pelmora
