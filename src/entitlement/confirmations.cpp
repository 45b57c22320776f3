// SPDX-License-Identifier: MIT
#include "entitlement/confirmations.h"

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "platform/files.h"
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

// powod (when given) receives the system's reason of a failure.
bool zapisz(const QString &folder, const QString &name, const QByteArray &content, QString *powod = nullptr)
{
    const auto blad = [powod](const QString &tekst) {
        if (powod)
            *powod = tekst;
        return false;
    };
    errno = 0;
    if (!QDir().mkpath(folder)) {
        int e = errno;
        // mkdir says only "exists" of a file in the folder's place.
        if (const QFileInfo info(folder); info.exists() && !info.isDir())
            e = ENOTDIR;
        return blad(e != 0 ? qt_error_string(e) : QStringLiteral("nie można utworzyć folderu"));
    }
    // Names, PESEL and insurance status: for the owner only. A folder of someone else stays as
    // it is (the change fails), and its files are still owner-only.
    (void)QFile::setPermissions(folder, kOwnerOnlyFolder);
    QSaveFile file(ZUkosnikiem(folder) + name);
    if (!file.open(QIODevice::WriteOnly))
        return blad(file.errorString());
    if (!file.setPermissions(kOwnerOnlyFile)) {
        const QString tekst = file.errorString();
        file.cancelWriting();
        return blad(tekst);
    }
    // A full disk shows only when the buffer goes out: flush and check before the rename, so a
    // failed write leaves no (empty) file behind.
    if (file.write(content) != content.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString tekst = file.errorString();
        file.cancelWriting();
        return blad(tekst);
    }
    return file.commit() || blad(file.errorString());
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
                                         bool doWyslania, const QDateTime &czas, QString *powod)
{
    QStringList written;
    if (rawStr.isEmpty())
        return written;
    const auto blad = [powod](const QString &tekst) {
        if (powod)
            *powod = tekst;
    };
    if (!peselDlaNazwyPliku(pesel)) {
        blad(QStringLiteral("numer PESEL nie może być częścią nazwy pliku"));
        return written;
    }
    const QString name = NazwaPotwierdzenia(czas, pesel);
    const QByteArray content = TrescPotwierdzenia(rawStr);
    const QString stored = FolderWProgramie(folderProgramu, kFolderPotwierdzen);
    if (stored.isEmpty()) {
        blad(QStringLiteral("folder prowadzi poza folder programu"));
        return written;
    }
    if (!zapisz(stored, name, content, powod))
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
