// SPDX-License-Identifier: MIT
#include "webfixture.h"

#include <QDir>
#include <QRegularExpression>

#include "entitlement/checkservice.h"
#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "simprocess.h"

using namespace Qt::StringLiterals;

namespace pelmora::test {

const QString WebFixture::kHaslo = u"Tajne-Hasło1"_s;
const QString WebFixture::kNazwaSW = u"Przychodnia <b>\"Zdrowie\" & Syn</b>"_s;

WebFixture::WebFixture() = default;

// The web front end goes first because it holds a reference to the service. m_home is declared
// first, so the temporary folder outlives all three.
WebFixture::~WebFixture()
{
    m_web.reset();
    m_serwis.reset();
    m_sim.reset();
}

bool WebFixture::start(const QStringList &simOptions, TWebOpcje opcje, const QString &haslo)
{
    m_sim = std::make_unique<sim::SimProcess>();
    // The ewus-sim account has the same login and SW id as the configuration below. Caller options
    // are appended after it.
    if (!m_sim->start(QStringList{u"--account=TEST1:haslo:1:SWD:123456789"_s} + simOptions)) {
        m_error = m_sim->error();
        return false;
    }
    TKonfig k;
    k.Login = u"TEST1"_s;
    // konfigPass is set by the caller and may differ from the "haslo" given to the sim account.
    k.Pass = konfigPass;
    k.CWU_Wersja = static_cast<std::uint8_t>(konfigWersjaCWU);
    k.SW_ID = u"123456789"_s;
    k.setOddzial(1);
    k.SW_Nazwa = kNazwaSW;
    k.srv_Aktywny = true;
    k.srv_Haslo = haslo;
    m_serwis = std::make_unique<TSerwisSprawdzania>(
        k, std::make_unique<Tqx_eWUS>(MakeHttpsPoster(m_sim->caFile()), m_sim->baseUrl()), m_home.path());
    opcje.host = "127.0.0.1";
    // The default port is replaced with 0 so the front end takes a free port, as the header
    // describes.
    if (opcje.port == TWebOpcje::kPortStartowy)
        opcje.port = 0;
    // Each error text from the web module is collected. A port of 0 or less means it did not
    // start, and the collected texts become the error.
    m_web = std::make_unique<TdmWEB>(*m_serwis, nullptr, opcje, [this](const QString &t) { m_reported << t; });
    if (m_web->port() <= 0) {
        m_error = m_reported.join(u'\n');
        return false;
    }
    return true;
}

int WebFixture::port() const
{
    // Gives 0 before start, and after a start that failed before the web part was built.
    return m_web ? m_web->port() : 0;
}

QStringList WebFixture::checksSent() const
{
    // Each logged request other than login or logout counts as one check. Its PESEL is taken from
    // numer_pesel, and a body without that element contributes an empty string.
    static const QRegularExpression peselRe(u"<ewus:numer_pesel>([^<]*)<"_s);
    QStringList out;
    for (const sim::LoggedRequest &r : m_sim->requests()) {
        const QString body = QString::fromUtf8(r.body);
        if (!body.contains(u"<login"_s) && !body.contains(u"<logout"_s))
            out << peselRe.match(body).captured(1);
    }
    return out;
}

int WebFixture::confirmationsStored() const
{
    // Counts the files in eWUS_Potwierdzenia under the temporary home folder; a missing folder
    // gives 0.
    return static_cast<int>(QDir(m_home.path() + u"/eWUS_Potwierdzenia"_s).entryList(QDir::Files).size());
}

} // namespace pelmora::test
