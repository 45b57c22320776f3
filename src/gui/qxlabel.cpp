// SPDX-License-Identifier: MIT
#include "gui/qxlabel.h"

#include <chrono>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPainter>
#include <QPalette>

#include "background/mainthread.h"

namespace pelmora {

TQXLabel::TFadeThread::TFadeThread(TQXLabel *AOwner)
    : FOwner(AOwner), FFadeTime(AOwner->FFadeTime), FFadeStepTime(AOwner->FFadeStepTime)
{
}

TQXLabel::TFadeThread::~TFadeThread()
{
    FStopEv.close();
}

void TQXLabel::TFadeThread::Stop()
{
    requestInterruption();
    FStopEv.set();
}

void TQXLabel::TFadeThread::run()
{
    // The repaints run on the main thread, which is also the only thread that stops a fade; a
    // repaint that comes after a stop request therefore never touches the label.
    if (FFadeTime > 0 && FFadeStepTime > 0 && FFadeStepTime < FFadeTime) {
        for (int t = 0; t < FFadeTime; t += FFadeStepTime) {
            FFadePoz = double(t) / FFadeTime * 100.0;
            ForceMainThread([this] {
                if (!isInterruptionRequested())
                    FOwner->repaint();
            });
            if (FStopEv.wait(std::chrono::milliseconds(FFadeStepTime)))
                break;
        }
    }
    if (!isInterruptionRequested())
        ForceMainThread([this] { FOwner->FadeEnded(this); });
}

TQXLabel::TQXLabel(QWidget *parent) : QLabel(parent)
{
    FKolorTla2 = QApplication::palette().color(QPalette::Button);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    setPalette(pal);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Opaque unless transparent: a fade step then repaints the label's own pixels only.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    resize(65, 19);
}

TQXLabel::~TQXLabel()
{
    StopFade();
}

void TQXLabel::setObrot(TPF_BMPObrot o)
{
    FObrot = o;
    update();
}

void TQXLabel::setTransparent(bool t)
{
    FTransparent = t;
    setAttribute(Qt::WA_OpaquePaintEvent, !t);
    repaint();
}

void TQXLabel::StopFade()
{
    TFadeThread *t = FFadeThread;
    if (!t)
        return;
    t->Stop();
    // The thread may be waiting for a repaint on this thread: run such calls while waiting
    // (they see the stop request and do nothing), so neither side waits for the other.
    while (!t->wait(QDeadlineTimer(10)))
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    FFadeThread = nullptr;
    delete t;
}

void TQXLabel::Fade()
{
    StopFade();
    FFadeThread = new TFadeThread(this);
    FFadeThread->start();
}

void TQXLabel::FadeEnded(TFadeThread *AThread)
{
    // Runs on the main thread, as do Fade and destruction: whoever clears the reference frees
    // the thread. Here the thread frees itself once its body has returned.
    if (FFadeThread != AThread)
        return;
    FFadeThread = nullptr;
    connect(AThread, &QThread::finished, AThread, &QObject::deleteLater);
    repaint();
}

bool TQXLabel::event(QEvent *e)
{
    if (e->type() == static_cast<QEvent::Type>(RepaintEventType)) {
        repaint();
        return true;
    }
    return QLabel::event(e);
}

QImage TQXLabel::Obraz() const
{
    QColor l1 = FTypGradientuLiter != TPF_TypGradientu::tgBrak ? FKolorLiter1 : palette().color(QPalette::WindowText);
    QColor l2 = FKolorLiter2;
    QColor t1 = FKolorTla1;
    QColor t2 = FKolorTla2;
    if (FFadeThread) {
        const double poz = FFadeThread->Poz();
        l1 = MieszajKolory(FKolorLiterFade1, l1, 100, poz);
        l2 = MieszajKolory(FKolorLiterFade2, l2, 100, poz);
        t1 = MieszajKolory(FKolorTlaFade1, t1, 100, poz);
        t2 = MieszajKolory(FKolorTlaFade2, t2, 100, poz);
    }
    const bool swap = FObrot == TPF_BMPObrot::ob90 || FObrot == TPF_BMPObrot::ob270;
    const int W = swap ? height() : width();
    const int H = swap ? width() : height();
    QImage work(W, H, QImage::Format_ARGB32_Premultiplied);
    work.fill(FTransparent ? QColor(Qt::transparent) : FKolorTransparentT);

    const QSize t = RozmiarTekstu(font(), text(), QSize(W, H), wordWrap());
    const Qt::Alignment a = alignment();
    int x = FPrzesTekstuX;
    if (a & Qt::AlignRight)
        x = W - t.width() - FPrzesTekstuX;
    else if (a & Qt::AlignHCenter)
        x = (W - t.width()) / 2;
    int y = FPrzesTekstuY;
    if (a & Qt::AlignBottom)
        y = H - t.height() - FPrzesTekstuY;
    else if (a & Qt::AlignVCenter)
        y = (H - t.height()) / 2;

    QPainter p(&work);
    p.setFont(font());
    RysujTekstGradient(p, text(), work.rect(), wordWrap(), FTransparent, FTypGradientuLiter, FTypGradientuTla,
                       FKolorTransparentT, FKolorTransparentL, t2, t1, l2, l1, y, x);
    p.end();
    if (FObrot == TPF_BMPObrot::ob0)
        return work;
    QImage turned;
    ObrocBitmape(work, turned, FObrot);
    return turned;
}

void TQXLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, Obraz());
}

} // namespace pelmora
