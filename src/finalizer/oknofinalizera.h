// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRasterWindow>
#include <QString>

namespace pelmora {

// The finalizer's only window: a frameless, always-on-top box without a taskbar entry,
// centred on the desktop, showing a text under a small looping animation.
class TOknoFinalizera final : public QRasterWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TOknoFinalizera)

public:
    // Animation sets: 0 spinner, 1 box, 2 arrows; anything else shows the text only.
    explicit TOknoFinalizera(int aniWybr);

    // Replaces the text, rebuilds the picture and re-centres the window. Safe from any
    // thread; returns once the main thread has done it.
    void UstawTekst(const QString &s);
    // True: the frames run forwards (update); false: backwards (rollback).
    void UstawKierunek(bool naprzod);
    // One animation step; called by the animation thread. The step and a rebuild of the
    // pictures never overlap; the repaint is queued to the main thread.
    void KrokAnimacji();

    // The window's content as painted: background picture with the current frame.
    [[nodiscard]] QImage Obraz() const;
    [[nodiscard]] QString Tekst() const;
    [[nodiscard]] int IndeksKlatki() const;
    [[nodiscard]] int LiczbaKlatek() const;
    [[nodiscard]] QSize RozmiarTekstu() const;

    static const QString TekstStartu;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void ZbudujObrazy();
    void ZwolnijObrazy();
    void UstawOkno();
    void ustawTekstNaWatkuGlownym(const QString &s);
    void rysuj(QPainter &p) const;

    mutable std::mutex FLock; // the fields below: the animation thread steps AniInd
    QImage BMPTlo;
    QPoint AniDrawPos;
    int AniWybr = 0;
    QList<QImage> Ani;
    int AniInd = 0;
    bool AniKierAkt = true;
    QString FTekst;
    QSize FRozmiarTekstu;
};

} // namespace pelmora
