// SPDX-License-Identifier: MIT
#include "entitlement/confirmations.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "platform/files.h"
#include "util/errors.h"
#include "util/textroutines.h"

namespace pelmora {
namespace {

constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool peselDlaNazwyPliku(const QString &pesel)
{
    static const QRegularExpression kJedenascieCyfr(QStringLiteral("^[0-9]{11}$"));
    return pesel.isEmpty() || kJedenascieCyfr.match(pesel).hasMatch();
}

bool zapisz(const QString &folder, const QString &name, const QByteArray &content)
{
    try {
        UtworzFolder(folder);
    } catch (const Error &) {
        return false;
    }
    // Names, PESEL and insurance status: for the owner only. A folder of someone else stays as
    // it is (the change fails), and its files are still owner-only.
    (void)QFile::setPermissions(folder, kOwnerOnlyFolder);
    QSaveFile file(ZUkosnikiem(folder) + name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!file.setPermissions(kOwnerOnlyFile)) {
        file.cancelWriting();
        return false;
    }
    // A full disk shows only when the buffer goes out: flush and check before the rename, so a
    // failed write leaves no (empty) file behind.
    if (file.write(content) != content.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

QString FolderWProgramie(const QString &folderProgramu, const char *name)
{
    const QString path = ZUkosnikiem(folderProgramu) + QLatin1String(name);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return path; // made when needed
    const QString base = QFileInfo(folderProgramu).canonicalFilePath();
    const QString target = info.canonicalFilePath();
    if (base.isEmpty() || target.isEmpty() || !target.startsWith(ZUkosnikiem(base)))
        return {};
    return path;
}

QString NazwaPotwierdzenia(const QDateTime &czas, const QString &pesel)
{
    return czas.toString(QStringLiteral("yyyyMMdd_HHmmss_")) + pesel + QStringLiteral(".xml");
}

QByteArray TrescPotwierdzenia(const QString &rawStr)
{
    // Lines end at CR LF, LF or a lone CR; every line, the last included, is closed with CR LF.
    QByteArray out("\xEF\xBB\xBF");
    const QByteArray utf8 = rawStr.toUtf8();
    out.reserve(utf8.size() + utf8.size() / 16 + 8);
    qsizetype start = 0;
    const qsizetype n = utf8.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && utf8[end] != '\r' && utf8[end] != '\n')
            ++end;
        out.append(utf8.constData() + start, end - start);
        out.append("\r\n");
        if (end < n && utf8[end] == '\r' && end + 1 < n && utf8[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return out;
}

QStringList ZapiszPotwierdzenieDoFolderu(const QString &folderProgramu, const QString &pesel, const QString &rawStr,
                                         bool doWyslania, const QDateTime &czas)
{
    QStringList written;
    if (rawStr.isEmpty() || !peselDlaNazwyPliku(pesel))
        return written;
    const QString name = NazwaPotwierdzenia(czas, pesel);
    const QByteArray content = TrescPotwierdzenia(rawStr);
    const QString stored = FolderWProgramie(folderProgramu, kFolderPotwierdzen);
    if (stored.isEmpty() || !zapisz(stored, name, content))
        return written;
    written << ZUkosnikiem(stored) + name;
    if (doWyslania) {
        const QString waiting = FolderWProgramie(folderProgramu, kFolderDoWyslania);
        if (!waiting.isEmpty() && zapisz(waiting, name, content))
            written << ZUkosnikiem(waiting) + name;
    }
    return written;
}

bool KopiujDoWyslania(const QString &folderProgramu, const QString &plikPotwierdzenia)
{
    const QString waiting = FolderWProgramie(folderProgramu, kFolderDoWyslania);
    QFile plik(plikPotwierdzenia);
    if (waiting.isEmpty() || !plik.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = plik.readAll();
    return plik.error() == QFileDevice::NoError && !content.isEmpty() &&
           zapisz(waiting, QFileInfo(plikPotwierdzenia).fileName(), content);
}

} // namespace pelmora
