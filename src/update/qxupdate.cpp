// SPDX-License-Identifier: MIT
#include "update/qxupdate.h"

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "net/download.h"
#include "net/neterror.h"
#include "platform/files.h"
#include "platform/shellopen.h"
#include "update/manifest.h"
#include "update/updsign.h"
#include "util/errors.h"
#include "util/textroutines.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// A manifest is UTF-16 XML of some 600 bytes per file: room for well over 10 000 files.
constexpr qint64 kMaxManifest = 16LL * 1024 * 1024;
// The largest size accepted for one file, both as downloaded and after inflating.
constexpr qint64 kMaxPlik = 200LL * 1024 * 1024;
// Size of the output chunk Rozpakuj inflates into on the stack.
constexpr qint64 kKrokRozpakowania = 32 * 1024;

// Clamps to 0..INT32_MAX for the progress fields: an unknown total of -1 becomes 0, and 3 GiB
// becomes INT32_MAX.
qint32 do32(qint64 v)
{
    return qint32(std::clamp<qint64>(v, 0, INT32_MAX));
}

// Module-wide state of the armed finalizer.
struct StanWyjscia
{
    // Guards every other field. They are reached from the post routine and from the static
    // methods.
    std::mutex lock;
    // Set when a job is ready and cleared by the first launch or by a cancel, so one arming starts
    // the finalizer at most once.
    bool uzbrojony = false;
    QString finalizator;
    QString zadanie;
    // Makes sure qAddPostRoutine is called only once per process.
    bool zarejestrowany = false;
};

// Created at first use and kept for the life of the process.
StanWyjscia &stan()
{
    static StanWyjscia s;
    return s;
}

// Registered with qAddPostRoutine, so it runs while QCoreApplication is being destroyed.
void przyWyjsciu()
{
    TQXUpdate::UruchomFinalizator();
}

// Only the last extension of the file name is dropped before ext is added: "/opt/app/prog.bin"
// with ".ver" gives "/opt/app/prog.ver". Because the dot must be after position 0, a name such as
// ".prog" keeps it, giving ".prog.ver".
QString zamienRozszerzenie(const QString &path, const QString &ext)
{
    const QFileInfo fi(path);
    QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return ZUkosnikiem(fi.path()) + name + ext;
}

// A name on the server: relative, no "..", no backslash or control characters.
bool bezpiecznyAdres(const QString &adres)
{
    // Empty names, absolute names and names with a backslash are rejected before the character
    // scan.
    if (adres.isEmpty() || adres.startsWith(u'/') || adres.contains(u'\\'))
        return false;
    for (const QChar c : adres) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    // Each part must be a real name. "a//b", "./x" and "a/../b" fail; "bin/app.bin" passes.
    for (const QString &part : adres.split(u'/')) {
        if (part == u".."_s || part == u"."_s || part.isEmpty())
            return false;
    }
    return true;
}

QString zapiszTymczasowy(const QString &folder, const QByteArray &data, mode_t mode)
{
    // The file is made in folder, which ends with a separator. Auto-removal is off, so the file
    // outlives this object and its name can be returned.
    QTemporaryFile f(folder + u"TempXXXXXX"_s);
    f.setAutoRemove(false);
    if (!f.open())
        throw Error(u"Nie można utworzyć pliku tymczasowego w \"%1\": %2"_s.arg(folder, f.errorString()));
    const QString name = f.fileName();
    // After a short write or a failed flush, the partial file is removed before the error is
    // thrown.
    if (f.write(data) != data.size() || !f.flush()) {
        const QString err = f.errorString();
        f.close();
        QFile::remove(name);
        throw Error(u"Nie można zapisać pliku \"%1\": %2"_s.arg(name, err));
    }
    f.close();
    ::chmod(QFile::encodeName(name).constData(), mode);
    return name;
}

} // namespace

// A non-empty environment variable replaces the built-in address.
QString DomyslnyUpdateURI()
{
    const QString env = qEnvironmentVariable("PELMORA_UPDATE_URI");
    return env.isEmpty() ? u"https://update.pelmora.invalid/update/"_s : env;
}

QString DomyslnyUpdateHostFtp()
{
    const QString env = qEnvironmentVariable("PELMORA_UPDATE_FTP_HOST");
    return env.isEmpty() ? u"update.pelmora.invalid"_s : env;
}

// A missing identifier gives a default TPlikInfo whose PlikID is empty; callers test for that.
TQXUpdate::TPlikInfo TQXUpdate::TPlikiInfo::Znajdz(const QString &PlikID) const
{
    for (const TPlikInfo &info : FItems) {
        if (RowneID(info.PlikID, PlikID))
            return info;
    }
    return {};
}

// FCiecie is shared with every DownloadSettings.cut, so Przerwij can break a transfer that is
// already running.
TQXUpdate::TQXUpdate() : HostFtp(DomyslnyUpdateHostFtp()), FCiecie(std::make_shared<TransferCut>())
{
    SetURI(DomyslnyUpdateURI());
}

TQXUpdate::~TQXUpdate() = default;

// Sets the flag that the progress callbacks read and cuts the current transfer.
// SprawdzAktualizacje and Aktualizuj reset both when they start.
void TQXUpdate::Przerwij()
{
    FPrzerwano.store(true);
    FCiecie->cut();
}

// Adds a trailing slash, so FURI + ProgramID + ".upd" forms a path; an empty value stays empty.
void TQXUpdate::SetURI(const QString &value)
{
    FURI = value;
    if (!FURI.isEmpty() && !FURI.endsWith(u'/'))
        FURI += u'/';
}

QString TQXUpdate::SciezkaProgramu() const
{
    return FSciezkaProgramu.isEmpty() ? QCoreApplication::applicationFilePath() : FSciezkaProgramu;
}

// Until parameters are set, these are the process arguments without the program name.
QStringList TQXUpdate::parametryProgramu() const
{
    if (FParametryUstawione)
        return FParametry;
    return QCoreApplication::arguments().mid(1);
}

QString TQXUpdate::FolderProgramu() const
{
    return ZUkosnikiem(QFileInfo(SciezkaProgramu()).absolutePath());
}

// An empty PlikiVerExt gives an empty name, and TPlikVer::CzytajZPliku reads that as an empty
// list.
QString TQXUpdate::NazwaPlikuWersji() const
{
    return PlikiVerExt.isEmpty() ? QString() : zamienRozszerzenie(SciezkaProgramu(), PlikiVerExt);
}

QString TQXUpdate::NazwaPlikuCofniecia() const
{
    // Without an extension of its own the rollback job would be the program's own name
    // stripped of its extension; no rollback then.
    if (PlikiVerExt.isEmpty() || PlikiAktBackExt.isEmpty())
        return {};
    return zamienRozszerzenie(SciezkaProgramu(), PlikiAktBackExt);
}

QString TQXUpdate::FolderPobranych() const
{
    return FolderProgramu() + u".pelmora-update/"_s;
}

QString TQXUpdate::NormalizujWersje(const QString &v)
{
    QStringList parts = v.isEmpty() ? QStringList() : v.split(u'.');
    // More than four numbers: the last four count.
    if (parts.size() > 4)
        parts = parts.mid(parts.size() - 4);
    qint64 nums[4] = {0, 0, 0, 0};
    const int k = int(parts.size());
    for (int i = 0; i < k; ++i) {
        bool ok = false;
        const qint64 n = parts[i].toLongLong(&ok, 10);
        nums[4 - k + i] = ok ? n : 0;
    }
    return u"%1.%2.%3.%4"_s.arg(nums[0]).arg(nums[1]).arg(nums[2]).arg(nums[3]);
}

// True when A is newer than B after normalizing; equal versions give false. ("1.10", "1.9")
// compares 10 with 9 and gives true. A negative part, as in "-1.0", also gives true.
bool TQXUpdate::JestNowsza(const QString &A, const QString &B)
{
    const QStringList a = NormalizujWersje(A).split(u'.');
    const QStringList b = NormalizujWersje(B).split(u'.');
    if (a.size() != b.size() || a.isEmpty())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        bool okA = false;
        bool okB = false;
        qint64 x = a[i].toLongLong(&okA);
        qint64 y = b[i].toLongLong(&okB);
        if (!okA)
            x = -1;
        if (!okB)
            y = -1;
        if (x < 0 || y < 0)
            return true;
        if (x > y)
            return true;
        if (y > x)
            return false;
    }
    return false;
}

// In order: reset, read the installed versions, fetch and verify the manifest, check its paths,
// build FUpdPliki, test for hiding. srBrak means nothing to do, srBladPol means an error described
// in FOstatniBlad, srUkryta means the user hid these versions, and srOK means files to fetch.
TQXUpdate::TSprawdzResult TQXUpdate::SprawdzAktualizacje()
{
    FPrzerwano.store(false);
    FCiecie->reset();
    FOstatniBlad.clear();
    FPlikVer.Clear();
    FUpdPliki.clear();
    // With nothing registered or no program identifier, the network is never touched.
    if (FPliki.Count() == 0 || ProgramID.isEmpty())
        return TSprawdzResult::srBrak;
    FPlikVer.CzytajZPliku(NazwaPlikuWersji());

    DownloadSettings settings;
    settings.timeoutMs = TimeOut;
    settings.maxBytes = kMaxManifest;
    // Returning false ends the download once Przerwij has been called.
    settings.progress = [this](qint64, qint64) { return !FPrzerwano.load(); };
    settings.cut = FCiecie;
    QByteArray manifest;
    QByteArray podpis;
    try {
        manifest = PobierzHttp(FURI + ProgramID + u".upd"_s, settings);
        // Both files are fetched before any check; a network error in either ends with srBladPol
        // and its message.
        podpis = PobierzHttp(FURI + ProgramID + u".upd.sig"_s, settings);
    } catch (const NetError &e) {
        FOstatniBlad = e.message();
        return TSprawdzResult::srBladPol;
    }
    // An empty FKlucz falls back to the built-in public key.
    const QByteArray klucz = FKlucz.isEmpty() ? WbudowanyKluczPubliczny() : FKlucz;
    bool podpisOK = false;
    try {
        podpisOK = PodpisPoprawny(manifest, podpis, klucz);
    } catch (const Error &e) { // the signature library could not be loaded
        FOstatniBlad = e.message();
        return TSprawdzResult::srBladPol;
    }
    // The manifest is parsed only after the signature over exactly these bytes checks out.
    if (!podpisOK) {
        FOstatniBlad = u"Podpis listy plików aktualizacji jest nieprawidłowy."_s;
        return TSprawdzResult::srBladPol;
    }

    TDaneUpdate dane;
    dane.CzytajZBajtow(manifest);
    // A manifest for another program (ASCII case ignored) means no update, with no error text.
    if (!RowneID(dane.Info.ProgramID, ProgramID))
        return TSprawdzResult::srBrak;
    // A file may only be placed inside the program folder.
    const QString folder = FolderProgramu();
    for (int i = 0; i < dane.Pliki().Count(); ++i) {
        const TPlikUpdate &p = *dane.Pliki().Item(i);
        // PlikPath may be empty; otherwise it must be relative and strictly inside the folder, so
        // "lib/a.so" passes and "/etc/a" and "../a" fail. The message names whichever part failed,
        // the path first.
        const bool sciezkaOk = p.PlikPath.isEmpty() ||
                               (!QDir::isAbsolutePath(p.PlikPath) && SciezkaWFolderze(folder, folder + p.PlikPath));
        if (!sciezkaOk || !bezpiecznyAdres(p.Adres)) {
            FOstatniBlad = u"Lista plików aktualizacji zawiera niedozwoloną ścieżkę: \"%1\"."_s.arg(
                sciezkaOk ? p.Adres : p.PlikPath);
            return TSprawdzResult::srBladPol;
        }
    }
    ZbudujListePlikow(dane);
    for (const TUpdPlik &u : FUpdPliki) {
        // Paths of registered files come from FPliki and are not checked. Paths built from the
        // manifest must lie inside the folder, or the whole list is dropped.
        if (FPliki.Znajdz(u.PlikID).PlikID.isEmpty() && !SciezkaWFolderze(folder, u.Sciezka)) {
            FOstatniBlad = u"Lista plików aktualizacji zawiera niedozwoloną ścieżkę: \"%1\"."_s.arg(u.Sciezka);
            FUpdPliki.clear();
            return TSprawdzResult::srBladPol;
        }
    }
    // Hiding is tested only when there is something to fetch.
    const bool ukryta = !FUpdPliki.empty() && SprawdzUkrycie(dane);
    if (FUpdPliki.empty())
        return TSprawdzResult::srBrak;
    return ukryta ? TSprawdzResult::srUkryta : TSprawdzResult::srOK;
}

// Walks the manifest from last entry to first, so FUpdPliki holds the files in reverse order. For
// each entry it tries the registered files, then the version file's entries, then, with
// PobierzBraki, takes any unknown file.
void TQXUpdate::ZbudujListePlikow(const TDaneUpdate &dane)
{
    FUpdPliki.clear();
    const QString folder = FolderProgramu();
    for (int i = dane.Pliki().Count() - 1; i >= 0; --i) {
        const TPlikUpdate &e = *dane.Pliki().Item(i);
        const QString id = e.PlikID.toUpper();
        TUpdPlik u;
        bool dodaj = false;
        bool dopasowany = false;
        // Stops at the first record that adds the file. A matching record that is not older still
        // marks the entry matched, which skips the two branches below.
        for (int r = 0; r < FPliki.Count() && !dodaj; ++r) {
            const TPlikInfo &rec = FPliki.Item(r);
            if (!RowneID(rec.PlikID, id))
                continue;
            dopasowany = true;
            const QString zainstalowana = rec.Wersja.isEmpty() ? FPlikVer.PodajWersje(id) : rec.Wersja;
            if (JestNowsza(e.Wersja, zainstalowana)) {
                u.PlikID = rec.PlikID;
                u.StaraWersja = zainstalowana;
                u.Sciezka = rec.Sciezka;
                dodaj = true;
            }
        }
        if (!dopasowany) {
            for (int v = 0; v < FPlikVer.Count() && !dodaj; ++v) {
                const TPlikVerInfo &ver = *FPlikVer.Item(v);
                if (!RowneID(ver.PlikID, id))
                    continue;
                dopasowany = true;
                const QString sciezka = folder + e.PlikPath;
                // With PobierzBraki, a file listed in the version file but missing on disk is
                // fetched again, even at the same version.
                const bool brak = PobierzBraki && !QFileInfo(sciezka).isFile();
                if (brak || JestNowsza(e.Wersja, ver.Wersja)) {
                    u.PlikID = id;
                    u.StaraWersja = ver.Wersja;
                    u.Sciezka = sciezka;
                    dodaj = true;
                }
            }
        }
        // An unknown file is fetched only with PobierzBraki, and its StaraWersja stays empty.
        if (!dopasowany && PobierzBraki) {
            u.PlikID = id;
            u.Sciezka = folder + e.PlikPath;
            dodaj = true;
        }
        if (!dodaj)
            continue;
        u.NowaWersja = e.Wersja;
        u.Pack = e.Pack;
        u.DwnlSize = e.DwnlSize;
        // A packed file is fetched from Adres + ".pack"; its Sha256 covers those packed bytes.
        u.Adres = e.Pack ? e.Adres + u".pack"_s : e.Adres;
        u.Sha256 = e.Sha256;
        FUpdPliki.push_back(u);
    }
}

// Hidden only when UkryjUpdData is set and no manifest file is newer than its hidden version, or
// its installed version when it has none hidden. A file known to neither makes the update not
// hidden.
bool TQXUpdate::SprawdzUkrycie(const TDaneUpdate &dane)
{
    // Trimmed in place, so the member itself loses surrounding whitespace.
    UkryjUpdData = UkryjUpdData.trimmed();
    if (UkryjUpdData.isEmpty())
        return false;
    TPlikVer ukryte;
    ukryte.CzytajZString(UkryjUpdData);
    for (int i = 0; i < dane.Pliki().Count(); ++i) {
        const TPlikUpdate &e = *dane.Pliki().Item(i);
        QString wersja;
        if (const TPlikVerInfo *h = ukryte.Znajdz(e.PlikID))
            wersja = h->Wersja;
        else if (const TPlikVerInfo *v = FPlikVer.Znajdz(e.PlikID))
            wersja = v->Wersja;
        else
            return false;
        if (JestNowsza(e.Wersja, wersja))
            return false;
    }
    return true;
}

// Records the current version of every registered file as the hidden set, after reading the
// version file again. Later checks then report srUkryta until a newer version appears.
void TQXUpdate::UkryjBiezaceWersje()
{
    UkryjUpdData.clear();
    FPlikVer.CzytajZPliku(NazwaPlikuWersji());
    TPlikVer lista;
    for (int i = 0; i < FPliki.Count(); ++i) {
        const TPlikInfo &rec = FPliki.Item(i);
        lista.Add(std::make_unique<TPlikVerInfo>(rec.PlikID,
                                                 rec.Wersja.isEmpty() ? FPlikVer.PodajWersje(rec.PlikID) : rec.Wersja));
    }
    UkryjUpdData = lista.ZapiszDoString();
}

QByteArray TQXUpdate::Rozpakuj(const QByteArray &packed)
{
    // The output limit is 100 times the packed size, capped at kMaxPlik: 1 MiB packed allows up to
    // 100 MiB, and 3 MiB packed allows only 200 MiB.
    const qint64 limit = qMin<qint64>(qint64(packed.size()) * 100, kMaxPlik);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw Error(u"Nie można rozpakować pliku."_s);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    // The packed size fits uInt, because downloads are capped at kMaxPlik.
    zs.avail_in = uInt(packed.size());
    QByteArray out;
    int rc = Z_OK;
    char chunk[kKrokRozpakowania];
    // Each round inflates into the chunk and appends it. The limit is checked before appending,
    // and going over it turns into Z_MEM_ERROR.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = uInt(sizeof chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        const qint64 produced = qint64(sizeof chunk) - zs.avail_out;
        if (qint64(out.size()) + produced > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, qsizetype(produced));
        // Z_BUF_ERROR, or Z_OK with no input left and nothing produced, means the input ran out
        // before the stream ended. The loop stops, and without Z_STREAM_END the call fails.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && produced == 0))
            break;
    }
    // All input must be used up, so bytes left after the end of the stream also count as damage.
    const bool ok = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!ok)
        throw Error(rc == Z_MEM_ERROR ? u"Rozpakowany plik przekracza dopuszczalny rozmiar."_s
                                      : u"Plik aktualizacji jest uszkodzony i nie daje się rozpakować."_s);
    return out;
}

void TQXUpdate::zglos(TDownloadingFilePos pos)
{
    if (OnGetFile)
        OnGetFile(*this, FPlikInfo, pos);
}

// Removes the temporary files and forgets their names. rmdir succeeds only on an empty folder.
void TQXUpdate::UsunPobrane()
{
    for (TUpdPlik &u : FUpdPliki) {
        if (!u.PlikTmp.isEmpty())
            QFile::remove(u.PlikTmp);
        u.PlikTmp.clear();
    }
    // Leaves the program folder as it was: the download folder goes when nothing else is in it.
    QDir().rmdir(FolderPobranych());
}

// Fetches every file of FUpdPliki into the download folder, checks its hash, inflates it when
// packed and writes it to a temporary file. Only then does it record the versions and arm the
// finalizer.
bool TQXUpdate::Aktualizuj()
{
    FPrzerwano.store(false);
    FCiecie->reset();
    FOstatniBlad.clear();
    if (FUpdPliki.empty())
        return false;
    const QString staging = FolderPobranych();
    if (!QDir().mkpath(staging)) {
        FOstatniBlad = u"Nie można utworzyć folderu \"%1\"."_s.arg(staging);
        return false;
    }
    for (TUpdPlik &u : FUpdPliki)
        u.PlikTmp.clear();

    bool poczatek = false;
    DownloadSettings settings;
    settings.timeoutMs = TimeOut;
    settings.maxBytes = kMaxPlik;
    settings.cut = FCiecie;
    // The first call reports fpBegin and fills Max from total when FTP's size gave none.
    // fpDownloading is reported only when the clamped position changes.
    const DownloadProgress postep = [this, &poczatek](qint64 received, qint64 total) {
        if (!poczatek) {
            poczatek = true;
            if (FPlikInfo.Max == 0)
                FPlikInfo.Max = do32(total);
            zglos(TDownloadingFilePos::fpBegin);
        } else if (FPlikInfo.Max == 0 && total > 0) {
            FPlikInfo.Max = do32(total);
        }
        if (do32(received) != FPlikInfo.Pos) {
            FPlikInfo.Pos = do32(received);
            zglos(TDownloadingFilePos::fpDownloading);
        }
        return !FPrzerwano.load();
    };

    // FTP's connect and SIZE steps report nothing, but Przerwij still cuts them short.
    DownloadSettings ftpSettings = settings;
    // Used during connect and the size request, so those steps can be broken off but report no
    // progress.
    const DownloadProgress tylkoPrzerwij = [this](qint64, qint64) { return !FPrzerwano.load(); };
    ftpSettings.progress = tylkoPrzerwij;

    const int n = int(FUpdPliki.size());
    int current = 0;
    bool sukces = false;
    try {
        // Up to three attempts: the first two over FTP (differing in the third constructor
        // argument), the third over HTTP. current survives between attempts, so a retry goes on
        // from the first file not yet fetched.
        for (int attempt = 1; attempt <= 3 && !sukces && !FPrzerwano.load(); ++attempt) {
            std::unique_ptr<FtpDownload> ftp;
            if (attempt <= 2) {
                ftp =
                    std::make_unique<FtpDownload>(HostFtp, PortFtp, attempt == 1, u"update"_s, QString(), ftpSettings);
                try {
                    ftp->connect();
                } catch (const NetError &e) {
                    FOstatniBlad = e.message();
                    // A failed connection moves on to the next attempt; after the second one, HTTP
                    // is used.
                    continue;
                }
            }
            bool nieudana = false;
            for (; current < n; ++current) {
                TUpdPlik &u = FUpdPliki[std::size_t(current)];
                // Reset for each file; Nr counts from 1 and NrMax is the total.
                FPlikInfo = TDownloadingFileInfo();
                FPlikInfo.Nazwa = u.Adres.section(u'/', -1);
                FPlikInfo.Nr = current + 1;
                FPlikInfo.NrMax = n;
                poczatek = false;
                QByteArray dane;
                try {
                    // Files lie under a folder named after ProgramID on the server.
                    const QString zdalna = ProgramID + u'/' + u.Adres;
                    if (ftp) {
                        ftp->setProgress(tylkoPrzerwij);
                        // Asks FTP for the size before fetching. A size of 0 or less leaves Max at
                        // 0 for the progress callback to fill in.
                        const qint64 size = ftp->size(zdalna);
                        FPlikInfo.Max = size > 0 ? do32(size) : 0;
                        ftp->setProgress(postep);
                        dane = ftp->get(zdalna);
                    } else {
                        DownloadSettings http = settings;
                        http.progress = postep;
                        dane = PobierzHttp(FURI + zdalna, http);
                    }
                    zglos(TDownloadingFilePos::fpEnd);
                } catch (const NetError &e) {
                    FOstatniBlad = e.message();
                    // A transfer that began also ends when it fails; the error follows.
                    if (poczatek)
                        zglos(TDownloadingFilePos::fpEnd);
                    zglos(TDownloadingFilePos::fpEndError);
                    dane.clear();
                    nieudana = true;
                }
                // Empty data or an abort ends this attempt below.
                if (!dane.isEmpty() && !FPrzerwano.load()) {
                    // Nothing unverified is inflated or written.
                    if (u.Sha256.isEmpty() || Sha256Hex(dane) != u.Sha256) {
                        FOstatniBlad = u"Plik \"%1\" nie jest zgodny z podpisaną listą plików."_s.arg(u.Adres);
                        break;
                    }
                    // Rozpakuj may throw Error; the catch-all below removes what was fetched and
                    // passes the error on.
                    const QByteArray tresc = u.Pack ? Rozpakuj(dane) : dane;
                    // The program's own file is written with 0755 and others with 0644.
                    const bool program =
                        QFileInfo(u.Sciezka).absoluteFilePath() == QFileInfo(SciezkaProgramu()).absoluteFilePath();
                    u.PlikTmp = zapiszTymczasowy(staging, tresc, program ? 0755 : 0644);
                    continue;
                }
                // A message is set only when no network error set one already.
                if (!nieudana)
                    FOstatniBlad =
                        FPrzerwano.load() ? u"Przerwano pobieranie."_s : u"Plik \"%1\" jest pusty."_s.arg(u.Adres);
                // A hash mismatch, an empty file or an abort leaves nieudana false, and the check
                // below then ends all attempts; only a network error leads to a retry.
                break;
            }
            if (current == n) {
                sukces = true;
                break;
            }
            // Retries only after a network error that was not caused by Przerwij.
            if (!nieudana || FPrzerwano.load())
                break;
        }
    } catch (...) {
        // Any exception, such as inflating or a temporary write failing, removes the fetched files
        // and is then thrown again.
        UsunPobrane();
        throw;
    }
    if (!sukces) {
        if (FPrzerwano.load())
            FOstatniBlad = u"Przerwano pobieranie."_s;
        UsunPobrane();
        return false;
    }
    // The new versions are kept in memory only. PrzygotujFinalizacje writes them to a temporary
    // file that the job moves into place.
    ZapiszNoweWersje();
    PrzygotujFinalizacje(false);
    return true;
}

// Only files without a fixed version in FPliki are written to the version file.
void TQXUpdate::ZapiszNoweWersje()
{
    for (const TUpdPlik &u : FUpdPliki) {
        if (FPliki.Znajdz(u.PlikID).Wersja.isEmpty())
            FPlikVer.UstawWersje(u.PlikID, u.NowaWersja);
    }
}

// Disarms the finalizer, so the post routine does nothing; files already written stay.
void TQXUpdate::AnulujAktualizacje_Static()
{
    const std::lock_guard lock(stan().lock);
    stan().uzbrojony = false;
}

qint32 TQXUpdate::PodajWielkoscDoPobrania() const
{
    qint64 sum = 0;
    for (const TUpdPlik &u : FUpdPliki)
        sum += u.DwnlSize;
    // Summed in 64 bits and then clamped into qint32.
    return qint32(std::clamp<qint64>(sum, INT32_MIN, INT32_MAX));
}

bool TQXUpdate::AktualizacjaBack_Mozna() const
{
    const QString name = NazwaPlikuCofniecia();
    return !name.isEmpty() && QFileInfo::exists(name);
}

// The hidden set is built from the current versions before the rollback is armed.
bool TQXUpdate::AktualizacjaBack_Wykonaj()
{
    UkryjBiezaceWersje();
    return PrzygotujFinalizacje(true);
}

// Builds the finalizer job, writes it to the download folder and arms the exit launch. Any failure
// before arming removes the finalizer copy and the temporary files written for the job.
bool TQXUpdate::PrzygotujFinalizacje(bool PrzywracanieOLD)
{
    const QString cofniecie = NazwaPlikuCofniecia();
    if (PrzywracanieOLD && (cofniecie.isEmpty() || !QFileInfo::exists(cofniecie)))
        return false;
    const QString staging = FolderPobranych();
    if (!QDir().mkpath(staging))
        return false;

    // The finalizer executable comes from the resource unless FPlikFinalizatora names a file.
    QFile zasob(FPlikFinalizatora.isEmpty() ? u":/QXUPDATEFINALEXE"_s : FPlikFinalizatora);
    if (!zasob.open(QIODevice::ReadOnly))
        return false;
    const QByteArray exe = zasob.readAll();
    zasob.close();
    // Copied to a free temporary name and marked executable so it can be started after the program
    // ends.
    const QString finalizator = WolnaNazwaTemp(FolderTymczasowy(), u".exe"_s);
    {
        QFile out(finalizator);
        if (!out.open(QIODevice::WriteOnly) || out.write(exe) != exe.size() || !out.flush())
            return false;
    }
    ::chmod(QFile::encodeName(finalizator).constData(), 0755);

    QStringList tymczasowe; // written for this job; removed again when it is cancelled
    const auto porzuc = [&] {
        QFile::remove(finalizator);
        for (const QString &t : tymczasowe)
            QFile::remove(t);
    };
    const QString zadanie = WolnaNazwaTemp(staging, u".xml"_s);
    // Backups are made only when KopiaZrob is set and KopiaStr is not empty, and never during a
    // rollback.
    const bool kopie = KopiaZrob && !KopiaStr.isEmpty() && !PrzywracanieOLD;
    TQXUpdateFinalEXE_Data job;
    job.Aktualizacja = true;
    TQXUpdateFinalEXE_Data cofnij;
    cofnij.Aktualizacja = false;
    const QString D = FolderProgramu();

    // Moves P aside to P + KopiaStr before the new file moves in. For a path inside D, the
    // rollback job gets relative items, so DodajKatalogDoSciezek can resolve them later. With D
    // "/opt/app/", P "/opt/app/lib/a.so" and ".bak", the job moves it to "/opt/app/lib/a.so.bak",
    // and the rollback gets DelFile "lib/a.so" and CopyFile "lib/a.so.bak" to "lib/a.so".
    const auto kopia = [&](const QString &P) {
        if (!kopie)
            return;
        job.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_CopyFile>(P, P + KopiaStr, true));
        if (P.startsWith(D)) {
            const QString R = P.mid(D.size());
            cofnij.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_DelFile>(R));
            cofnij.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_CopyFile>(R + KopiaStr, R, true));
        }
    };

    try {
        if (PrzywracanieOLD) {
            // Reading the stored job replaces the Aktualizacja value set above with the stored
            // one.
            job.CzytajZPliku(cofniecie);
            // The stored rollback paths are relative, so they are resolved against the program
            // folder.
            job.DodajKatalogDoSciezek(D);
            // The stored rollback job is used once; it goes with the rollback.
            job.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_DelFile>(cofniecie));
        } else {
            for (const TUpdPlik &u : FUpdPliki) {
                kopia(u.Sciezka);
                // Each downloaded file is moved in right after its backup.
                job.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_CopyFile>(u.PlikTmp, u.Sciezka, true));
            }
            const QString wersje = NazwaPlikuWersji();
            if (!wersje.isEmpty()) {
                // An empty temporary file reserves a unique name in the download folder, and
                // ZapiszDoPliku then fills it; a failure to create it is caught below.
                const QString tmp = zapiszTymczasowy(staging, {}, 0644);
                tymczasowe << tmp;
                FPlikVer.ZapiszDoPliku(tmp);
                kopia(wersje);
                job.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_CopyFile>(tmp, wersje, true));
            }
            // The new rollback job goes in place only after the backups it points at exist.
            if (kopie && !cofniecie.isEmpty()) {
                const QString tmp = zapiszTymczasowy(staging, {}, 0644);
                tymczasowe << tmp;
                cofnij.ZapiszDoPliku(tmp);
                job.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_CopyFile>(tmp, cofniecie, true));
            }
        }
    } catch (const Error &e) {
        FOstatniBlad = e.message();
        porzuc();
        return false;
    }
    // Placed after every move, so the job's own file goes only once the operations it lists have
    // run.
    job.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_DelFile>(zadanie));
    // The download folder goes too once it is empty, so an update leaves no trace behind.
    job.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_DelFile>(staging));

    QString sExe = SciezkaProgramu();
    QString sParams;
    if (CMDDodajParams) {
        QStringList quoted;
        for (const QString &a : parametryProgramu())
            quoted << CytujParametr(a);
        sParams = quoted.join(u' ').trimmed();
    }
    if (OnSetCMDExeParam)
        OnSetCMDExeParam(*this, sExe, sParams, PrzywracanieOLD);
    // Added last, so the program is started again after every file operation.
    job.Add(std::make_unique<TQXUpdateFinalEXE_Data::TItem_ShellExecute>(u"open"_s, sExe, sParams, 5));

    bool anuluj = false;
    // OnBuildCMD may change the job or cancel it; cancelling removes the finalizer copy and the
    // temporary files.
    if (OnBuildCMD)
        OnBuildCMD(*this, job, anuluj, PrzywracanieOLD);
    if (anuluj) {
        porzuc();
        return false;
    }
    try {
        job.ZapiszDoPliku(zadanie);
    } catch (const Error &e) {
        FOstatniBlad = e.message();
        porzuc();
        return false;
    }

    // Arming happens under the lock. Without a QCoreApplication no post routine is added, and
    // UruchomFinalizator must be called directly.
    StanWyjscia &s = stan();
    const std::lock_guard lock(s.lock);
    s.uzbrojony = true;
    s.finalizator = finalizator;
    s.zadanie = zadanie;
    if (!s.zarejestrowany && QCoreApplication::instance()) {
        qAddPostRoutine(&przyWyjsciu);
        s.zarejestrowany = true;
    }
    return true;
}

bool TQXUpdate::UruchomFinalizatorPrzyWyjsciu()
{
    const std::lock_guard lock(stan().lock);
    return stan().uzbrojony;
}

QString TQXUpdate::SciezkaFinalizatora()
{
    const std::lock_guard lock(stan().lock);
    return stan().finalizator;
}

QString TQXUpdate::SciezkaZadania()
{
    const std::lock_guard lock(stan().lock);
    return stan().zadanie;
}

// The flag is cleared under the lock before the launch, so the post routine and an explicit call
// together start the finalizer at most once.
bool TQXUpdate::UruchomFinalizator()
{
    QString fin;
    QString job;
    {
        StanWyjscia &s = stan();
        const std::lock_guard lock(s.lock);
        if (!s.uzbrojony)
            return false;
        s.uzbrojony = false;
        fin = s.finalizator;
        job = s.zadanie;
    }
    // The job path is passed in quotes; with the default shell-open and an executable finalizer,
    // this splits into one argument even when the path holds spaces.
    WywolajShellOpen(u"open"_s, fin, u'"' + job + u'"', 0);
    return true;
}

} // namespace pelmora
