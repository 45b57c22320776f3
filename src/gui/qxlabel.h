// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>

#include <QColor>
#include <QLabel>
#include <QThread>

#include "background/manualresetevent.h"
#include "gui/qxlabeldraw.h"

namespace pelmora {

// A label that paints its caption over a colour gradient, optionally with gradient letters and
// turned by a quarter turn, and that can fade: for FadeTime its colours start at the fade colours
// and blend back to the normal ones. Alignment and layout come from QLabel::alignment().
class TQXLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(int FadeTime READ FadeTime WRITE setFadeTime)
    Q_PROPERTY(int FadeStepTime READ FadeStepTime WRITE setFadeStepTime)
    Q_PROPERTY(QColor KolorLiter1 READ KolorLiter1 WRITE setKolorLiter1)
    Q_PROPERTY(QColor KolorLiter2 READ KolorLiter2 WRITE setKolorLiter2)
    Q_PROPERTY(QColor KolorTla1 READ KolorTla1 WRITE setKolorTla1)
    Q_PROPERTY(QColor KolorTla2 READ KolorTla2 WRITE setKolorTla2)
    Q_PROPERTY(QColor KolorTransparentL READ KolorTransparentL WRITE setKolorTransparentL)
    Q_PROPERTY(QColor KolorTransparentT READ KolorTransparentT WRITE setKolorTransparentT)
    Q_PROPERTY(QColor KolorLiterFade1 MEMBER FKolorLiterFade1)
    Q_PROPERTY(QColor KolorLiterFade2 MEMBER FKolorLiterFade2)
    Q_PROPERTY(QColor KolorTlaFade1 MEMBER FKolorTlaFade1)
    Q_PROPERTY(QColor KolorTlaFade2 MEMBER FKolorTlaFade2)
    Q_PROPERTY(int PrzesTekstuX READ PrzesTekstuX WRITE setPrzesTekstuX)
    Q_PROPERTY(int PrzesTekstuY READ PrzesTekstuY WRITE setPrzesTekstuY)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)

public:
    // Repaint request that other code can post or send to the label.
    static constexpr int RepaintEventType = 0xB03F;

    // Computes the fade position and has the label repaint on the main thread; never paints itself.
    class TFadeThread final : public QThread
    {
    public:
        explicit TFadeThread(TQXLabel *AOwner);
        ~TFadeThread() override;
        // Signals the stop event and asks the thread to end.
        void Stop();
        // Fade position 0..100.
        [[nodiscard]] double Poz() const { return FFadePoz.load(); }

    protected:
        void run() override;

    private:
        TQXLabel *FOwner;
        ManualResetEvent FStopEv;
        std::atomic<double> FFadePoz{0};
        // Taken when the fade starts, so the thread never reads the label.
        int FFadeTime;
        int FFadeStepTime;
    };

    explicit TQXLabel(QWidget *parent = nullptr);
    ~TQXLabel() override;

    // Stops a running fade and starts a new one.
    void Fade();
    // True while the label has a fade thread.
    [[nodiscard]] bool Fading() const { return FFadeThread != nullptr; }
    [[nodiscard]] TFadeThread *FadeThread() const { return FFadeThread; }

    int FadeTime() const { return FFadeTime; }
    void setFadeTime(int v) { FFadeTime = v <= 0 ? 1 : v; }
    int FadeStepTime() const { return FFadeStepTime; }
    void setFadeStepTime(int v) { FFadeStepTime = v <= 0 ? 1 : v; }

    QColor KolorLiter1() const { return FKolorLiter1; }
    void setKolorLiter1(const QColor &c) { setAndPaint(FKolorLiter1, c); }
    QColor KolorLiter2() const { return FKolorLiter2; }
    void setKolorLiter2(const QColor &c) { setAndPaint(FKolorLiter2, c); }
    QColor KolorTla1() const { return FKolorTla1; }
    void setKolorTla1(const QColor &c) { setAndPaint(FKolorTla1, c); }
    QColor KolorTla2() const { return FKolorTla2; }
    void setKolorTla2(const QColor &c) { setAndPaint(FKolorTla2, c); }
    QColor KolorTransparentL() const { return FKolorTransparentL; }
    void setKolorTransparentL(const QColor &c) { setAndPaint(FKolorTransparentL, c); }
    QColor KolorTransparentT() const { return FKolorTransparentT; }
    void setKolorTransparentT(const QColor &c) { setAndPaint(FKolorTransparentT, c); }

    // Plain fields: they only matter when the next fade starts.
    QColor KolorLiterFade1() const { return FKolorLiterFade1; }
    void setKolorLiterFade1(const QColor &c) { FKolorLiterFade1 = c; }
    QColor KolorLiterFade2() const { return FKolorLiterFade2; }
    void setKolorLiterFade2(const QColor &c) { FKolorLiterFade2 = c; }
    QColor KolorTlaFade1() const { return FKolorTlaFade1; }
    void setKolorTlaFade1(const QColor &c) { FKolorTlaFade1 = c; }
    QColor KolorTlaFade2() const { return FKolorTlaFade2; }
    void setKolorTlaFade2(const QColor &c) { FKolorTlaFade2 = c; }

    TPF_TypGradientu TypGradientuTla() const { return FTypGradientuTla; }
    void setTypGradientuTla(TPF_TypGradientu t) { setAndPaint(FTypGradientuTla, t); }
    TPF_TypGradientu TypGradientuLiter() const { return FTypGradientuLiter; }
    void setTypGradientuLiter(TPF_TypGradientu t) { setAndPaint(FTypGradientuLiter, t); }
    int PrzesTekstuX() const { return FPrzesTekstuX; }
    void setPrzesTekstuX(int v) { setAndPaint(FPrzesTekstuX, v); }
    int PrzesTekstuY() const { return FPrzesTekstuY; }
    void setPrzesTekstuY(int v) { setAndPaint(FPrzesTekstuY, v); }
    TPF_BMPObrot Obrot() const { return FObrot; }
    void setObrot(TPF_BMPObrot o);
    bool Transparent() const { return FTransparent; }
    void setTransparent(bool t);

    // The picture the label shows now, label-sized.
    [[nodiscard]] QImage Obraz() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *e) override;

private:
    template <typename T> void setAndPaint(T &field, const T &value)
    {
        field = value;
        repaint();
    }
    void StopFade();
    // Main thread, at the natural end of a fade: takes the thread over from the label.
    void FadeEnded(TFadeThread *AThread);

    TFadeThread *FFadeThread = nullptr;
    int FFadeTime = 3000;
    int FFadeStepTime = 60;
    QColor FKolorLiter1 = Qt::black;
    QColor FKolorLiter2 = QColor(255, 255, 255);
    QColor FKolorTla1 = QColor(128, 128, 128);
    QColor FKolorTla2;
    QColor FKolorTransparentL = QColor(128, 0, 0);
    QColor FKolorTransparentT = QColor(0, 128, 0);
    QColor FKolorLiterFade1 = QColor(255, 255, 255);
    QColor FKolorLiterFade2 = QColor(255, 255, 255);
    QColor FKolorTlaFade1 = QColor(255, 0, 0);
    QColor FKolorTlaFade2 = QColor(255, 0, 0);
    TPF_TypGradientu FTypGradientuTla = TPF_TypGradientu::tgPionowy;
    TPF_TypGradientu FTypGradientuLiter = TPF_TypGradientu::tgBrak;
    int FPrzesTekstuX = 1;
    int FPrzesTekstuY = 1;
    TPF_BMPObrot FObrot = TPF_BMPObrot::ob0;
    bool FTransparent = false;
};

} // namespace pelmora
