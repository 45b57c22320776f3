// SPDX-License-Identifier: MIT
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "util/errors.h"

namespace pelmora {
namespace {

// Does a directory entry of that name exist (a dangling link counts)?
bool entryExists(const QString &path)
{
    struct stat st {};
    // lstat looks at the entry itself, so a dangling link counts as existing.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// folder must end with the separator, since entry names are appended to it directly. Files of this
// folder come first, then each subfolder in turn.
void findInto(const QString &folder, const QStringList &masks, bool recurse, TPF_PlikZnajdzItems &out)
{
    QDir dir(folder);
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    const QFileInfoList files = dir.entryInfoList(masks, QDir::Files | QDir::Hidden, order);
    for (const QFileInfo &info : files) {
        // Capacity grows in steps of 1000 rather than one entry at a time.
        if (out.size() == out.capacity())
            out.reserve(out.capacity() + 1000);
        out.append({folder + info.fileName(), info.birthTime(), info.lastRead(), info.lastModified(), info.size()});
    }
    if (!recurse)
        return;
    // NoSymLinks keeps linked folders out, so a link back up the tree cannot recurse forever.
    const QFileInfoList dirs =
        dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, order);
    for (const QFileInfo &info : dirs)
        findInto(folder + info.fileName() + kUkosnik, masks, true, out);
}

} // namespace

void UtworzFolder(const QString &folder)
{
    if (folder.isEmpty())
        return;
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Nie można utworzyć folderu \"%1\".").arg(folder));
}

void UsunAtrybuty(const QString &fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    struct stat st {};
    // A symbolic link is skipped because chmod would change the file it points to.
    if (fileName.isEmpty() || ::lstat(name.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    // errno is restored so that an ignored chmod failure leaves no trace for the caller.
    const int saved = errno;
    ::chmod(name.constData(), st.st_mode | S_IWUSR);
    errno = saved;
}

bool UsunPlik(const QString &fileName)
{
    // An existing dangling link is deleted rather than reported as missing.
    if (fileName.isEmpty() || !entryExists(fileName))
        return true;
    UsunAtrybuty(fileName);
    // unlink removes a symbolic link to a folder as the link itself; a real folder fails.
    return ::unlink(QFile::encodeName(fileName).constData()) == 0;
}

QString FolderTymczasowy()
{
    return ZUkosnikiem(QDir::tempPath());
}

QString PlikTymczasowy(const QString &prefix)
{
    QString safePrefix = prefix;
    // A separator in the prefix would place the file in a subfolder; "a/b" becomes "a_b".
    safePrefix.replace(kUkosnik, QLatin1Char('_'));
    QByteArray pattern = QFile::encodeName(FolderTymczasowy() + safePrefix) + "XXXXXX.tmp";
    // mkstemps replaces the six X's, keeps the 4-character ".tmp" suffix fixed, and creates the
    // file exclusively; the descriptor is closed, leaving an empty file under the returned name.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0)
        throw Error(QStringLiteral("Nie można utworzyć pliku tymczasowego."));
    ::close(fd);
    return QFile::decodeName(pattern);
}

QString WolnaNazwaTemp(const QString &folder, const QString &extension)
{
    QString base = folder;
    DodajUkosnik(base);
    QString ext = extension;
    if (!ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    // For folder "/data" and extension "xml" the candidates are /data/Temp0.xml, /data/Temp1.xml
    // and so on.
    base += QStringLiteral("Temp");
    // A bound keeps a folder we cannot read (where every name looks taken) from looping forever.
    constexpr int kLimit = 1'000'000;
    for (int n = 0; n < kLimit; ++n) {
        const QString name = base + QString::number(n) + ext;
        if (!entryExists(name))
            return name;
    }
    throw Error(QStringLiteral("Brak wolnej nazwy pliku tymczasowego w folderze \"%1\".").arg(folder));
}

TPF_PlikZnajdzItems ZnajdzPliki(const QString &folder, const QString &mask, bool recurse)
{
    // An empty folder means the current one.
    QString start = folder.isEmpty() ? QDir::currentPath() : folder;
    DodajUkosnik(start);
    TPF_PlikZnajdzItems items;
    items.reserve(1000);
    findInto(start, {mask}, recurse, items);
    // Gives back the capacity left over from the reserve and the growth steps.
    items.squeeze();
    return items;
}

// Only the full paths, in the same order as ZnajdzPliki.
TLista ZnajdzPlikiNazwy(const QString &folder, const QString &mask, bool recurse)
{
    TLista names;
    const TPF_PlikZnajdzItems items = ZnajdzPliki(folder, mask, recurse);
    names.reserve(items.size());
    for (const TPF_PlikZnajdzItem &item : items)
        names.append(item.FullPath);
    return names;
}

} // namespace pelmora
