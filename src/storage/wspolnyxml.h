// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QString>

namespace pelmora {

class TqxXML;
class TqxXMLNode;

// Kinds of data a window keeps in its section.
enum class TTypDanychZap { tzUserData, tzKomponenty, tzFormPoz };

// Element name of a kind: "UserData", "Comp", "FormPos".
[[nodiscard]] QString NazwaTypuDanych(TTypDanychZap typ);

// The one document every window's storage reads and writes. It is loaded at the first access
// and written once, when the program ends.
class TQXDataStorageXml_WspolnyXML final
{
public:
    // The file next to the program: its name with ".xml".
    TQXDataStorageXml_WspolnyXML();
    explicit TQXDataStorageXml_WspolnyXML(const QString &NazwaPliku);
    ~TQXDataStorageXml_WspolnyXML();
    Q_DISABLE_COPY_MOVE(TQXDataStorageXml_WspolnyXML)

    // The document, loaded first when needed.
    [[nodiscard]] TqxXML *xml();
    [[nodiscard]] bool MaDokument() const { return FXml != nullptr; }
    [[nodiscard]] const QString &Klucz() const { return FKlucz; }
    // Taken only while nothing is loaded: a file read plain is never written encrypted.
    void SetKlucz(const QString &klucz);
    [[nodiscard]] const QString &NazwaPliku() const { return FNazwaPliku; }
    [[nodiscard]] bool AutoZapis() const { return FAutoZapis; }
    void SetAutoZapis(bool value) { FAutoZapis = value; }

    // Creates the document when there is none and loads the file into it. A file that cannot
    // be read as a whole (damaged, not XML, another key, too large) leaves the document empty,
    // so windows open at their designed places.
    void Czytaj();
    // Writes the document atomically; nothing when no document was loaded. Errors are ignored.
    void Zapisz();
    // The kind element of a section, created when missing; none for an empty section name.
    TqxXMLNode *GetNode(const QString &Sekcja, TTypDanychZap typ);
    // The top-level "global" element, created when missing.
    TqxXMLNode *GetGlobalNode();

    // Settings files are small; anything larger is not one of ours.
    static constexpr qint64 kMaxRozmiarPliku = qint64(16) * 1024 * 1024;

    // The file name the program uses: the program folder, the program's name, ".xml".
    [[nodiscard]] static QString DomyslnaNazwaPliku();

private:
    std::unique_ptr<TqxXML> FXml;
    QString FNazwaPliku;
    QString FKlucz;
    bool FAutoZapis = true;
};

// The shared instance, created at the first call; at the end of the application (or at
// ZakonczWspolnyXML) it is saved when AutoZapis is set and freed.
TQXDataStorageXml_WspolnyXML &WspolnyXML();
// Saves (with AutoZapis) and frees the shared instance now; safe to call more than once.
void ZakonczWspolnyXML();
// Replaces the shared instance without saving the old one (tests, other file names).
void UstawWspolnyXML(std::unique_ptr<TQXDataStorageXml_WspolnyXML> instance);

} // namespace pelmora
