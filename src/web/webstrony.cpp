// SPDX-License-Identifier: MIT
#include "web/webstrony.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace pelmora {

// Shown as the result box's HTML until the first check; it is inserted unescaped, so it must stay
// valid markup.
const QString TIWMainForm::kPoczatek = u"Wprowadź PESEL w powyższym oknie i wciśnij przycisk \"eWUŚ\"."_s;

QString HtmlTekst(const QString &tekst)
{
    // toHtmlEscaped covers & < > and the double quote but not the apostrophe, which the next line
    // adds so single-quoted attributes are covered as well.
    QString out = tekst.toHtmlEscaped();
    out.replace(u'\'', u"&#39;"_s);
    return out;
}

QString KlasaTla(const TKolorRGB &kolor)
{
    // Any colour other than the two exact matches, including an unset one, gets the black
    // background class.
    if (kolor == kKolorZielony)
        return u"tlo-zielone"_s;
    if (kolor == kKolorCzerwony)
        return u"tlo-czerwone"_s;
    return u"tlo-czarne"_s;
}

QString KlasaInfo(bool peselOK)
{
    return peselOK ? u"info ok"_s : u"info zle"_s;
}

QString ProgInfo()
{
    // The version comes from the build-time version macro, so the footer shows the version the
    // program was built with.
    return u"%1 v%2"_s.arg(u"Pelmora"_s, QStringLiteral(PELMORA_VERSION));
}

QString AdresProducenta()
{
    // An unset variable and one set to an empty string both fall back to the built-in default
    // address.
    QString adres = qEnvironmentVariable("PELMORA_MAKER_URL");
    if (adres.isEmpty())
        adres = u"https://pelmora.pl"_s;
    return adres;
}

namespace {

QString stopka()
{
    const QString adres = AdresProducenta();
    const QUrl url(adres);
    // Only a valid http or https address becomes a link, so a value from the environment with
    // another scheme never lands in an href; otherwise the footer carries just the program
    // information. The link text is the host alone.
    const bool bezpieczny = url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http");
    QString link;
    if (bezpieczny)
        link = u"<a id=\"lProducent\" href=\"%1\" target=\"_blank\" rel=\"noopener noreferrer\">%2</a>"_s.arg(
            HtmlTekst(adres), HtmlTekst(url.host()));
    // The multi-argument arg substitutes all placeholders in one pass, so a % sequence inside
    // already escaped text is not replaced again.
    return u"<div class=\"stopka\"><span id=\"lProgInfo\">%1</span>%2</div>"_s.arg(HtmlTekst(ProgInfo()), link);
}

QByteArray strona(const QString &swNazwa, const QString &tytulStrony, const QString &tresc, const QString &alert)
{
    // The title, the window name and the alert are escaped here, but tresc goes in as given:
    // callers must pass finished markup with any user text already escaped. The stylesheet and
    // script are linked by path and served from StylStron and SkryptStron.
    QString html =
        u"<!DOCTYPE html>\n<html lang=\"pl\"><head><meta charset=\"UTF-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>%1</title><link rel=\"stylesheet\" href=\"/app.css\">"
        "<script src=\"/app.js\" defer></script></head><body>"
        "<div class=\"okno\"><div id=\"lSW\" class=\"tytul\">%2</div>%3</div>%4%5</body></html>\n"_s.arg(
            HtmlTekst(tytulStrony), HtmlTekst(swNazwa), tresc,
            alert.isEmpty() ? QString()
                            : u"<p id=\"alert\" class=\"alert\" role=\"alert\">%1</p>"_s.arg(HtmlTekst(alert)),
            stopka());
    return html.toUtf8();
}

} // namespace

QByteArray TIWInitForm::Html() const
{
    // The password field is always sent empty, so the page never carries a password back.
    const QString tresc = u"<form id=\"fLogin\" method=\"post\" action=\"/zaloguj\" autocomplete=\"off\">"
                          "<label id=\"IWLabel1\" for=\"eHaslo\">Podaj hasło aby zalogować się do programu:</label>"
                          "<input id=\"eHaslo\" name=\"haslo\" type=\"password\" value=\"\" autofocus>"
                          "<button id=\"bZaloguj\" type=\"submit\">Zaloguj</button></form>"_s;
    return strona(SW_Nazwa, u"Pelmora - logowanie"_s, tresc, Alert);
}

QByteArray TIWMainForm::Html() const
{
    // An empty class leaves just "wynik"; "tlo-zielone" gives "wynik tlo-zielone", matching the
    // rules in StylStron.
    const QString wynikKlasa = WynikKlasa.isEmpty() ? u"wynik"_s : u"wynik "_s + WynikKlasa;
    // The PESEL text is escaped, while WynikHtml is inserted raw because it is already HTML; the
    // ids here are the ones SkryptStron looks up.
    const QString tresc =
        u"<form id=\"fSprawdz\" method=\"post\" action=\"/sprawdz\" autocomplete=\"off\">"
        "<input id=\"ePesel\" name=\"pesel\" type=\"text\" value=\"%1\" maxlength=\"64\" inputmode=\"numeric\" "
        "aria-label=\"PESEL\" autofocus>"
        "<button id=\"bbeWUS\" type=\"submit\">eWUŚ</button></form>"
        "<div id=\"lPeselInfo\" class=\"%2\">%3</div>"
        "<div id=\"leWUSInfo\" class=\"%4\">%5</div>"_s.arg(HtmlTekst(Pesel), KlasaInfo(PeselOK), HtmlTekst(PeselInfo),
                                                            wynikKlasa, WynikHtml);
    return strona(SW_Nazwa, u"Pelmora - eWUŚ"_s, tresc, Alert);
}

const QByteArray &StylStron()
{
    // Built once on first call and returned by reference; its class names must match what
    // KlasaTla, KlasaInfo and the page builders emit.
    static const QByteArray styl = R"css(
body { font-family: Tahoma, "DejaVu Sans", sans-serif; font-size: 13px; margin: 16px; background: #fff; }
.okno { width: 369px; min-height: 169px; box-sizing: border-box; background: #e4e4e4; border: 1px solid #808080;
        position: relative; }
.tytul { background: #a0a0a0; color: #000; font-weight: bold; font-size: 12pt; padding: 3px 6px; height: 22px;
         overflow: hidden; white-space: nowrap; text-overflow: ellipsis; }
form { margin: 0; padding: 8px 8px 0 8px; }
#IWLabel1 { display: block; margin: 6px 0 8px 0; }
#eHaslo, #ePesel { font-family: "Courier New", "DejaVu Sans Mono", monospace; font-size: 12pt; width: 200px;
                   padding: 2px 4px; border: 1px solid #808080; }
#bZaloguj { margin-left: 8px; padding: 2px 10px; }
#bbeWUS { margin-left: 8px; padding: 2px 10px; color: #0000ff; font-weight: bold; }
.info { font-family: "Courier New", "DejaVu Sans Mono", monospace; font-size: 10pt; font-style: italic;
        padding: 4px 8px 2px 8px; min-height: 14px; white-space: nowrap; overflow: hidden; }
.info.ok { color: #0000ff; }
.info.zle { color: #ff0000; }
.wynik { font-family: "Courier New", "DejaVu Sans Mono", monospace; font-size: 10pt; font-weight: bold;
         text-align: center; margin: 2px 8px 8px 8px; padding: 4px; overflow-wrap: anywhere; }
.tlo-zielone { background: #008000; color: #fff; }
.tlo-czerwone { background: #ff0000; color: #fff; }
.tlo-czarne { background: #000; color: #fff; }
.alert { width: 369px; box-sizing: border-box; color: #ff0000; font-weight: bold; margin: 4px 0; }
.stopka { width: 369px; display: flex; justify-content: space-between; margin-top: 3px; font-size: 11px; }
#lProgInfo { color: #ff0000; }
.stopka a { color: #000080; }
)css";
    return styl;
}

// The script finds its forms by id and does nothing on a page without them. Result lines are added
// as text nodes, so they are never parsed as HTML, and on o.zaloguj, a session not logged in, it
// reloads the root page. The trwa and wToku guards keep the submit and change events from posting
// the same request twice.
const QByteArray &SkryptStron()
{
    // Progressive: the forms work without it; with it the page changes in place.
    static const QByteArray skrypt = R"js('use strict';
(function () {
  function post(url, data) {
    return fetch(url, {
      method: 'POST', credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json', 'Accept': 'application/json' },
      body: JSON.stringify(data)
    }).then(function (r) { return r.json(); });
  }
  function bladPolaczenia() { window.alert('Brak połączenia z programem.'); }

  var fLogin = document.getElementById('fLogin');
  if (fLogin) {
    var eHaslo = document.getElementById('eHaslo');
    var trwa = false;
    var zaloguj = function (ev) {
      if (ev) ev.preventDefault();
      if (trwa) return;
      trwa = true;
      post('/api/zaloguj', { haslo: eHaslo.value }).then(function (o) {
        trwa = false;
        if (o.ok) { window.location.replace('/'); return; }
        eHaslo.value = '';
        if (o.alert) window.alert(o.alert);
        eHaslo.focus();
      }, function () { trwa = false; bladPolaczenia(); });
    };
    fLogin.addEventListener('submit', zaloguj);
    eHaslo.addEventListener('change', zaloguj);
  }

  var fSprawdz = document.getElementById('fSprawdz');
  if (fSprawdz) {
    var ePesel = document.getElementById('ePesel');
    var lPeselInfo = document.getElementById('lPeselInfo');
    var leWUSInfo = document.getElementById('leWUSInfo');
    var wToku = null;
    var sprawdz = function (ev) {
      if (ev) ev.preventDefault();
      var t = ePesel.value;
      if (wToku === t) return; // the field's change and the button together check once
      wToku = t;
      leWUSInfo.textContent = '';
      leWUSInfo.className = 'wynik';
      post('/api/sprawdz', { pesel: t }).then(function (o) {
        wToku = null;
        if (o.zaloguj) { window.location.replace('/'); return; }
        lPeselInfo.textContent = o.info || '';
        lPeselInfo.className = o.peselOK ? 'info ok' : 'info zle';
        if (o.wynik) {
          o.wynik.linie.forEach(function (linia, i) {
            if (i > 0) leWUSInfo.appendChild(document.createElement('br'));
            leWUSInfo.appendChild(document.createTextNode(linia));
          });
          leWUSInfo.className = 'wynik ' + o.wynik.klasa;
          ePesel.focus();
        }
        // An alert that comes with a result follows it, once the result is on screen.
        if (o.alert) window.setTimeout(function () { window.alert(o.alert); }, 0);
      }, function () { wToku = null; bladPolaczenia(); });
    };
    fSprawdz.addEventListener('submit', sprawdz);
    ePesel.addEventListener('change', sprawdz);
  }
})();
)js";
    // The same static object is returned on each call, so callers may keep the reference.
    return skrypt;
}

} // namespace pelmora
