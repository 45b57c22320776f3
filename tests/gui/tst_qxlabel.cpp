// SPDX-License-Identifier: MIT
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "gui/qxlabel.h"
#include "screenshot.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Notes the fade position of every paint that happens during a fade.
class RecordingLabel final : public TQXLabel
{
public:
    using TQXLabel::TQXLabel;
    // Distinct consecutive positions seen by paints while a fade thread exists; a repeat of the
    // last value is skipped, so several paints at one step record once.
    QList<double> positions;
    // Counts every paint made with no fade thread, including paints before any fade starts.
    int paintsAfterFade = 0;

protected:
    // The position is recorded before the base paint runs, so the label still draws as usual.
    void paintEvent(QPaintEvent *e) override
    {
        if (FadeThread()) {
            const double p = FadeThread()->Poz();
            if (positions.isEmpty() || positions.last() != p)
                positions.append(p);
        } else {
            ++paintsAfterFade;
        }
        TQXLabel::paintEvent(e);
    }
};

// Counts its paint events and draws nothing, so a fade test can prove that it was not repainted.
class CountingWidget final : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// The smallest rectangle holding every pixel that differs from the background.
QRect ink(const QImage &img, QRgb background)
{
    // Starts as a null rectangle; uniting a null rectangle with another gives the other one, so an
    // image with no differing pixel yields a null QRect.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background)
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

// Draws "MMMM" in a 20-pixel font on a white 200 x 60 image with no background gradient. The
// offsets go to RysujTekstGradient as vertical then horizontal; -1, -1 gives the centred image, as
// centredText checks.
QImage drawText(int offX, int offY, TPF_TypGradientu letters = TPF_TypGradientu::tgBrak)
{
    QImage img(200, 60, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont f = p.font();
    f.setPixelSize(20);
    p.setFont(f);
    RysujTekstGradient(p, u"MMMM"_s, img.rect(), false, false, letters, TPF_TypGradientu::tgBrak, Qt::green,
                       QColor(128, 0, 0), Qt::white, Qt::white, Qt::blue, Qt::red, offY, offX);
    return img;
}

} // namespace

class TestQXLabel final : public QObject
{
    Q_OBJECT

private slots:
    // The expected values fit round(y × 255 / 100): row 50 gives 127.5, rounded to 128, and row 99
    // gives 252.45, rounded to 252, so the last row never reaches white.
    void verticalRamp()
    {
        QImage img(10, 100, QImage::Format_RGB32);
        GradientPionowy(img, Qt::black, Qt::white);
        QCOMPARE(qRed(img.pixel(3, 0)), 0);
        QCOMPARE(img.pixel(3, 50), qRgb(128, 128, 128));
        QCOMPARE(img.pixel(9, 99), qRgb(252, 252, 252));
    }

    // From red to blue over 100 columns, column 99 gives 255 − 252 = 3 red and 252 blue; green
    // stays 0 and every row repeats row 0.
    void horizontalRampKeepsChannels()
    {
        QImage img(100, 5, QImage::Format_RGB32);
        GradientPoziomy(img, QColor(255, 0, 0), QColor(0, 0, 255));
        QCOMPARE(img.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(img.pixel(99, 4), qRgb(3, 0, 252));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 100; ++x) {
                QCOMPARE(qGreen(img.pixel(x, y)), 0);
                QCOMPARE(img.pixel(x, y), img.pixel(x, 0));
            }
    }

    // With both colours equal, every pixel matches the background, so ink returns a null
    // rectangle; this also covers the 24-bit RGB888 format.
    void equalColoursFill()
    {
        QImage img(7, 9, QImage::Format_RGB888);
        GradientPionowy(img, QColor(10, 20, 30), QColor(10, 20, 30));
        QCOMPARE(ink(img, qRgb(10, 20, 30)), QRect());
    }

    // Zero steps returns the first colour whatever the position; at half way red is 255 × 0.5 =
    // 127.5, rounded to 128, and green is 128 × 0.5 = 64.
    void blend_data()
    {
        QTest::addColumn<double>("steps");
        QTest::addColumn<double>("pos");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("no steps gives A") << 0.0 << 50.0 << QColor(255, 0, 0);
        QTest::newRow("start") << 100.0 << 0.0 << QColor(255, 0, 0);
        QTest::newRow("half") << 100.0 << 50.0 << QColor(128, 64, 0);
        QTest::newRow("end") << 100.0 << 100.0 << QColor(0, 128, 0);
    }

    void blend()
    {
        QFETCH(double, steps);
        QFETCH(double, pos);
        QFETCH(QColor, expected);
        QCOMPARE(MieszajKolory(QColor(255, 0, 0), QColor(0, 128, 0), steps, pos), expected);
    }

    // The 20 x 10 source gives a 10 x 20 image for 90 and 270; 90 sends the top-left pixel to the
    // top-right corner (9, 0), which is a clockwise turn, and 270 turns the other way.
    void rotation_data()
    {
        QTest::addColumn<TPF_BMPObrot>("obrot");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("topLeftGoesTo");
        QTest::addColumn<QPoint>("bottomRightGoesTo");
        QTest::newRow("90") << TPF_BMPObrot::ob90 << QSize(10, 20) << QPoint(9, 0) << QPoint(0, 19);
        QTest::newRow("180") << TPF_BMPObrot::ob180 << QSize(20, 10) << QPoint(19, 9) << QPoint(0, 0);
        QTest::newRow("270") << TPF_BMPObrot::ob270 << QSize(10, 20) << QPoint(0, 19) << QPoint(9, 0);
    }

    void rotation()
    {
        QFETCH(TPF_BMPObrot, obrot);
        QFETCH(QSize, size);
        QFETCH(QPoint, topLeftGoesTo);
        QFETCH(QPoint, bottomRightGoesTo);
        // Each pixel's colour depends on x and y, so the two compared corners cannot match by
        // chance.
        QImage src(20, 10, QImage::Format_RGB32);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x)
                src.setPixel(x, y, qRgb(x * 10, y * 20, 7));
        QImage dst;
        ObrocBitmape(src, dst, obrot);
        QCOMPARE(dst.size(), size);
        QCOMPARE(dst.format(), src.format());
        QCOMPARE(dst.pixel(topLeftGoesTo), src.pixel(0, 0));
        QCOMPARE(dst.pixel(bottomRightGoesTo), src.pixel(19, 9));
    }

    // Offsets of -1 must give the same image as explicit offsets ((200 − w) / 2, (60 − h) / 2)
    // from RozmiarTekstu; the ink margins may differ by 3 pixels across and 4 pixels down.
    void centredText()
    {
        const QImage centred = drawText(-1, -1);
        QFont f;
        f.setPixelSize(20);
        const QSize t = RozmiarTekstu(f, u"MMMM"_s, QSize(200, 60), false);
        QCOMPARE(centred, drawText((200 - t.width()) / 2, (60 - t.height()) / 2));
        const QRect r = ink(centred, qRgb(255, 255, 255));
        QVERIFY(!r.isEmpty());
        QVERIFY2(qAbs(r.left() - (199 - r.right())) <= 3, qPrintable(u"%1..%2"_s.arg(r.left()).arg(r.right())));
        QVERIFY2(qAbs(r.top() - (59 - r.bottom())) <= 4, qPrintable(u"%1..%2"_s.arg(r.top()).arg(r.bottom())));
        QVERIFY(ink(drawText(0, 0), qRgb(255, 255, 255)).left() < r.left());
    }

    // Modes 0, 1 and 2 select left/top, centre and right/bottom; the inkCentre values -1 and -2
    // are markers that select edge checks instead of a centre check. The centre (120, 40) is 20 +
    // 100, 10 + 30.
    void alignedText_data()
    {
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("vertical");
        QTest::addColumn<QPoint>("inkCentre"); // expected centre of the ink, within a few pixels
        // 200 x 60 rectangle at (20, 10), text "MMMM" about 70 x 15 ink, offsets 5.
        QTest::newRow("left top") << 0 << 0 << QPoint(-1, -1);
        QTest::newRow("centred") << 1 << 1 << QPoint(120, 40);
        QTest::newRow("right bottom") << 2 << 2 << QPoint(-2, -2);
    }

    void alignedText()
    {
        QFETCH(int, horizontal);
        QFETCH(int, vertical);
        QFETCH(QPoint, inkCentre);
        QImage img(240, 80, QImage::Format_RGB32);
        img.fill(Qt::white);
        const QRect r(20, 10, 200, 60);
        QPainter p(&img);
        QFont f = p.font();
        f.setPixelSize(20);
        p.setFont(f);
        RysujTekst(p, r, u"MMMM"_s, horizontal, vertical, 5, 5, true);
        p.end();
        const QRect ink = ::ink(img, qRgb(255, 255, 255));
        QVERIFY(r.contains(ink));
        if (inkCentre.x() == -1) {
            // 25 is the rectangle's left edge 20 plus the offset 5.
            QVERIFY2(qAbs(ink.left() - 25) <= 3, qPrintable(QString::number(ink.left())));
            QVERIFY(ink.top() >= 15 && ink.top() <= 25);
        } else if (inkCentre.x() == -2) {
            // 214 is the rectangle's right edge 219 minus the offset 5.
            QVERIFY2(qAbs(ink.right() - 214) <= 3, qPrintable(QString::number(ink.right())));
            QVERIFY2(ink.bottom() <= 64 && ink.bottom() >= 55, qPrintable(QString::number(ink.bottom())));
        } else {
            QVERIFY2(qAbs(ink.center().x() - inkCentre.x()) <= 3, qPrintable(QString::number(ink.center().x())));
            QVERIFY2(qAbs(ink.center().y() - inkCentre.y()) <= 4, qPrintable(QString::number(ink.center().y())));
        }
    }

    // Six M characters do not fit a 30 x 30 rectangle: with clipping the ink stays inside it, and
    // without clipping it runs past x 60.
    void alignedTextClips()
    {
        auto draw = [](int mode, bool clip) {
            QImage img(120, 40, QImage::Format_RGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            QFont f = p.font();
            f.setPixelSize(20);
            p.setFont(f);
            RysujTekst(p, QRect(10, 5, 30, 30), u"MMMMMM"_s, mode, mode, 0, 0, clip);
            return ink(img, qRgb(255, 255, 255));
        };
        QVERIFY(QRect(10, 5, 30, 30).contains(draw(0, true)));
        QVERIFY(draw(0, false).right() > 60);
        // Any other mode puts the text at 0, 0.
        QVERIFY(draw(9, false).left() < 4);
    }

    // With a red-to-blue horizontal letter gradient, rows near the ink's left edge must be red by
    // more than 40 and rows near the right edge blue by more than 40.
    void letterGradientStaysInGlyphs()
    {
        const QImage img = drawText(-1, -1, TPF_TypGradientu::tgPoziomy);
        const QRect r = ink(img, qRgb(255, 255, 255));
        QVERIFY(!r.isEmpty());
        int reddish = 0, bluish = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QRgb left = img.pixel(r.left() + 1, y), right = img.pixel(r.right() - 1, y);
            reddish += qRed(left) > qBlue(left) + 40 ? 1 : 0;
            bluish += qBlue(right) > qRed(right) + 40 ? 1 : 0;
        }
        QVERIFY(reddish > 0);
        QVERIFY(bluish > 0);
        // The ink is the text only, never the whole ramp.
        QVERIFY(r.width() < 180);
    }

    // By default the fade records 50 positions, 0, 2, … 98, since position × 1000 must equal i ×
    // 2000. At least one paint must follow without a thread, which is the final repaint.
    void defaultFadeSteps()
    {
        RecordingLabel l;
        l.setText(u"Przychodnia"_s);
        l.show();
        QVERIFY(QTest::qWaitForWindowExposed(&l));
        l.Fade();
        QVERIFY(l.Fading());
        QTRY_VERIFY_WITH_TIMEOUT(!l.Fading(), 15000);
        QList<int> expected, actual;
        for (int i = 0; i < 50; ++i)
            expected.append(i * 2000);
        for (const double p : l.positions)
            actual.append(qRound(p * 1000));
        QCOMPARE(actual, expected);
        QVERIFY(l.paintsAfterFade > 0);
    }

    // With a 60-second fade in 30-second steps the label stays at position 0 long enough to read
    // the red fade colour. A second Fade with a 1 ms fade time removes the old thread before it
    // returns and leaves the grey normal image.
    void fadeColoursThenNormal()
    {
        TQXLabel l;
        l.resize(120, 18);
        l.setFadeTime(60000);
        l.setFadeStepTime(30000);
        l.show();
        QVERIFY(QTest::qWaitForWindowExposed(&l));
        QCOMPARE(l.Obraz().pixel(0, 0), qRgb(128, 128, 128));
        l.Fade();
        // Position 0: the fade colours.
        QCOMPARE(l.Obraz().pixel(0, 0), qRgb(255, 0, 0));
        QPointer<QThread> thread = l.FadeThread();
        l.setFadeTime(1);
        l.Fade(); // no steps now: straight to the final repaint
        QVERIFY(thread.isNull());
        QTRY_VERIFY(!l.Fading());
        QCOMPARE(l.Obraz().pixel(0, 0), qRgb(128, 128, 128));
    }

    // 4000 / 20 gives 200 steps, so each step advances the position by 0.5. A second Fade deletes
    // the running thread at once and restarts from 0. The final Fade with a 1 ms fade time ends
    // the test quickly.
    void fadeDuringFadeRestarts()
    {
        RecordingLabel l;
        l.setFadeTime(4000);
        l.setFadeStepTime(20);
        l.show();
        QVERIFY(QTest::qWaitForWindowExposed(&l));
        l.Fade();
        QTRY_VERIFY(!l.positions.isEmpty() && l.positions.last() >= 10);
        QPointer<QThread> first = l.FadeThread();
        l.positions.clear();
        l.Fade();
        QVERIFY(first.isNull());
        QTRY_VERIFY(l.positions.size() >= 3);
        QCOMPARE(l.positions.first(), 0.0);
        QCOMPARE(l.positions.at(1), 0.5);
        l.Fade();
        l.setFadeTime(1);
        l.Fade();
        QTRY_VERIFY(!l.Fading());
    }

    // When the step time is not shorter than the fade time, no step is painted, but a repaint
    // without a thread still happens. Zero values are stored as at least 1.
    void noStepsWhenStepNotShorter_data()
    {
        QTest::addColumn<int>("fadeTime");
        QTest::addColumn<int>("stepTime");
        QTest::newRow("equal") << 50 << 50;
        QTest::newRow("longer") << 50 << 500;
        QTest::newRow("zero stored as one") << 0 << 0;
    }

    void noStepsWhenStepNotShorter()
    {
        QFETCH(int, fadeTime);
        QFETCH(int, stepTime);
        RecordingLabel l;
        l.setFadeTime(fadeTime);
        l.setFadeStepTime(stepTime);
        QVERIFY(l.FadeTime() >= 1 && l.FadeStepTime() >= 1);
        l.show();
        QVERIFY(QTest::qWaitForWindowExposed(&l));
        const int before = l.paintsAfterFade;
        l.Fade();
        QTRY_VERIFY(!l.Fading());
        QVERIFY(l.positions.isEmpty());
        QVERIFY(l.paintsAfterFade > before);
    }

    void endedThreadFreesItself()
    {
        TQXLabel l;
        l.setFadeTime(100);
        l.setFadeStepTime(10);
        l.show();
        QVERIFY(QTest::qWaitForWindowExposed(&l));
        l.Fade();
        QPointer<QThread> t = l.FadeThread();
        // The thread is freed after the fade ends, possibly later, so a second QTRY waits for the
        // pointer to clear.
        QTRY_VERIFY(!l.Fading());
        QTRY_VERIFY(t.isNull());
    }

    // Deleting the label during a fade must destroy its thread before delete returns; the 20 ms
    // wait then runs any events still queued for the label.
    void destroyedWhileFading()
    {
        auto *l = new TQXLabel;
        l->setFadeTime(5000);
        l->setFadeStepTime(5);
        l->show();
        QVERIFY(QTest::qWaitForWindowExposed(l));
        l->Fade();
        QTest::qWait(30);
        QPointer<QThread> t = l->FadeThread();
        delete l;
        QVERIFY(t.isNull());
        QTest::qWait(20); // no repaint of the freed label may still arrive
    }

    // qWait(50) lets the first paints settle before the counts are taken; during a fade of over
    // ten positions neither the parent window nor the sibling may be repainted.
    void fadeRepaintsOnlyTheLabel()
    {
        CountingWidget window;
        window.resize(400, 200);
        auto *sibling = new CountingWidget(&window);
        sibling->setGeometry(0, 30, 400, 170);
        auto *label = new RecordingLabel(&window);
        label->setGeometry(0, 0, 400, 18);
        label->setText(u"Przychodnia"_s);
        label->setFadeTime(300);
        label->setFadeStepTime(10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        const int windowPaints = window.paints, siblingPaints = sibling->paints;
        label->Fade();
        QTRY_VERIFY(!label->Fading());
        QVERIFY(label->positions.size() > 10);
        QCOMPARE(window.paints, windowPaints);
        QCOMPARE(sibling->paints, siblingPaints);
    }

    // The custom repaint event, sent synchronously, must cause exactly one paint, made with no
    // fade thread.
    void repaintMessage()
    {
        RecordingLabel l;
        l.show();
        QVERIFY(QTest::qWaitForWindowExposed(&l));
        const int before = l.paintsAfterFade;
        QEvent e(static_cast<QEvent::Type>(TQXLabel::RepaintEventType));
        QCoreApplication::sendEvent(&l, &e);
        QCOMPARE(l.paintsAfterFade, before + 1);
    }

    void screenshotMidFade()
    {
        QWidget window;
        window.setWindowTitle(u"Etykieta w trakcie zanikania"_s);
        auto *layout = new QVBoxLayout(&window);
        auto *title = new TQXLabel(&window);
        title->setText(u"Przychodnia Rodzinna „Zdrowie”"_s);
        title->setFixedHeight(18);
        // Steps at 0 and 50: the shot is taken half-way, after the second step.
        title->setFadeTime(8000);
        title->setFadeStepTime(4000);
        auto *normal = new TQXLabel(&window);
        normal->setText(u"Przychodnia Rodzinna „Zdrowie”"_s);
        normal->setFixedHeight(18);
        auto *letters = new TQXLabel(&window);
        letters->setText(u"Gradient liter"_s);
        QFont f = letters->font();
        f.setPointSize(16);
        letters->setFont(f);
        letters->setFixedHeight(32);
        letters->setAlignment(Qt::AlignCenter);
        letters->setTypGradientuLiter(TPF_TypGradientu::tgPoziomy);
        letters->setKolorLiter1(Qt::red);
        letters->setKolorLiter2(Qt::blue);
        letters->setKolorTla1(Qt::white);
        letters->setTypGradientuTla(TPF_TypGradientu::tgBrak);
        layout->addWidget(title);
        layout->addWidget(normal);
        layout->addWidget(letters);
        window.resize(320, 110);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        title->Fade();
        // The wait for position 50 runs only when a screenshot directory is set; otherwise the
        // shot is taken at once. In both cases the eight-second fade is still running at the end.
        if (!qEnvironmentVariableIsEmpty("PELMORA_SCREENSHOT_DIR"))
            QTRY_COMPARE_WITH_TIMEOUT(title->FadeThread()->Poz(), 50.0, 6000);
        test::saveScreenshot(&window, u"qxlabel-fade"_s);
        QVERIFY(title->Fading());
    }
};

PELMORA_TEST(TestQXLabel)
#include "tst_qxlabel.moc"
