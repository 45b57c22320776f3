// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>
#include <QString>

#include "util/verinfoprogram.h"

class QFrame;
class QLabel;

namespace pelmora {

// The maker's contact data shown in the about box: installation settings (environment) with
// built-in defaults.
struct DaneProducenta
{
    QString Nazwa;
    QString Email;
    QString Www;
    QString Ulica;
    QString Miasto;
    QString Telefon;
};
DaneProducenta PodajDaneProducenta();

// The six-letter service code (a build setting).
QString KodSerwisowy();

// Collects the keys its window sees; the stop key (Enter by default) delivers the collected
// text. Every key is passed on to the window unchanged.
class TQXKody final : public QObject
{
    Q_OBJECT

public:
    using TOnEnterPass = std::function<void(QObject *Sender, const QString &Pass)>;

    explicit TQXKody(QWidget *AOwner);
    ~TQXKody() override;

    quint8 KodKlawiszaStop() const { return FKodKlawiszaStop; }
    void setKodKlawiszaStop(quint8 k) { FKodKlawiszaStop = k; }
    void setOnEnterPass(TOnEnterPass e) { FOnEnterPass = std::move(e); }
    void CzyscPass() { FPass.clear(); }
    [[nodiscard]] QString Pass() const { return FPass; }

    // The key code as the collector sees it (letters and digits are their upper-case character).
    static int KodKlawisza(int QtKey);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> FOwner;
    quint8 FKodKlawiszaStop = 13;
    TOnEnterPass FOnEnterPass;
    QString FPass;
};

class TOstrelAboutForm;

// The "O programie" box: program name, version, the maker's contact data, and a hidden
// service switch typed on the keyboard.
class TQXOstrelAboutDialog final : public QObject
{
    Q_OBJECT

public:
    using TOnEnterPass = std::function<void(QObject *Sender, const QString &Pass)>;
    using TOnSerwis = std::function<void(QObject *Sender, bool Serwis, bool &ZamknijOkno)>;

    explicit TQXOstrelAboutDialog(QObject *AOwner = nullptr);
    ~TQXOstrelAboutDialog() override;

    QString NazwaProgramu() const { return FNazwaProgramu; }
    void setNazwaProgramu(const QString &n) { FNazwaProgramu = n; }
    bool TrybSerwisowy() const { return FTrybSerwisowy; }
    void setTrybSerwisowy(bool t) { FTrybSerwisowy = t; }
    bool ZamknijOknoPoSerwisie() const { return FZamknijOknoPoSerwisie; }
    void setZamknijOknoPoSerwisie(bool z) { FZamknijOknoPoSerwisie = z; }
    void setOnEnterPass(TOnEnterPass e) { FOnEnterPass = std::move(e); }
    void setOnSerwis(TOnSerwis e) { FOnSerwis = std::move(e); }
    const TPF_WersjaPliku &WersjaPliku() const { return FPF_WersjaPliku; }
    QWidget *PanelUser() const { return FPanelUser; }
    void setPanelUser(QWidget *APanel);
    // The open window, or none.
    TOstrelAboutForm *Forma() const { return FForma; }

    // Shows the window modally.
    void Show();
    // Closes the open window, if any.
    void Close();

private:
    friend class TOstrelAboutForm;
    void KodWpisany(const QString &APass);

    QString FNazwaProgramu;
    bool FTrybSerwisowy = false;
    bool FZamknijOknoPoSerwisie = false;
    TOnEnterPass FOnEnterPass;
    TOnSerwis FOnSerwis;
    QPointer<TOstrelAboutForm> FForma;
    TPF_WersjaPliku FPF_WersjaPliku;
    QPointer<QWidget> FPanelUser;
};

class TOstrelAboutForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TOstrelAboutForm(QWidget *parent = nullptr);
    ~TOstrelAboutForm() override;

    void Ustaw(TQXOstrelAboutDialog *AAboutDlg);

    QWidget *PanelGlowny = nullptr;
    QLabel *Ikona = nullptr;
    QLabel *LabelNazwa = nullptr;
    QLabel *LabelWersja = nullptr;
    QFrame *Shape1 = nullptr;
    QLabel *Image6 = nullptr;
    QLabel *Label18 = nullptr;
    QLabel *Label19 = nullptr;
    QLabel *Label20 = nullptr;
    QLabel *Label21 = nullptr;
    QLabel *Label22 = nullptr;
    QLabel *Label23 = nullptr;
    QFrame *ShapePU = nullptr;
    TQXKody *QXKody1 = nullptr;

protected:
    void done(int r) override;

private:
    void OddajPanel();
    QPointer<TQXOstrelAboutDialog> FAboutDlg;
    QPointer<QWidget> FUserPanelOldP;
    QPointer<QWidget> FUserPanel;
    DaneProducenta FProducent;
};

} // namespace pelmora
