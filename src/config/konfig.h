// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

namespace pelmora {

// Everything the user configures; one instance lives as long as the main window. It is
// stored in the encrypted configuration file next to the program.
class TKonfig final
{
public:
    enum TUploadDest : std::uint8_t { udNie = 0, udFTP = 1, udHTTP = 2 };

    // Every field at its default.
    TKonfig();

    [[nodiscard]] std::uint8_t Oddzial() const { return FOddzial; }
    // NFZ branch 1-16: 0 becomes 1, above 16 becomes 16.
    void setOddzial(std::uint8_t value);

    // Reads the configuration file into the fields; a missing element or unreadable value
    // leaves the field as it is. True when the file held a configuration. A missing file,
    // another key or a damaged or cut-short file changes no field and gives false. An
    // existing file that cannot be opened, or is not a regular file, throws pelmora::Error.
    bool CzytajZPliku();
    bool CzytajZPliku(const QString &fileName);
    // Writes every field to the configuration file, replacing it. The file is written
    // to a temporary name and renamed over the old one, so a failed write leaves the
    // old file intact; throws pelmora::Error with the file name and the OS reason.
    void ZapiszDoPliku() const;
    void ZapiszDoPliku(const QString &fileName) const;

    // The program's folder, the running program's file name and ".cfl".
    [[nodiscard]] static QString PodajNazwePliku();
    // The same for another program file of the folder ("pelmora" gives "pelmora.cfl",
    // "Pelmora.exe" gives "Pelmora.cfl").
    [[nodiscard]] static QString PodajNazwePliku(const QString &programFileName);

    QString HasloCfg;
    QString SW_Nazwa;
    QString Login;
    QString Pass;
    bool Lekarz = false;
    QString SW_ID;
    TUploadDest UploadDest = udNie;
    QString ftp_Host;
    std::uint16_t ftp_Port = 21;
    QString ftp_User;
    QString ftp_Pass;
    bool ftp_Passive = true;
    bool ftp_SSL = false;
    QString http_Adres;
    bool srv_Aktywny = false;
    std::uint16_t srv_Port = 80;
    QString srv_Haslo;
    bool srv_Minim = false;
    bool srv_WymParam = false;
    // Base32 authenticator secret for eWUŚ accounts with MFA; empty when not used.
    QString MFA_Sekret;
    // eWUŚ check version: 2 (the requests of old) or 5 (answers with additional informations).
    std::uint8_t CWU_Wersja = 2;

private:
    std::uint8_t FOddzial = 1;
};

// The configuration file's cipher key as 8-bit characters: PELMORA_CONFIG_KEY when set,
// else the built-in default. A key with characters outside Windows-1250 throws pelmora::Error.
[[nodiscard]] QByteArray KluczKonfiguracji();

} // namespace pelmora
