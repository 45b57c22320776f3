// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

namespace pelmora {

class TqxXMLNode;

// Starts a program or opens a document for a ShellExecute item. The finalizer plugs in
// the platform's form; until it does, a program is started detached with its parameters
// split like a shell would, anything else is handed to xdg-open.
using TShellOpenFn =
    std::function<void(const QString &oper, const QString &fileName, const QString &params, int showCmd)>;
void UstawShellOpen(TShellOpenFn fn);
// Calls the current shell-open function.
void WywolajShellOpen(const QString &oper, const QString &fileName, const QString &params, int showCmd);

// True when the path lies strictly inside the folder (both made absolute and cleaned,
// no symbolic links resolved); ".." steps that leave the folder and other roots fail.
[[nodiscard]] bool SciezkaWFolderze(const QString &folder, const QString &path);

// A finalizer job: an ordered list of file operations kept in an XML file.
class TQXUpdateFinalEXE_Data
{
public:
    class TItem
    {
    public:
        virtual ~TItem() = default;
        virtual void CzytajZXML(const TqxXMLNode &node) = 0;
        // Names the node after ID(); subclasses then add their attributes.
        virtual void ZapiszDoXML(TqxXMLNode &node) const;
        [[nodiscard]] virtual QString ID() const = 0;
        virtual void Execute() = 0;
        virtual void DodajKatalogDoSciezek(const QString &Kat) = 0;
        // The paths the item reads, changes or starts (used to keep a job inside a folder).
        [[nodiscard]] virtual QStringList Sciezki() const = 0;
    };

    class TItem_DelFile final : public TItem
    {
    public:
        TItem_DelFile() = default;
        explicit TItem_DelFile(const QString &APlik) : Plik(APlik) {}
        static QString KlasaID() { return QStringLiteral("DelFile"); }
        void CzytajZXML(const TqxXMLNode &node) override;
        void ZapiszDoXML(TqxXMLNode &node) const override;
        [[nodiscard]] QString ID() const override { return KlasaID(); }
        void Execute() override;
        void DodajKatalogDoSciezek(const QString &Kat) override;
        [[nodiscard]] QStringList Sciezki() const override { return {Plik}; }

        QString Plik;
    };

    class TItem_CopyFile final : public TItem
    {
    public:
        TItem_CopyFile() = default;
        TItem_CopyFile(const QString &ASrc, const QString &ADest, bool AMove) : Src(ASrc), Dest(ADest), Move(AMove) {}
        static QString KlasaID() { return QStringLiteral("CopyFile"); }
        void CzytajZXML(const TqxXMLNode &node) override;
        void ZapiszDoXML(TqxXMLNode &node) const override;
        [[nodiscard]] QString ID() const override { return KlasaID(); }
        void Execute() override;
        void DodajKatalogDoSciezek(const QString &Kat) override;
        [[nodiscard]] QStringList Sciezki() const override { return {Src, Dest}; }

        QString Src;
        QString Dest;
        bool Move = false;
    };

    class TItem_ShellExecute final : public TItem
    {
    public:
        TItem_ShellExecute() = default;
        TItem_ShellExecute(const QString &Aoper, const QString &AFileName, const QString &AParams, int AShowCmd)
            : oper(Aoper), FileName(AFileName), Params(AParams), ShowCmd(AShowCmd)
        {
        }
        static QString KlasaID() { return QStringLiteral("ShellExecute"); }
        void CzytajZXML(const TqxXMLNode &node) override;
        void ZapiszDoXML(TqxXMLNode &node) const override;
        [[nodiscard]] QString ID() const override { return KlasaID(); }
        void Execute() override;
        void DodajKatalogDoSciezek(const QString &Kat) override;
        [[nodiscard]] QStringList Sciezki() const override { return {FileName}; }

        QString oper;
        QString FileName;
        QString Params;
        int ShowCmd = 0;
    };

    using TItemFactory = std::unique_ptr<TItem> (*)();
    struct TItemInfo
    {
        TItemFactory kl = nullptr;
        QString ID; // upper case
    };
    class TItemInfoList
    {
    public:
        TItemInfoList();
        // The class registered under the identifier (ASCII letter case ignored), or none.
        [[nodiscard]] TItemFactory Znajdz(const QString &ID) const;
        [[nodiscard]] const std::vector<TItemInfo> &Items() const { return FItems; }

    private:
        std::vector<TItemInfo> FItems;
    };
    // The program's one registry: DelFile, CopyFile, ShellExecute, in that order.
    [[nodiscard]] static const TItemInfoList &ItemInfoList();

    TQXUpdateFinalEXE_Data() = default;

    void Add(std::unique_ptr<TItem> item);
    [[nodiscard]] int Count() const { return int(FItems.size()); }
    [[nodiscard]] TItem *Item(int index) const { return FItems.at(std::size_t(index)).get(); }
    void Clear() { FItems.clear(); }

    // Nothing for an empty name; otherwise replaces the file.
    void ZapiszDoPliku(const QString &NazwaPliku) const;
    // A missing file gives an empty job with Aktualizacja false; reading stops at the
    // first element whose name is not a registered item.
    void CzytajZPliku(const QString &NazwaPliku);
    void DodajKatalogDoSciezek(const QString &Kat);
    // Runs every item in order; failures are ignored and never stop the job.
    void Execute();
    // The same, but an item that names a path outside the folder is skipped; a
    // description of each skipped item is appended to pominiete.
    void Execute(const QString &folder, QStringList &pominiete);

    bool Aktualizacja = true;

private:
    std::vector<std::unique_ptr<TItem>> FItems;
};

} // namespace pelmora
