// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <QListWidget>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

class QProgressBar;
class QPushButton;

namespace pelmora {

class TQXDataStorageXml;

// Draws the update log: each stored line is "<kind>;<text>"; the kind picks colour, weight,
// background and alignment. The text is always drawn as plain text.
class TUpdateLogDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TUpdateLogDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    int WysokoscLinii = 16;
};

// The small always-on-top window of the update dialog: the coloured log, a thin progress bar
// and three buttons. It never closes on request; its owner frees it.
class TUpdateDialogForm final : public QWidget
{
    Q_OBJECT

public:
    // Kinds of log lines, in the order of the number stored in each line.
    enum class TLogTyp {
        lNorm,
        lBlad,
        lJestAkt,
        lJestAkt_Plik,
        lJestAkt_UpdSize,
        lJestAkt_Ukr_Info,
        lJestAkt_Ukr,
        lJestAkt_Ukr_Plik,
        lJestAkt_Ukr_UpdSize,
        lBrakAkt,
        lInfoAfterAkt
    };
    using TNotifyEvent = std::function<void(QObject *Sender)>;

    explicit TUpdateDialogForm(QWidget *parent = nullptr);
    ~TUpdateDialogForm() override;

    QListWidget *lb = nullptr;
    QWidget *Panel1 = nullptr;
    QProgressBar *gPostep = nullptr;
    QPushButton *bbAktualizuj = nullptr;
    QPushButton *bbCofnij = nullptr;
    QPushButton *bbAnuluj = nullptr;
    // Not active on its own: the dialog reads and writes it explicitly.
    TQXDataStorageXml *QXDS = nullptr;
    TUpdateLogDelegate *lbDelegate = nullptr;

    TNotifyEvent OnAktualizuj;
    TNotifyEvent OnAnuluj;
    TNotifyEvent OnCofnij;

    void UstawBtn(bool bAktualizuj, bool bAnuluj, bool bCofnij);
    void UstawBtnAktText(const QString &Tekst);
    // Appends "<kind>;<s>"; the last line is selected, and so scrolled into view, at the next
    // turn of the event loop.
    void log(const QString &s, TLogTyp Typ);
    void log_DodajOKDoLast();
    void log_UsunOK_DodajErr();

    // A stored line split into its kind (0 when missing or not a number) and its text.
    struct TLinia
    {
        int Typ = 0;
        QString Tekst;
    };
    [[nodiscard]] static TLinia RozbierzLinie(const QString &linia);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void bbCofnijClick();
    void ustawNaWierzchu(bool naWierzchu);

    bool FPrzewijanie = false;
};

} // namespace pelmora
