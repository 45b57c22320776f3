// SPDX-License-Identifier: MIT
#include "finalizer/oknofinalizera.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

namespace pelmora {

namespace {

// Resource name patterns, indexed by AniWybr. %1 is replaced by the frame number, counting from 0.
constexpr const char *kFormatySerii[] = {":/finalizer/P_ANI_%1.png", ":/finalizer/K_ANI_%1.png",
                                         ":/finalizer/B_ANI_%1.png"};
const QColor kTlo(166, 202, 240);

QFont czcionkaTekstu()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setBold(true);
    return font;
}

} // namespace

const QString TOknoFinalizera::TekstStartu = QStringLiteral("...");

// FTekst starts as TekstStartu so the first picture and window size exist before the worker sets
// real text.
TOknoFinalizera::TOknoFinalizera(int aniWybr) : AniWybr(aniWybr), FTekst(TekstStartu)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setTitle(QString());
    ZbudujObrazy();
    UstawOkno();
}

void TOknoFinalizera::ZbudujObrazy()
{
    std::lock_guard lock(FLock);
    // Frames load from 0 until the first missing one, so a gap in the numbering ends the set. An
    // AniWybr outside 0..2 leaves Ani empty and gives the text-only layout.
    if (AniWybr >= 0 && AniWybr < int(std::size(kFormatySerii))) {
        for (int n = 0;; ++n) {
            const QImage frame(QString::fromLatin1(kFormatySerii[AniWybr]).arg(n));
            if (frame.isNull())
                break;
            Ani.append(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }

    const QFontMetrics fm(czcionkaTekstu());
    const QRect textRect = fm.boundingRect(QRect(), Qt::AlignHCenter | Qt::AlignTop, FTekst);
    const int tw = textRect.width();
    const int th = textRect.height();
    FRozmiarTekstu = QSize(tw, th);
    int W = 0;
    int H = 0;
    if (!Ani.isEmpty()) {
        const int fw = Ani.first().width();
        const int fh = Ani.first().height();
        // The width is the larger of the frame width and the text width plus 32. For example, text
        // 100 with frame 150 gives 150, and text 100 with frame 120 gives 132. The frame sits 16
        // px from the top and the text 16 px from the bottom, leaving 8 px between them.
        W = tw + 32 < fw ? fw : tw + 32;
        H = fh + th + 40;
        AniDrawPos = QPoint((W - fw) / 2, 16);
    } else {
        // Without frames the text gets 32 px margins at the sides and 16 px at the top and bottom.
        W = tw + 64;
        H = th + 32;
    }

    BMPTlo = QImage(W, H, QImage::Format_RGB32);
    QPainter p(&BMPTlo);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(kTlo);
    // A 1 px pen over W-1 by H-1 keeps the black border inside the image.
    p.drawRect(0, 0, W - 1, H - 1);
    p.setFont(czcionkaTekstu());
    p.drawText(QRect((W - tw) / 2, H - th - 16, tw, th), Qt::AlignHCenter | Qt::AlignTop, FTekst);
}

void TOknoFinalizera::ZwolnijObrazy()
{
    std::lock_guard lock(FLock);
    BMPTlo = QImage();
    Ani.clear();
}

void TOknoFinalizera::UstawOkno()
{
    // Only the size is read under the lock; geometry, show and raise run after it is released.
    QSize size;
    {
        std::lock_guard lock(FLock);
        size = BMPTlo.size();
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the window is centred in an assumed 800x600 area.
    const QRect desk = screen ? screen->geometry() : QRect(0, 0, 800, 600);
    const QRect place(desk.left() + (desk.width() - size.width()) / 2, desk.top() + (desk.height() - size.height()) / 2,
                      size.width(), size.height());
    setGeometry(place);
    if (!isVisible())
        show();
    // Offscreen has no stacking order to change (and says so on every call).
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        raise();
    update();
}

// The new text, release and rebuild each take the lock separately. A step landing in between may
// see no frames, which rysuj tolerates through its index check.
void TOknoFinalizera::ustawTekstNaWatkuGlownym(const QString &s)
{
    {
        std::lock_guard lock(FLock);
        FTekst = s;
    }
    ZwolnijObrazy();
    ZbudujObrazy();
    UstawOkno();
}

void TOknoFinalizera::UstawTekst(const QString &s)
{
    // On the window's own thread the work runs directly, since a blocking queued call to one's own
    // thread would deadlock. From other threads, the call waits until the main thread has
    // finished.
    if (QThread::currentThread() == thread())
        ustawTekstNaWatkuGlownym(s);
    else
        QMetaObject::invokeMethod(
            this, [this, s] { ustawTekstNaWatkuGlownym(s); }, Qt::BlockingQueuedConnection);
}

void TOknoFinalizera::UstawKierunek(bool naprzod)
{
    std::lock_guard lock(FLock);
    AniKierAkt = naprzod;
}

void TOknoFinalizera::KrokAnimacji()
{
    {
        std::lock_guard lock(FLock);
        // The index wraps in both directions. With 8 frames, going backwards from 0 gives 7 and
        // going forwards from 7 gives 0. With no frames, going backwards leaves -1.
        int next = AniKierAkt ? AniInd + 1 : AniInd - 1;
        if (next >= Ani.size())
            next = 0;
        if (next < 0)
            next = int(Ani.size()) - 1;
        AniInd = next;
    }
    // Queued, not waited for: the main thread may itself be waiting for this thread
    // to stop, and a blocking paint request would hang both.
    QMetaObject::invokeMethod(
        this, [this] { update(); }, Qt::QueuedConnection);
}

void TOknoFinalizera::rysuj(QPainter &p) const
{
    std::lock_guard lock(FLock);
    p.drawImage(0, 0, BMPTlo);
    // AniInd may be -1 or beyond a rebuilt, shorter frame list, so only a valid index is drawn.
    if (AniInd >= 0 && AniInd < Ani.size())
        p.drawImage(AniDrawPos, Ani.at(AniInd));
}

void TOknoFinalizera::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    rysuj(p);
}

QImage TOknoFinalizera::Obraz() const
{
    QImage img;
    {
        std::lock_guard lock(FLock);
        // Only the size is read under the lock. rysuj locks FLock itself, and std::mutex is not
        // recursive, so the lock must be released first.
        img = QImage(BMPTlo.size(), QImage::Format_RGB32);
    }
    QPainter p(&img);
    rysuj(p);
    return img;
}

QString TOknoFinalizera::Tekst() const
{
    std::lock_guard lock(FLock);
    return FTekst;
}

int TOknoFinalizera::IndeksKlatki() const
{
    std::lock_guard lock(FLock);
    return AniInd;
}

int TOknoFinalizera::LiczbaKlatek() const
{
    std::lock_guard lock(FLock);
    return int(Ani.size());
}

QSize TOknoFinalizera::RozmiarTekstu() const
{
    std::lock_guard lock(FLock);
    return FRozmiarTekstu;
}

} // namespace pelmora
