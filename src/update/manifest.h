// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

class QIODevice;

namespace pelmora {

class TqxXMLNode;

// One file of a release as the server's manifest lists it.
class TPlikUpdate
{
public:
    void Clear();
    void CzytajZXML(TqxXMLNode &node);
    void ZapiszDoXML(TqxXMLNode &node) const;

    QString PlikID;
    QString Wersja;
    QString Adres;
    bool Pack = false;
    QString PlikPath;
    qint32 DwnlSize = 0;
    // Lower-case hex SHA-256 of the bytes as downloaded (the ".pack" copy when packed).
    QString Sha256;
};

class TPlikiUpdate
{
public:
    void CzytajZXML(TqxXMLNode &node);
    void ZapiszDoXML(TqxXMLNode &node) const;
    [[nodiscard]] TPlikUpdate *Znajdz(const QString &PlikID) const;
    TPlikUpdate *Add(std::unique_ptr<TPlikUpdate> item);
    void Clear() { FItems.clear(); }
    [[nodiscard]] int Count() const { return int(FItems.size()); }
    [[nodiscard]] TPlikUpdate *Item(int index) const { return FItems.at(std::size_t(index)).get(); }

private:
    std::vector<std::unique_ptr<TPlikUpdate>> FItems;
};

class TInfoUpdate
{
public:
    void Clear() { ProgramID.clear(); }
    void CzytajZXML(TqxXMLNode &node);
    void ZapiszDoXML(TqxXMLNode &node) const;

    QString ProgramID;
};

// The update manifest: header and the release's files.
class TDaneUpdate
{
public:
    TDaneUpdate() { Clear(); }
    void Clear();
    // Throws pelmora::Error when the file cannot be opened.
    void CzytajZPliku(const QString &NazwaPliku);
    void CzytajZeStrumienia(QIODevice &ms);
    void CzytajZBajtow(const QByteArray &bytes);
    void CzytajZXML(TqxXMLNode &node);
    void ZapiszDoXML(TqxXMLNode &node) const;
    void ZapiszDoPliku(const QString &NazwaPliku, bool ZapiszZPustymi) const;
    void ZapiszDoStrumienia(QIODevice &ms) const;

    TInfoUpdate Info;
    [[nodiscard]] TPlikiUpdate &Pliki() { return FPliki; }
    [[nodiscard]] const TPlikiUpdate &Pliki() const { return FPliki; }

private:
    TPlikiUpdate FPliki;
};

// ASCII-only case-insensitive equality of identifiers.
[[nodiscard]] bool RowneID(const QString &a, const QString &b);

} // namespace pelmora
