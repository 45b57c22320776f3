// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "config/konfig.h"
#include "gui/konfigeditform.h"
#include "gui/qxstorageokna.h"
#include "gui/skalaformy.h"
#include "gui/skalaformyeditform.h"
#include "screenshot.h"
#include "storage/qxdatastoragexml.h"
#include "testrunner.h"

using namespace pelmora;

namespace {

// A window with an absolutely placed label with a font of its own and a laid-out panel.
class Okno : public QWidget
{
public:
    // Design size 300 x 200, with the label at (10, 20, 120, 30) in a 9-point font and the panel
    // at (10, 60, 200, 100). The storage's main flag decides whether it may change the global
    // scale.
    explicit Okno(const QString &name, bool main = false)
    {
        setObjectName(name);
        resize(300, 200);
        label = new QLabel(QStringLiteral("Etykieta"), this);
        QFont f = label->font();
        f.setPointSizeF(9);
        label->setFont(f);
        label->setGeometry(10, 20, 120, 30);
        panel = new QWidget(this);
        panel->setGeometry(10, 60, 200, 100);
        auto *layout = new QVBoxLayout(panel);
        button = new QPushButton(QStringLiteral("Przycisk"), panel);
        layout->addWidget(button);
        storage = new TQXDataStorageXml(this);
        storage->FMainDataStorage = main;
    }
    QLabel *label = nullptr;
    QWidget *panel = nullptr;
    QPushButton *button = nullptr;
    TQXDataStorageXml *storage = nullptr;
};

struct Measures
{
    QSize window;
    QRect label;
    QRect panel;
    double labelFont = 0;
    double windowFont = 0;
};

Measures measure(const Okno &w)
{
    return {w.size(), w.label->geometry(), w.panel->geometry(), w.label->font().pointSizeF(), w.font().pointSizeF()};
}

// A one-pixel tolerance on each coordinate absorbs the rounding from scaling up and back down.
bool near(const QRect &a, const QRect &b)
{
    return qAbs(a.x() - b.x()) <= 1 && qAbs(a.y() - b.y()) <= 1 && qAbs(a.width() - b.width()) <= 1 &&
           qAbs(a.height() - b.height()) <= 1;
}

void compareNear(const Measures &a, const Measures &b)
{
    QVERIFY(near(QRect(QPoint(), a.window), QRect(QPoint(), b.window)));
    QVERIFY(near(a.label, b.label));
    QVERIFY(near(a.panel, b.panel));
    QVERIFY(qAbs(a.labelFont - b.labelFont) < 0.01);
    QVERIFY(qAbs(a.windowFont - b.windowFont) < 0.01);
}

} // namespace

class TestSkalaFormy : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Auto-save is off, so the temporary XML is never written; each test starts at scale 100.
    void init()
    {
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(dir.filePath(QStringLiteral("s.xml"))));
        WspolnyXML().SetAutoZapis(false);
        UruchomUslugiOkien();
        GlobalnaSkalaFormy().SetSkala(100);
    }
    void cleanup()
    {
        GlobalnaSkalaFormy().SetSkala(100);
        UstawWspolnyXML(nullptr);
    }

    // The allowed range is 50 to 400: 0 and 30 become 50, and 1000 becomes 400.
    void clamped_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("expected");
        QTest::newRow("30") << 30 << 50;
        QTest::newRow("50") << 50 << 50;
        QTest::newRow("120") << 120 << 120;
        QTest::newRow("400") << 400 << 400;
        QTest::newRow("1000") << 1000 << 400;
        QTest::newRow("0") << 0 << 50;
    }

    void clamped()
    {
        QFETCH(int, requested);
        QFETCH(int, expected);
        GlobalnaSkalaFormy().SetSkala(quint16(requested));
        QCOMPARE(int(GlobalnaSkalaFormy().Skala()), expected);
        QCOMPARE(int(TQXStorage::SkalaFormy_Min()), 50);
        QCOMPARE(int(TQXStorage::SkalaFormy_Max()), 400);
    }

    // At 150 every design value is multiplied by 1.5: 300 → 450, label (10, 20, 120, 30) → (15,
    // 30, 180, 45), font 9 → 13.5. Going 100 → 150 → 200 must match 100 → 200 within a pixel. Each
    // SetSkala notifies, even with an unchanged value, so five calls give five notifications.
    void scalingIsPathIndependent()
    {
        Okno w(QStringLiteral("MainForm"));
        const Measures designed = measure(w);
        int notified = 0;
        w.storage->AfterZmianaSkali = [&notified](QObject *) { ++notified; };
        GlobalnaSkalaFormy().SetSkala(150);
        QCOMPARE(w.size(), QSize(450, 300));
        QCOMPARE(w.label->geometry(), QRect(15, 30, 180, 45));
        QCOMPARE(w.label->font().pointSizeF(), 13.5);
        GlobalnaSkalaFormy().SetSkala(200);
        const Measures via150 = measure(w);
        QCOMPARE(notified, 2);
        GlobalnaSkalaFormy().SetSkala(100);
        compareNear(measure(w), designed);
        GlobalnaSkalaFormy().SetSkala(200);
        compareNear(measure(w), via150);
        QCOMPARE(w.size(), QSize(600, 400));
        // The same value again scales back and forth and still notifies.
        GlobalnaSkalaFormy().SetSkala(200);
        QCOMPARE(w.size(), QSize(600, 400));
        QCOMPARE(notified, 5);
    }

    // A window built at scale 150 keeps its design size until shown and is scaled on show.
    void windowCreatedLaterOpensAtCurrentScale()
    {
        GlobalnaSkalaFormy().SetSkala(150);
        Okno later(QStringLiteral("KonfigEditForm"));
        QCOMPARE(later.size(), QSize(300, 200));
        later.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        QCOMPARE(later.size(), QSize(450, 300));
        QCOMPARE(later.label->font().pointSizeF(), 13.5);
    }

    // A real dialog with layouts, tabs and spin boxes: everything grows, nothing is cut.
    void realDialogAt150()
    {
        GlobalnaSkalaFormy().SetSkala(150);
        TKonfigEditForm form;
        form.setObjectName(QStringLiteral("KonfigEditForm"));
        auto *storage = new TQXDataStorageXml(&form);
        storage->FZachowajSizeFormy = false;
        form.Ustaw(TKonfig());
        const QSize designed = form.sizeHint();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(SkalaOkna(&form), 150);
        // At least 1.4 times the designed width, which leaves room for rounding below the exact
        // 1.5.
        QTRY_VERIFY2(form.width() >= designed.width() * 14 / 10,
                     qPrintable(QStringLiteral("%1 -> %2").arg(designed.width()).arg(form.width())));
        test::saveScreenshot(&form, QStringLiteral("skala-konfigedit-150"));
    }

    // A non-main storage leaves the global scale alone; the main storage's request of 30 is
    // clamped to 50, and the other storage then reads 50.
    void onlyTheMainStorageChangesTheScale()
    {
        Okno main(QStringLiteral("MainForm"), true);
        Okno other(QStringLiteral("Other"));
        other.storage->SetSkalaFormy(200);
        QCOMPARE(GlobalnaSkalaFormy().Skala(), quint16(100));
        main.storage->SetSkalaFormy(30);
        QCOMPARE(other.storage->SkalaFormy(), quint16(50));
    }

    // The slider works in tens of percent: 12 means 120%, and 25 means 250%, giving the main
    // window 300 × 2.5 = 750. The dialog itself keeps its size and font. Cancel restores 120%, so
    // 360 x 240.
    void dialogDragsAndCancels()
    {
        Okno main(QStringLiteral("MainForm"), true);
        GlobalnaSkalaFormy().SetSkala(120);
        TSkalaFormyEditForm dialog(&main);
        dialog.Ustaw(main.storage);
        QCOMPARE(dialog.tbSkala->minimum(), 5);
        QCOMPARE(dialog.tbSkala->maximum(), 40);
        QCOMPARE(dialog.tbSkala->value(), 12);
        QCOMPARE(dialog.lSkala->text(), QStringLiteral("120%"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        test::saveScreenshot(&dialog, QStringLiteral("skala-formy-dialog"));
        const QSize dialogSize = dialog.size();
        const QFont dialogFont = dialog.font();

        dialog.tbSkala->setValue(25);
        QCOMPARE(GlobalnaSkalaFormy().Skala(), quint16(250));
        QCOMPARE(dialog.lSkala->text(), QStringLiteral("250%"));
        QCOMPARE(main.size(), QSize(750, 500));
        QCOMPARE(dialog.size(), dialogSize);
        QCOMPARE(dialog.font(), dialogFont);

        dialog.bb200->click();
        QCOMPARE(dialog.tbSkala->value(), 20);
        QCOMPARE(GlobalnaSkalaFormy().Skala(), quint16(200));

        dialog.bbAnuluj->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(GlobalnaSkalaFormy().Skala(), quint16(120));
        QCOMPARE(main.size(), QSize(360, 240));
    }

    void dialogCloseKeepsOkKeeps_data()
    {
        QTest::addColumn<bool>("useOk");
        QTest::newRow("title-bar close") << false;
        QTest::newRow("OK") << true;
    }

    // Both OK and the title-bar close keep the 50% choice; only the dialog result differs, and the
    // main window becomes 150 x 100.
    void dialogCloseKeepsOkKeeps()
    {
        QFETCH(bool, useOk);
        Okno main(QStringLiteral("MainForm"), true);
        TSkalaFormyEditForm dialog(&main);
        dialog.Ustaw(main.storage);
        dialog.show();
        dialog.bb50->click();
        QCOMPARE(GlobalnaSkalaFormy().Skala(), quint16(50));
        if (useOk)
            dialog.bbOK->click();
        else
            QVERIFY(dialog.close());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(useOk ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(GlobalnaSkalaFormy().Skala(), quint16(50));
        QCOMPARE(main.size(), QSize(150, 100));
    }

    void editEntryShowsTheDialog()
    {
        Okno main(QStringLiteral("MainForm"), true);
        bool seen = false;
        // The zero-time timer fires inside the modal dialog's event loop, so the active modal
        // widget is the dialog that SkalaFormy_Edytuj opened.
        QTimer::singleShot(0, this, [&seen] {
            auto *dialog = qobject_cast<TSkalaFormyEditForm *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            seen = true;
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Skalowanie formy"));
            dialog->bb200->click();
            dialog->bbOK->click();
        });
        QVERIFY(!main.storage->SkalaFormy_Edytuj());
        QVERIFY(seen);
        QCOMPARE(GlobalnaSkalaFormy().Skala(), quint16(200));
    }
};

PELMORA_TEST(TestSkalaFormy)
#include "tst_skala.moc"
