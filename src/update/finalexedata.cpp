// SPDX-License-Identifier: MIT
#include "update/finalexedata.h"

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "platform/files.h"
#include "util/textroutines.h"
#include "xml/xmldocument.h"
#include "xml/xmlnode.h"

namespace pelmora {

namespace {

// Mutex for the shell-open function; as a function-local static it exists at first use, whatever
// the static initialization order.
std::mutex &shellMutex()
{
    static std::mutex m;
    return m;
}

// The current shell-open function. It stays empty until UstawShellOpen stores one, and it is read
// and written only under shellMutex().
TShellOpenFn &shellFn()
{
    static TShellOpenFn fn;
    return fn;
}

// This is the fallback WywolajShellOpen uses when no function is set. A regular executable file
// starts detached, with params split the way a shell would, so -a "b c" gives the two arguments -a
// and b c. Anything else, a missing file included, goes to xdg-open with the name alone, and then
// params are not used. The verb and the show command are never used here.
void domyslnyShellOpen(const QString &, const QString &fileName, const QString &params, int)
{
    const QFileInfo fi(fileName);
    if (fi.isFile() && fi.isExecutable())
        QProcess::startDetached(fileName, QProcess::splitCommand(params));
    else
        QProcess::startDetached(QStringLiteral("xdg-open"), {fileName});
}

// Puts the folder in front of an item path. ZUkosnikiem ends the folder with a separator, so
// "/opt/app" and "bin/x" give "/opt/app/bin/x".
QString dodajKatalog(const QString &Kat, const QString &path)
{
    return ZUkosnikiem(Kat) + path;
}

// A program file: starts with "#!" or is an ELF image.
bool zawartoscWykonywalna(const QString &fileName)
{
    // A file that cannot be opened (missing, unreadable) counts as not a program.
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Only four bytes are read. A shorter file gives a shorter array, which cannot equal the
    // four-byte ELF signature.
    const QByteArray head = f.read(4);
    return head.startsWith("#!") || head == QByteArrayLiteral("\x7f"
                                                              "ELF");
}

// Mode bits straight from the file system: Qt's "User" flags describe the caller's
// access, not the file's bits, and would widen a read-only file for root.
constexpr mode_t kPlik = 0644;
// Bits for a destination that did not exist before: 0755 when the source looks like a program,
// otherwise kPlik's 0644.
constexpr mode_t kProgram = 0755;

// lstat does not follow links. A link, a folder, a missing file or a failing call gives false and
// leaves mode untouched.
bool trybPliku(const QString &fileName, mode_t &mode)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so the
    // value can go straight to chmod.
    mode = st.st_mode & 07777;
    return true;
}

} // namespace

// Replaces the function under the lock; an empty function brings back the default behaviour.
void UstawShellOpen(TShellOpenFn fn)
{
    const std::lock_guard lock(shellMutex());
    shellFn() = std::move(fn);
}

// The function is copied under the lock and called outside it. A function that runs long, or that
// calls UstawShellOpen itself, therefore neither blocks other callers nor deadlocks.
void WywolajShellOpen(const QString &oper, const QString &fileName, const QString &params, int showCmd)
{
    TShellOpenFn fn;
    {
        const std::lock_guard lock(shellMutex());
        fn = shellFn();
    }
    if (fn)
        fn(oper, fileName, params, showCmd);
    else
        domyslnyShellOpen(oper, fileName, params, showCmd);
}

// The first test is lexical: both sides are made absolute against folder and cleaned. With folder
// "/opt/app", "bin/x" gives "/opt/app/bin/x" and passes; "../etc/x" gives "/opt/etc/x" and fails;
// "." gives "/opt/app" itself and fails.
bool SciezkaWFolderze(const QString &folder, const QString &path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString f = QDir::cleanPath(QDir(folder).absolutePath());
    const QString p = QDir::cleanPath(QDir(folder).absoluteFilePath(path));
    // Comparing with the separator added keeps "/opt/app2/x" from matching "/opt/app". The size
    // test rejects the folder itself and anything no longer than it.
    if (!p.startsWith(ZUkosnikiem(f)) || p.size() <= f.size() + 1)
        return false;
    // A linked folder inside the program folder must not lead out of it: the deepest
    // existing folder on the way is compared with links resolved.
    const QString fc = QFileInfo(f).canonicalFilePath();
    // When the folder cannot be resolved (for example, it does not exist), the lexical result
    // stands.
    if (fc.isEmpty())
        return true;
    // Walks up from the target's parent to the deepest folder that exists, never going above the
    // folder's length. A subfolder not yet created is judged by its nearest existing ancestor.
    QString dir = QFileInfo(p).path();
    while (dir.size() > f.size() && !QFileInfo(dir).exists())
        dir = QFileInfo(dir).path();
    const QString dc = QFileInfo(dir).canonicalFilePath();
    // With links resolved on both sides, that ancestor must be the folder itself or lie under it.
    return dc == fc || dc.startsWith(ZUkosnikiem(fc));
}

// ---- items ----

void TQXUpdateFinalEXE_Data::TItem::ZapiszDoXML(TqxXMLNode &node) const
{
    // The class identifier becomes the element name; CzytajZPliku later looks it up in the
    // registry.
    node.SetName(ID());
}

void TQXUpdateFinalEXE_Data::TItem_DelFile::CzytajZXML(const TqxXMLNode &node)
{
    // A missing attribute gives an empty path.
    Plik = node.Attr().AttrValueDf(QStringLiteral("Plik"), QString());
}

void TQXUpdateFinalEXE_Data::TItem_DelFile::ZapiszDoXML(TqxXMLNode &node) const
{
    TItem::ZapiszDoXML(node);
    node.Attr().Append(QStringLiteral("Plik"), Plik);
}

// The results of rmdir and UsunPlik are discarded: a missing or non-empty target stays as it is
// and the job goes on.
void TQXUpdateFinalEXE_Data::TItem_DelFile::Execute()
{
    // A name ending in a slash is a folder: removed only when empty (the engine's download
    // folder once the job has moved everything out of it).
    if (Plik.endsWith(u'/')) {
        (void)::rmdir(QFile::encodeName(Plik).constData());
        return;
    }
    (void)UsunPlik(Plik);
}

void TQXUpdateFinalEXE_Data::TItem_DelFile::DodajKatalogDoSciezek(const QString &Kat)
{
    // The folder is put in front of the path the same way, whether the path is relative or not.
    Plik = dodajKatalog(Kat, Plik);
}

void TQXUpdateFinalEXE_Data::TItem_CopyFile::CzytajZXML(const TqxXMLNode &node)
{
    Src = node.Attr().AttrValueDf(QStringLiteral("src"), QString());
    Dest = node.Attr().AttrValueDf(QStringLiteral("dest"), QString());
    // A missing "move" attribute reads as false, so the item copies.
    Move = node.Attr().AttrValueDf(QStringLiteral("move"), false);
}

void TQXUpdateFinalEXE_Data::TItem_CopyFile::ZapiszDoXML(TqxXMLNode &node) const
{
    TItem::ZapiszDoXML(node);
    node.Attr().Append(QStringLiteral("src"), Src);
    node.Attr().Append(QStringLiteral("dest"), Dest);
    node.Attr().Append(QStringLiteral("move"), Move);
}

void TQXUpdateFinalEXE_Data::TItem_CopyFile::Execute()
{
    // A replaced file keeps its permission bits (an updated program stays executable);
    // a new one gets the usual file or program bits.
    mode_t stare = 0;
    // Dest's bits must be read before UsunPlik removes it. zastepuje is true only for an existing
    // regular file that is not a link.
    const bool zastepuje = trybPliku(Dest, stare);
    mode_t zrodlo = 0;
    // The source counts as a program when its owner-execute bit is set or it starts with "#!" or
    // the ELF signature. A source that is not a regular file never counts.
    const bool program = trybPliku(Src, zrodlo) && ((zrodlo & S_IXUSR) != 0 || zawartoscWykonywalna(Src));

    (void)UsunPlik(Dest);
    // The parent folder is created only when Dest contains kUkosnik. A failing mkpath is not
    // checked; the rename or copy that follows then fails.
    const QString folder = QFileInfo(Dest).path();
    if (!Dest.isEmpty() && Dest.contains(kUkosnik) && !folder.isEmpty())
        QDir().mkpath(folder);
    // Dest was removed first because QFile::rename and QFile::copy both refuse an existing target.
    // Move takes the source away; a copy leaves it in place.
    const bool ok = Move ? QFile::rename(Src, Dest) : QFile::copy(Src, Dest);
    // chmod runs only after success, and its own result is ignored. For example, replacing an
    // existing 0700 file keeps 0700, while a new file from an executable source gets 0755.
    if (ok)
        ::chmod(QFile::encodeName(Dest).constData(), zastepuje ? stare : (program ? kProgram : kPlik));
}

void TQXUpdateFinalEXE_Data::TItem_CopyFile::DodajKatalogDoSciezek(const QString &Kat)
{
    // Both ends get the folder, so a job stored with relative paths works once it is resolved
    // against one folder.
    Src = dodajKatalog(Kat, Src);
    Dest = dodajKatalog(Kat, Dest);
}

void TQXUpdateFinalEXE_Data::TItem_ShellExecute::CzytajZXML(const TqxXMLNode &node)
{
    oper = node.Attr().AttrValueDf(QStringLiteral("oper"), QString());
    FileName = node.Attr().AttrValueDf(QStringLiteral("FileName"), QString());
    Params = node.Attr().AttrValueDf(QStringLiteral("Params"), QString());
    // Read as 64 bits so that out-of-range values can be seen. Anything outside int32 becomes 0
    // instead of being cut down.
    const qint64 show = node.Attr().AttrValueDf(QStringLiteral("ShowCmd"), qint64(0));
    ShowCmd = (show < INT32_MIN || show > INT32_MAX) ? 0 : int(show);
}

void TQXUpdateFinalEXE_Data::TItem_ShellExecute::ZapiszDoXML(TqxXMLNode &node) const
{
    TItem::ZapiszDoXML(node);
    node.Attr().Append(QStringLiteral("oper"), oper);
    node.Attr().Append(QStringLiteral("FileName"), FileName);
    node.Attr().Append(QStringLiteral("Params"), Params);
    node.Attr().Append(QStringLiteral("ShowCmd"), ShowCmd);
}

void TQXUpdateFinalEXE_Data::TItem_ShellExecute::Execute()
{
    // Goes through the settable function, so whatever UstawShellOpen installed decides how the
    // file is started.
    WywolajShellOpen(oper, FileName, Params, ShowCmd);
}

void TQXUpdateFinalEXE_Data::TItem_ShellExecute::DodajKatalogDoSciezek(const QString &Kat)
{
    // Only FileName gets the folder; oper and Params stay as read.
    FileName = dodajKatalog(Kat, FileName);
}

// ---- registry ----

namespace {
// Each class gets its own instantiation, which yields the plain function pointer that TItemFactory
// needs.
template <typename T> std::unique_ptr<TQXUpdateFinalEXE_Data::TItem> utworz()
{
    return std::make_unique<T>();
}
} // namespace

// Identifiers are stored upper-cased, because Znajdz compares them with its own upper-cased key.
// Items() reports the classes in this order.
TQXUpdateFinalEXE_Data::TItemInfoList::TItemInfoList()
{
    FItems.push_back({&utworz<TItem_DelFile>, TItem_DelFile::KlasaID().toUpper()});
    FItems.push_back({&utworz<TItem_CopyFile>, TItem_CopyFile::KlasaID().toUpper()});
    FItems.push_back({&utworz<TItem_ShellExecute>, TItem_ShellExecute::KlasaID().toUpper()});
}

TQXUpdateFinalEXE_Data::TItemFactory TQXUpdateFinalEXE_Data::TItemInfoList::Znajdz(const QString &ID) const
{
    // ASCII letters only: a dotless or dotted I elsewhere must not match.
    QString upper = ID;
    // Only a to z are shifted, so "copyFile" becomes "COPYFILE" and matches, while letters outside
    // ASCII stay as they are and can never match.
    for (QChar &c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    for (const TItemInfo &info : FItems) {
        if (info.ID == upper)
            return info.kl;
    }
    // An unknown identifier gives no factory, and CzytajZPliku stops reading at it.
    return nullptr;
}

const TQXUpdateFinalEXE_Data::TItemInfoList &TQXUpdateFinalEXE_Data::ItemInfoList()
{
    // Built once, at the first call, and shared for the rest of the program.
    static const TItemInfoList list;
    return list;
}

// ---- job ----

void TQXUpdateFinalEXE_Data::Add(std::unique_ptr<TItem> item)
{
    // A null item is dropped, so Execute and ZapiszDoPliku can dereference every entry.
    if (item)
        FItems.push_back(std::move(item));
}

void TQXUpdateFinalEXE_Data::ZapiszDoPliku(const QString &NazwaPliku) const
{
    if (NazwaPliku.isEmpty())
        return;
    // Layout: an "Aktualizacja" element with the flag, then an "exe" element holding the items in
    // order. Each child is appended without a name, and the item's ZapiszDoXML names it.
    TqxXML doc;
    doc.Append(QStringLiteral("Aktualizacja"), Aktualizacja);
    TqxXMLNode *exe = doc.Append(QStringLiteral("exe"));
    for (const auto &item : FItems)
        item->ZapiszDoXML(*exe->Append(QString()));
    doc.SaveToFile(NazwaPliku);
}

void TQXUpdateFinalEXE_Data::CzytajZPliku(const QString &NazwaPliku)
{
    // Items are cleared before loading, so a missing or unreadable file leaves an empty job rather
    // than old items.
    FItems.clear();
    TqxXML doc;
    doc.LoadFromFile(NazwaPliku);
    const TqxXMLNode *flag = doc.NodeByName(QStringLiteral("Aktualizacja"));
    // A missing flag element gives false, not the member's initial true.
    Aktualizacja = flag ? flag->GetValueBoolDf(false) : false;
    const TqxXMLNode *exe = doc.NodeByName(QStringLiteral("exe"));
    if (!exe)
        return;
    for (int i = 0; i < exe->Count(); ++i) {
        const TqxXMLNode *node = exe->NodeByIndex(i);
        const TItemFactory kl = ItemInfoList().Znajdz(node->Name());
        // The loop stops here: the unknown element and every later one are left out, so the job
        // read is a prefix of the stored list.
        if (!kl)
            break;
        std::unique_ptr<TItem> item = kl();
        item->CzytajZXML(*node);
        FItems.push_back(std::move(item));
    }
}

void TQXUpdateFinalEXE_Data::DodajKatalogDoSciezek(const QString &Kat)
{
    for (const auto &item : FItems)
        item->DodajKatalogDoSciezek(Kat);
}

// Each item runs in list order and no result is checked.
void TQXUpdateFinalEXE_Data::Execute()
{
    for (const auto &item : FItems)
        item->Execute();
}

// Empty paths are not checked. Every other path of an item must pass SciezkaWFolderze, or the
// whole item is skipped.
void TQXUpdateFinalEXE_Data::Execute(const QString &folder, QStringList &pominiete)
{
    for (const auto &item : FItems) {
        bool wolno = true;
        // All of the item's paths are tested, with no early exit. A skipped CopyFile is reported,
        // for example, as "CopyFile: /tmp/x -> /opt/app/x".
        for (const QString &path : item->Sciezki()) {
            if (!path.isEmpty() && !SciezkaWFolderze(folder, path))
                wolno = false;
        }
        if (wolno)
            item->Execute();
        else
            pominiete.append(item->ID() + QStringLiteral(": ") + item->Sciezki().join(QStringLiteral(" -> ")));
    }
}

} // namespace pelmora
