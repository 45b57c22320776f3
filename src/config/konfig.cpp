// SPDX-License-Identifier: MIT
#include "config/konfig.h"

#include <algorithm>

#include <QFileInfo>

#include "cipher/encryptedxml.h"
#include "config/konfigpola.h"
#include "platform/programpath.h"
#include "util/ansi.h"
#include "util/errors.h"
#include "xml/xmldocument.h"

namespace pelmora {
namespace {

const QString kKorzen = QStringLiteral("KonfigLogowanie");
const QString kStaryZapis = QStringLiteral("ftp_Zapisz");

} // namespace

TKonfig::TKonfig()
{
    setOddzial(1);
}

void TKonfig::setOddzial(std::uint8_t value)
{
    FOddzial = value == 0 ? 1 : std::min<std::uint8_t>(value, 16);
}

bool TKonfig::CzytajZPliku()
{
    return CzytajZPliku(PodajNazwePliku());
}

bool TKonfig::CzytajZPliku(const QString &fileName)
{
    TqxXML document(false);
    // A file cut short (a full disk, a copy interrupted) still decrypts to the start of a
    // valid document; only a text that parses to its end counts, else a password cut to
    // its first letters would be used and saved back.
    if (!CzytajXMLSzyfr(document, fileName, KluczKonfiguracji()))
        return false;
    const TqxXMLNode *found = document.NodeByName(kKorzen, false);
    if (found == nullptr || !found->HasEndTag())
        return false;
    TqxXMLNode *root = document.NodeByName(kKorzen, true);
    for (const TKonfigPole &pole : PolaKonfiguracji()) {
        // Older files said "upload by FTP" with a Boolean of their own.
        if (pole.Typ == TKonfigPole::Rodzaj::UploadDest && root->NodeValueDf(kStaryZapis, false)) {
            UploadDest = udFTP;
            continue;
        }
        const TqxXMLNode *node = root->NodeByName(pole.Nazwa, false);
        if (node == nullptr)
            continue;
        // Typed values are read from the stored form, texts unescaped; what does not
        // convert leaves the field as it is.
        const QString text = pole.Typ == TKonfigPole::Rodzaj::Tekst ? node->Value() : node->ValueRAW();
        (void)UstawPole(*this, pole, text);
    }
    return true;
}

void TKonfig::ZapiszDoPliku() const
{
    ZapiszDoPliku(PodajNazwePliku());
}

void TKonfig::ZapiszDoPliku(const QString &fileName) const
{
    TqxXML document(false);
    TqxXMLNode *root = document.Append(kKorzen);
    for (const TKonfigPole &pole : PolaKonfiguracji()) {
        // The default check version writes nothing: the file stays as it was before the setting.
        if (pole.Typ == TKonfigPole::Rodzaj::WersjaCWU && CWU_Wersja == 2)
            continue;
        root->Append(pole.Nazwa, WartoscPola(*this, pole));
    }
    ZapiszXMLSzyfr(document, fileName, KluczKonfiguracji());
}

QString TKonfig::PodajNazwePliku()
{
    return PodajNazwePliku(SciezkaProgramu());
}

QString TKonfig::PodajNazwePliku(const QString &programFileName)
{
    const QFileInfo program(programFileName);
    // A Windows program file loses its extension; elsewhere executables have none.
    const QString name = program.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0
                             ? program.completeBaseName()
                             : program.fileName();
    return FolderProgramu() + name + QStringLiteral(".cfl");
}

QByteArray KluczKonfiguracji()
{
    const QString key = qEnvironmentVariable("PELMORA_CONFIG_KEY");
    if (key.isEmpty())
        return NaAnsi(QStringLiteral("30918wbmfr"));
    // Characters the code page lacks would all become '?', so different keys would open the
    // same file. The key itself is a secret and stays out of the message.
    QByteArray ansi = NaAnsi(key);
    if (ZAnsi(ansi) != key)
        throw Error(QStringLiteral("PELMORA_CONFIG_KEY ma znaki spoza strony kodowej Windows-1250; "
                                   "użyj innego klucza"));
    return ansi;
}

} // namespace pelmora
