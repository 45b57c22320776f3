// SPDX-License-Identifier: MIT
#include "storage/wspolnyxml.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "cipher/encryptedxml.h"
#include "platform/programpath.h"
#include "util/ansi.h"
#include "util/errors.h"
#include "xml/xmldocument.h"

namespace pelmora {

namespace {

// The reader accepts elements whose end tag is missing; an element that holds text or children
// without one is what a file cut short leaves behind.
bool complete(const TqxXMLNode &node)
{
    // Depth-first; fails at the first normal element that has no end tag but holds children or
    // text. An empty element without an end tag passes.
    for (int i = 0; i < node.Count(); ++i) {
        const TqxXMLNode &child = *node.NodeByIndex(i);
        if (child.NodeType() == TqxXMLNodeType::nNormal && !child.HasEndTag() &&
            (child.Count() > 0 || !child.ValueRAW().isEmpty()))
            return false;
        if (!complete(child))
            return false;
    }
    return true;
}

} // namespace

// These are the element names under each section, so renaming one leaves values already in files
// unread.
QString NazwaTypuDanych(TTypDanychZap typ)
{
    switch (typ) {
    case TTypDanychZap::tzUserData:
        return QStringLiteral("UserData");
    case TTypDanychZap::tzKomponenty:
        return QStringLiteral("Comp");
    case TTypDanychZap::tzFormPoz:
        return QStringLiteral("FormPos");
    }
    return {};
}

TQXDataStorageXml_WspolnyXML::TQXDataStorageXml_WspolnyXML() : TQXDataStorageXml_WspolnyXML(DomyslnaNazwaPliku()) {}

TQXDataStorageXml_WspolnyXML::TQXDataStorageXml_WspolnyXML(const QString &NazwaPliku) : FNazwaPliku(NazwaPliku) {}

TQXDataStorageXml_WspolnyXML::~TQXDataStorageXml_WspolnyXML() = default;

QString TQXDataStorageXml_WspolnyXML::DomyslnaNazwaPliku()
{
    const QFileInfo program(SciezkaProgramu());
    // "Program.exe" gives "Program.xml" and "a.b.exe" gives "a.b.xml", while "tool.bin" keeps its
    // suffix and gives "tool.bin.xml".
    const QString name = program.suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) == 0
                             ? program.completeBaseName()
                             : program.fileName();
    return FolderProgramu() + name + QStringLiteral(".xml");
}

// Loads the document on first access only; later calls return the same object, and changes reach
// the file only through Zapisz.
TqxXML *TQXDataStorageXml_WspolnyXML::xml()
{
    if (!FXml)
        Czytaj();
    return FXml.get();
}

// The key can change only before the document is loaded and is ignored afterwards, so one key
// serves both reading and writing.
void TQXDataStorageXml_WspolnyXML::SetKlucz(const QString &klucz)
{
    if (!FXml)
        FKlucz = klucz;
}

void TQXDataStorageXml_WspolnyXML::Czytaj()
{
    if (!FXml)
        FXml = std::make_unique<TqxXML>();
    const QFileInfo info(FNazwaPliku);
    // A missing file leaves an empty document for a later Zapisz to write out.
    if (!info.exists())
        return;
    bool loaded = false;
    try {
        // A path that is not a regular file, or one above kMaxRozmiarPliku, counts as unreadable,
        // so the document starts empty.
        if (!info.isFile() || info.size() > kMaxRozmiarPliku)
            loaded = false;
        else if (!FKlucz.isEmpty())
            loaded = CzytajXMLSzyfr(*FXml, FNazwaPliku, NaAnsi(FKlucz));
        else
            loaded = FXml->LoadFromFile(FNazwaPliku);
    } catch (const std::exception &) {
        loaded = false;
    }
    // Half a damaged file would put windows at random places: start from nothing instead.
    if (!loaded || !complete(*FXml->MainNode()))
        FXml->Clear();
}

void TQXDataStorageXml_WspolnyXML::Zapisz()
{
    if (!FXml)
        return;
    // Empty elements and attributes are written and text is not trimmed, so values come back
    // exactly as stored, spaces included.
    FXml->SetSaveEmptyNode(true);
    FXml->SetSaveEmptyAttr(true);
    FXml->SetTrimData(false);
    try {
        if (!FKlucz.isEmpty()) {
            // With a key, the whole document goes through ZapiszXMLSzyfr and the plain path below
            // is not used.
            ZapiszXMLSzyfr(*FXml, FNazwaPliku, NaAnsi(FKlucz));
            return;
        }
        QDir().mkpath(QFileInfo(FNazwaPliku).absolutePath());
        // Written beside the old file and renamed over it: a crash mid-write keeps the old one.
        QSaveFile file(FNazwaPliku);
        // If the file cannot be opened, nothing is written; without commit, QSaveFile discards its
        // temporary and the old file stays.
        if (!file.open(QIODevice::WriteOnly))
            return;
        FXml->SaveToStream(file);
        file.commit();
    } catch (const std::exception &) {
        // A settings file that cannot be written only costs the remembered places.
    }
}

// An empty section gives null before the document is loaded; otherwise the type element is looked
// up under the section's node.
TqxXMLNode *TQXDataStorageXml_WspolnyXML::GetNode(const QString &Sekcja, TTypDanychZap typ)
{
    if (Sekcja.isEmpty())
        return nullptr;
    TqxXML *doc = xml();
    TqxXMLNode *section = doc->Node(Sekcja);
    return section ? section->NodeByName(NazwaTypuDanych(typ), true) : nullptr;
}

TqxXMLNode *TQXDataStorageXml_WspolnyXML::GetGlobalNode()
{
    return xml()->Node(QStringLiteral("global"));
}

namespace {

std::unique_ptr<TQXDataStorageXml_WspolnyXML> &instance()
{
    // Created on first use and lives until ZakonczWspolnyXML moves it out.
    static std::unique_ptr<TQXDataStorageXml_WspolnyXML> shared;
    return shared;
}

void registerEnd()
{
    static bool registered = false;
    // qAddPostRoutine needs an application object; without one, registration is tried again on the
    // next WspolnyXML or UstawWspolnyXML call.
    if (!registered && QCoreApplication::instance()) {
        registered = true;
        qAddPostRoutine(&ZakonczWspolnyXML);
    }
}

} // namespace

TQXDataStorageXml_WspolnyXML &WspolnyXML()
{
    if (!instance())
        instance() = std::make_unique<TQXDataStorageXml_WspolnyXML>();
    registerEnd();
    return *instance();
}

void ZakonczWspolnyXML()
{
    // Moving the instance out empties the slot, so a later WspolnyXML call creates a fresh
    // instance. This one is destroyed when the function returns.
    std::unique_ptr<TQXDataStorageXml_WspolnyXML> shared = std::move(instance());
    if (shared && shared->AutoZapis())
        shared->Zapisz();
}

// Any previous instance is destroyed here without being saved.
void UstawWspolnyXML(std::unique_ptr<TQXDataStorageXml_WspolnyXML> shared)
{
    instance() = std::move(shared);
    registerEnd();
}

} // namespace pelmora
