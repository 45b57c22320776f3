// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "update/finalexedata.h"
#include "update/plikver.h"

namespace pelmora {

class TDaneUpdate;
class TransferCut;

// Default update host settings; the environment (PELMORA_UPDATE_URI, PELMORA_UPDATE_FTP_HOST)
// overrides them.
[[nodiscard]] QString DomyslnyUpdateURI();
[[nodiscard]] QString DomyslnyUpdateHostFtp();

// The self-update engine: checks the server's signed manifest, downloads newer files,
// prepares the finalizer job and can undo the last update.
class TQXUpdate
{
public:
    using TPlikVer = pelmora::TPlikVer;
    using TPlikVerInfo = pelmora::TPlikVerInfo;

    struct TPlikInfo
    {
        QString PlikID;
        QString Wersja;
        QString Sciezka;
    };
    class TPlikiInfo
    {
    public:
        void Add(const TPlikInfo &info) { FItems.push_back(info); }
        // A copy of the first match (ASCII case ignored), or a record with all fields empty.
        [[nodiscard]] TPlikInfo Znajdz(const QString &PlikID) const;
        [[nodiscard]] int Count() const { return int(FItems.size()); }
        [[nodiscard]] const TPlikInfo &Item(int index) const { return FItems.at(std::size_t(index)); }
        void Clear() { FItems.clear(); }

    private:
        std::vector<TPlikInfo> FItems;
    };

    struct TUpdPlik
    {
        QString PlikID;
        QString StaraWersja;
        QString NowaWersja;
        QString Sciezka;
        QString Adres;
        bool Pack = false;
        qint32 DwnlSize = 0;
        QString PlikTmp;
        QString Sha256;
    };
    using TUpdPliki = std::vector<TUpdPlik>;

    enum class TSprawdzResult { srOK, srUkryta, srBladPol, srBrak };
    enum class TDownloadingFilePos { fpBegin, fpDownloading, fpEnd, fpEndError };
    struct TDownloadingFileInfo
    {
        QString Nazwa;
        int Nr = 0;
        int NrMax = 0;
        qint32 Pos = 0;
        qint32 Max = 0;
    };

    using TOnGetFile = std::function<void(TQXUpdate &, const TDownloadingFileInfo &, TDownloadingFilePos)>;
    using TOnSetCMDExeParam = std::function<void(TQXUpdate &, QString &sExe, QString &sParams, bool PrzywracanieOLD)>;
    using TOnBuildCMD =
        std::function<void(TQXUpdate &, TQXUpdateFinalEXE_Data &, bool &AnulujAktualizacje, bool PrzywracanieOLD)>;

    TQXUpdate();
    ~TQXUpdate();
    TQXUpdate(const TQXUpdate &) = delete;
    TQXUpdate &operator=(const TQXUpdate &) = delete;

    // Properties.
    [[nodiscard]] QString URI() const { return FURI; }
    void SetURI(const QString &value);
    QString HostFtp;
    int PortFtp = 21;
    QString ProgramID;
    int TimeOut = 5000;
    bool KopiaZrob = true;
    QString KopiaStr = QStringLiteral(".OLD");
    bool PobierzBraki = true;
    bool CMDDodajParams = true;
    QString PlikiVerExt = QStringLiteral(".puv");
    QString PlikiAktBackExt = QStringLiteral(".puu");
    QString UkryjUpdData;
    TOnGetFile OnGetFile;
    TOnSetCMDExeParam OnSetCMDExeParam;
    TOnBuildCMD OnBuildCMD;

    [[nodiscard]] TPlikiInfo &Pliki() { return FPliki; }
    [[nodiscard]] const TUpdPliki &UpdPliki() const { return FUpdPliki; }
    [[nodiscard]] bool Przerwano() const { return FPrzerwano.load(); }
    [[nodiscard]] const TPlikVer &WersjePlikow() const { return FPlikVer; }

    // Where the engine acts: the running program's path and parameters by default.
    void UstawSciezkeProgramu(const QString &path) { FSciezkaProgramu = path; }
    [[nodiscard]] QString SciezkaProgramu() const;
    void UstawParametryProgramu(const QStringList &params)
    {
        FParametry = params;
        FParametryUstawione = true;
    }
    // The finalizer executable comes from this file instead of the built-in resource.
    void UstawPlikFinalizatora(const QString &path) { FPlikFinalizatora = path; }
    // The key manifests must be signed with (raw 32 bytes); the built-in one by default.
    void UstawKluczPubliczny(const QByteArray &key) { FKlucz = key; }

    [[nodiscard]] QString FolderProgramu() const;
    [[nodiscard]] QString NazwaPlikuWersji() const;
    [[nodiscard]] QString NazwaPlikuCofniecia() const;
    // Folder inside the program folder where downloads wait for the finalizer.
    [[nodiscard]] QString FolderPobranych() const;

    [[nodiscard]] static QString NormalizujWersje(const QString &v);
    [[nodiscard]] static bool JestNowsza(const QString &A, const QString &B);

    TSprawdzResult SprawdzAktualizacje();
    // Throws pelmora::Error for a pack that does not inflate or a file that cannot be written.
    bool Aktualizuj();
    // Safe from any thread: ends a running transfer at once, also one waiting on a silent server.
    void Przerwij();
    void AnulujAktualizacje() { AnulujAktualizacje_Static(); }
    // The same without an instance (the armed start is module-wide).
    static void AnulujAktualizacje_Static();
    [[nodiscard]] qint32 PodajWielkoscDoPobrania() const;
    [[nodiscard]] bool AktualizacjaBack_Mozna() const;
    bool AktualizacjaBack_Wykonaj();

    void ZbudujListePlikow(const TDaneUpdate &dane);
    [[nodiscard]] bool SprawdzUkrycie(const TDaneUpdate &dane);
    void UkryjBiezaceWersje();
    void ZapiszNoweWersje();
    bool PrzygotujFinalizacje(bool PrzywracanieOLD);

    // The text of the last failure (manifest, signature, path, hash, transfer).
    [[nodiscard]] QString OstatniBlad() const { return FOstatniBlad; }

    // Module-wide: armed by PrzygotujFinalizacje, read once when the program ends.
    [[nodiscard]] static bool UruchomFinalizatorPrzyWyjsciu();
    [[nodiscard]] static QString SciezkaFinalizatora();
    [[nodiscard]] static QString SciezkaZadania();
    // Starts the armed finalizer (detached) with the job path and disarms; false when
    // nothing was armed. Also run automatically when the QCoreApplication goes.
    static bool UruchomFinalizator();

    // Inflates a zlib stream in 32 KB steps; fails (pelmora::Error) on a broken stream or
    // output over 100 times the input or over 200 MB.
    [[nodiscard]] static QByteArray Rozpakuj(const QByteArray &packed);

    // Removes the downloads of the last Aktualizuj (and the download folder when empty).
    void UsunPobrane();

private:
    void zglos(TDownloadingFilePos pos);
    [[nodiscard]] QStringList parametryProgramu() const;

    QString FURI;
    TPlikiInfo FPliki;
    TUpdPliki FUpdPliki;
    TPlikVer FPlikVer;
    std::atomic<bool> FPrzerwano{false};
    std::shared_ptr<TransferCut> FCiecie;
    TDownloadingFileInfo FPlikInfo;
    QString FSciezkaProgramu;
    QStringList FParametry;
    bool FParametryUstawione = false;
    QString FPlikFinalizatora;
    QByteArray FKlucz;
    QString FOstatniBlad;
};

} // namespace pelmora
