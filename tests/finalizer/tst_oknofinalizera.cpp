// SPDX-License-Identifier: MIT
#include <atomic>
#include <thread>

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "finalizer/oknofinalizera.h"
#include "finalizer/oknothread.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// These are the two texts the worker shows; the size and picture tests reuse them.
const QString kUpdate = u"Aktualizacja programu..."_s;
const QString kRollback = u"Cofanie ostatniej aktualizacji..."_s;

// With PELMORA_SCREENSHOT_DIR set, keeps the picture as <dir>/<name>.png.
void saveShot(const QImage &img, const QString &name)
{
    // Without the variable nothing is written, so the tests run the same way in CI.
    const QString dir = qEnvironmentVariable("PELMORA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(img.save(QDir(dir).filePath(name + u".png"_s)));
}

// Integer halving rounds down: a 301-pixel window on a 1920-pixel desktop at x 0 lands at 1619 / 2
// = 809.
QPoint centredOn(const QRect &desk, const QSize &size)
{
    return {desk.left() + (desk.width() - size.width()) / 2, desk.top() + (desk.height() - size.height()) / 2};
}

} // namespace

class TestOknoFinalizera final : public QObject
{
    Q_OBJECT

private slots:
    // Sets 0 to 2 each have six frames. Any other set number, such as 7 here or -1 below, gives a
    // window with no frames.
    void frameSetsHaveSixFramesEach()
    {
        for (int set = 0; set < 3; ++set) {
            TOknoFinalizera okno(set);
            QCOMPARE(okno.LiczbaKlatek(), 6);
        }
        TOknoFinalizera bez(7);
        QCOMPARE(bez.LiczbaKlatek(), 0);
    }

    // 32 wider and 72 higher than the text with 32-pixel frames, 64 and 32 without;
    // centred on the desktop and resized on every text change.
    void sizedFromTextAndFramesAndCentred_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("extraW");
        QTest::addColumn<int>("extraH");
        // Each row gives the padding around the text: with frames, 32 in width and 72 in height;
        // without frames, 64 and 32.
        QTest::newRow("start text, frames") << 0 << u"..."_s << 32 << 72;
        QTest::newRow("update, frames") << 1 << kUpdate << 32 << 72;
        QTest::newRow("rollback, frames") << 2 << kRollback << 32 << 72;
        QTest::newRow("two lines, frames") << 2 << (kUpdate + u"\nPominięto: x"_s) << 32 << 72;
        QTest::newRow("update, no frames") << -1 << kUpdate << 64 << 32;
    }
    void sizedFromTextAndFramesAndCentred()
    {
        QFETCH(int, set);
        QFETCH(QString, text);
        QFETCH(int, extraW);
        QFETCH(int, extraH);
        TOknoFinalizera okno(set);
        // The size is taken before the text changes, so a text longer than the starting "..." must
        // widen the window.
        const QSize before = okno.size();
        okno.UstawTekst(text);
        QCOMPARE(okno.Tekst(), text);
        const QSize t = okno.RozmiarTekstu();
        QVERIFY(t.width() > 0 && t.height() > 0);
        // The window is never narrower than a frame.
        const int w = qMax(t.width() + extraW, set >= 0 && set <= 2 ? 32 : 0);
        QCOMPARE(okno.size(), QSize(w, t.height() + extraH));
        // The picture is rebuilt at the window's size on every text change.
        QCOMPARE(okno.Obraz().size(), okno.size());
        if (text.size() > 3)
            QVERIFY(okno.width() > before.width());
        // The window is centred on the primary screen's full geometry, not on its available area.
        QCOMPARE(okno.position(), centredOn(QGuiApplication::primaryScreen()->geometry(), okno.size()));
    }

    void popupWithoutTaskbarEntryOnTop()
    {
        TOknoFinalizera okno(0);
        QVERIFY(okno.isVisible());
        const Qt::WindowFlags f = okno.flags();
        QVERIFY(f.testFlag(Qt::FramelessWindowHint));
        QVERIFY(f.testFlag(Qt::WindowStaysOnTopHint));
        // Masking with WindowType_Mask isolates the window type from the hint flags checked above.
        QCOMPARE(f & Qt::WindowType_Mask, Qt::Tool);
    }

    // Forwards for an update: 0, 1, ... 5, 0; backwards for a rollback: 0, 5, 4, ...
    void framesStepForwardsOrBackwards()
    {
        TOknoFinalizera okno(1);
        QCOMPARE(okno.IndeksKlatki(), 0);
        QList<int> seen;
        for (int i = 0; i < 7; ++i) {
            // Each step moves forward one frame modulo 6, so 5 is followed by 0.
            okno.KrokAnimacji();
            seen.append(okno.IndeksKlatki());
        }
        QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5, 0, 1}));
        // After the reversal the index moves down from 1: first 0, then it wraps to 5.
        okno.UstawKierunek(false);
        seen.clear();
        for (int i = 0; i < 4; ++i) {
            okno.KrokAnimacji();
            seen.append(okno.IndeksKlatki());
        }
        QCOMPARE(seen, (QList<int>{0, 5, 4, 3}));

        TOknoFinalizera bez(-1);
        bez.KrokAnimacji(); // no frames: nothing to show, nothing to break
        // Even without frames the picture exists, because the window still draws its text.
        QVERIFY(!bez.Obraz().isNull());
    }

    // The painted frame changes with the step: the frame really is drawn.
    void paintedPictureFollowsTheFrame()
    {
        TOknoFinalizera okno(0);
        okno.UstawTekst(kUpdate);
        const QImage first = okno.Obraz();
        okno.KrokAnimacji();
        QVERIFY(okno.Obraz() != first);
        // The background colour and the black frame line.
        QCOMPARE(first.pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(first.pixelColor(2, first.height() - 3), QColor(166, 202, 240));
    }

    // The animation thread steps while the worker keeps changing the text.
    void stepsAndRebuildsDoNotOverlap()
    {
        // Three threads work on one window at once: a loop that steps frames, a TOknoThread that
        // does the same, and a writer that changes the text. The test only requires that the frame
        // index stays valid and nothing hangs.
        TOknoFinalizera okno(2);
        std::atomic<bool> stop = false;
        std::thread stepper([&] {
            while (!stop)
                okno.KrokAnimacji();
        });
        // Stop is called before the window goes out of scope, so the thread never steps a
        // destroyed window.
        TOknoThread animacja([&okno] { okno.KrokAnimacji(); });
        std::atomic<bool> written = false;
        std::thread writer([&] {
            for (int i = 0; i < 50; ++i)
                okno.UstawTekst(i % 2 ? kUpdate : kRollback + QString(i % 7, u'.'));
            written = true;
        });
        // The writer waits for the main thread on every change, so keep handling events.
        QTRY_VERIFY_WITH_TIMEOUT(written, 20000);
        writer.join();
        stop = true;
        stepper.join();
        animacja.Stop();
        QVERIFY(okno.IndeksKlatki() >= 0 && okno.IndeksKlatki() < 6);
    }

    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("PELMORA_SCREENSHOT_DIR"))
            QSKIP("PELMORA_SCREENSHOT_DIR not set");
        TOknoFinalizera update(0);
        update.UstawTekst(kUpdate);
        update.KrokAnimacji();
        saveShot(update.Obraz(), u"finalizer-update"_s);
        TOknoFinalizera rollback(1);
        rollback.UstawTekst(kRollback);
        rollback.UstawKierunek(false);
        rollback.KrokAnimacji();
        rollback.KrokAnimacji();
        saveShot(rollback.Obraz(), u"finalizer-rollback"_s);

        // All eighteen frames, four times enlarged, one set per row.
        QImage sheet(6 * 136, 3 * 136, QImage::Format_RGB32);
        sheet.fill(QColor(166, 202, 240));
        QPainter p(&sheet);
        for (int set = 0; set < 3; ++set) {
            TOknoFinalizera okno(set);
            // With empty text the picture is about the frame alone.
            okno.UstawTekst(QString());
            for (int n = 0; n < 6; ++n) {
                const QImage shot = okno.Obraz();
                // In the picture the frame sits centred horizontally and 16 pixels below the top
                // edge.
                const QImage frame = shot.copy(QRect((shot.width() - 32) / 2, 16, 32, 32));
                p.drawImage(QRect(n * 136 + 4, set * 136 + 4, 128, 128), frame);
                okno.KrokAnimacji();
            }
        }
        p.end();
        saveShot(sheet, u"finalizer-frames"_s);
    }
};

PELMORA_TEST(TestOknoFinalizera)
#include "tst_oknofinalizera.moc"
