// SPDX-License-Identifier: MIT
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "gui/qxstorageokna.h"
#include "gui/skalaformy.h"
#include "storage/qxdatastoragexml.h"
#include "testrunner.h"
#include "xml/xmldocument.h"

using namespace pelmora;

namespace {

// A window as the program's windows are: a storage component, a close it may refuse.
class Okno : public QWidget
{
public:
    // The name becomes the object name, which is also the section the tests read and write for
    // this window; "MainForm" gives MainForm\FormPos\Left and so on.
    explicit Okno(const QString &name, bool main = false)
    {
        setObjectName(name);
        // 300 by 200 is the designed size that the scale test multiplies: at a stored scale of 120
        // it expects 360 by 240.
        resize(300, 200);
        auto *label = new QLabel(QStringLiteral("Etykieta"), this);
        label->setGeometry(10, 20, 120, 30);
        // The storage component is a child of the window, so it goes with it; each test builds its
        // windows on the stack.
        storage = new TQXDataStorageXml(this);
        // Only the scale test sets this, for the window whose section supplies the stored
        // SkalaFormy that becomes the global scale.
        storage->FMainDataStorage = main;
    }
    TQXDataStorageXml *storage = nullptr;
    // While true, closeEvent ignores the event, so QWidget::close() returns false.
    bool refuseClose = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (refuseClose)
            event->ignore();
        else
            event->accept();
    }
};

// An absent node gives "<missing>", so a failed QCOMPARE prints a readable value instead of
// dereferencing null.
QString valueAt(const QString &path)
{
    TqxXMLNode *node = WspolnyXML().xml()->NodeByPath(path);
    return node ? node->Value() : QStringLiteral("<missing>");
}

// Writes each "Name=Value" entry under section\FormPos\Name and creates the nodes as needed:
// "Left=150" for MainForm sets MainForm\FormPos\Left to 150, and "Top=" stores an empty value.
// Every entry must contain '='.
void store(const QString &section, const QStringList &nameValues)
{
    for (const QString &nv : nameValues) {
        const QStringList parts = nv.split(QLatin1Char('='));
        WspolnyXML().xml()->NodeByPath(section + QStringLiteral("\\FormPos\\") + parts[0], true)->SetValue(parts[1]);
    }
}

// Restoring happens when a window is shown, so the tests read its geometry only after the platform
// has exposed it.
void showAndWait(QWidget *w)
{
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
}

// Where the window's own area starts, allowing for a platform that keeps the frame on screen
// (its frame then starts at the requested place).
bool placedAt(const QWidget &w, const QPoint &expected)
{
    // geometry() is the client area and pos() is the frame's corner. Each axis is checked on its
    // own, and either value may match.
    return (w.geometry().x() == expected.x() || w.pos().x() == expected.x()) &&
           (w.geometry().y() == expected.y() || w.pos().y() == expected.y());
}

// The bounding rectangle of all screens. With screens side by side it can include areas that no
// screen covers.
QRect desktop()
{
    QRect r;
    for (QScreen *s : QGuiApplication::screens())
        r = r.united(s->geometry());
    return r;
}

} // namespace

class TestStorageOkna : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Every test uses the same path, and init removes the file, so no test sees another test's
    // stored positions.
    QString file() const { return dir.filePath(QStringLiteral("pelmora.xml")); }

private slots:
    // Each test starts with an empty shared store on a missing file and a scale of 100, so
    // designed sizes stay unscaled.
    void init()
    {
        QFile::remove(file());
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(file()));
        UruchomUslugiOkien();
        GlobalnaSkalaFormy().SetSkala(100);
    }
    void cleanup()
    {
        // Auto-saving is switched off before the shared store is released. The scale is put back
        // because the scale test changes it globally.
        WspolnyXML().SetAutoZapis(false);
        UstawWspolnyXML(nullptr);
        GlobalnaSkalaFormy().SetSkala(100);
    }

    void sectionPerShownWindowWrittenAtEnd()
    {
        {
            // A section for another window goes to disk first; its Left of 77 must survive
            // MainForm being written.
            TqxXML before;
            before.NodeByPath(QStringLiteral("UpdateDialogForm\\FormPos\\Left"), true)->SetValue(QStringLiteral("77"));
            before.SaveToFile(file());
        }
        // A new store is installed so that it loads the prepared file.
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(file()));
        {
            // This window is never shown, so it must leave no section behind.
            Okno never(QStringLiteral("KonfigEditForm"));
            Okno main(QStringLiteral("MainForm"));
            showAndWait(&main);
            main.setGeometry(40, 50, 320, 210);
            QVERIFY(main.close());
        }
        // Ends the shared store. The store rebuilt from the file next shows which values reached
        // the disk.
        ZakonczWspolnyXML();
        TQXDataStorageXml_WspolnyXML saved(file());
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(file()));
        QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\Left")), QStringLiteral("40"));
        QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\Top")), QStringLiteral("50"));
        QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\Width")), QStringLiteral("320"));
        QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\Height")), QStringLiteral("210"));
        // State 0 is the normal state; the maximised test expects 2.
        QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\State")), QStringLiteral("0"));
        QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\SkalaFormy")), QStringLiteral("100"));
        QCOMPARE(valueAt(QStringLiteral("UpdateDialogForm\\FormPos\\Left")), QStringLiteral("77"));
        QCOMPARE(WspolnyXML().xml()->NodeByPath(QStringLiteral("KonfigEditForm")), nullptr);
    }

    void maximisedStoredWithNormalBounds()
    {
        {
            Okno main(QStringLiteral("MainForm"));
            showAndWait(&main);
            main.setGeometry(60, 70, 310, 220);
            // Taken before maximising, because geometry() then reports the maximised rectangle,
            // while the stored Left must be the normal one.
            const QPoint normalPos = main.geometry().topLeft();
            main.showMaximized();
            QTRY_VERIFY(main.isMaximized());
            QVERIFY(main.close());
            QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\State")), QStringLiteral("2"));
            QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\Left")), QString::number(normalPos.x()));
            QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\Width")), QStringLiteral("310"));
            QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\Height")), QStringLiteral("220"));
        }
        // A new window with the same name reads the section: it opens maximised, and its normal
        // geometry keeps the stored 310 by 220.
        Okno next(QStringLiteral("MainForm"));
        showAndWait(&next);
        QTRY_VERIFY(next.isMaximized());
        QCOMPARE(next.normalGeometry().size(), QSize(310, 220));
    }

    // Run after run the window comes back to the same place: nothing creeps by a frame's size.
    void placementStableAcrossRuns()
    {
        // Only the first run sets the geometry; runs two and three get theirs from what the
        // previous close stored. QTRY_COMPARE waits because the platform may apply the placement
        // after exposure.
        for (int run = 0; run < 3; ++run) {
            Okno main(QStringLiteral("MainForm"));
            showAndWait(&main);
            if (run == 0)
                main.setGeometry(150, 160, 310, 210);
            QTRY_COMPARE(main.geometry(), QRect(150, 160, 310, 210));
            QVERIFY(main.close());
        }
    }

    void placementClampedOntoDesktop_data()
    {
        // The rows are built from the current screens. A Left 500 pixels past the right edge goes
        // to 0, a Left on the last column stays, -50000 on both axes goes to 0,0, and text that is
        // not a number keeps the designed place, marked by (-1, -1).
        const QRect d = desktop();
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QPoint>("pos");
        QTest::newRow("right of all screens")
            << QStringList{QStringLiteral("Left=%1").arg(d.right() + 500), QStringLiteral("Top=30")} << QPoint(0, 30);
        QTest::newRow("one pixel overlap stays")
            << QStringList{QStringLiteral("Left=%1").arg(d.right()), QStringLiteral("Top=30")} << QPoint(d.right(), 30);
        QTest::newRow("far negative") << QStringList{QStringLiteral("Left=-50000"), QStringLiteral("Top=-50000")}
                                      << QPoint(0, 0);
        QTest::newRow("not numbers keep designed")
            << QStringList{QStringLiteral("Left=abc"), QStringLiteral("Top=")} << QPoint(-1, -1);
    }

    void placementClampedOntoDesktop()
    {
        QFETCH(QStringList, stored);
        QFETCH(QPoint, pos);
        if (QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("overlap")) &&
            QGuiApplication::platformName() != QLatin1String("offscreen"))
            QSKIP("a window manager pulls a window that barely overlaps the screen back onto it");
        store(QStringLiteral("MainForm"), stored);
        Okno main(QStringLiteral("MainForm"));
        // The move sets the designed place before anything is restored; it is read as the
        // client-area corner, the value that placedAt compares.
        main.move(25, 35);
        const QPoint designed = main.geometry().topLeft();
        showAndWait(&main);
        const QPoint expected = pos == QPoint(-1, -1) ? designed : pos;
        QVERIFY2(placedAt(main, expected), qPrintable(QStringLiteral("at %1,%2 (frame %3,%4)")
                                                          .arg(main.geometry().x())
                                                          .arg(main.geometry().y())
                                                          .arg(main.pos().x())
                                                          .arg(main.pos().y())));
    }

    void sizesClampedToUsable_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("huge") << 100000 << 100000;
        QTest::newRow("negative") << -20 << -1;
    }

    void sizesClampedToUsable()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        store(QStringLiteral("MainForm"),
              {QStringLiteral("Width=%1").arg(width), QStringLiteral("Height=%1").arg(height)});
        Okno main(QStringLiteral("MainForm"));
        showAndWait(&main);
        // Whatever was stored, the restored size lies between 100 by 50 and the size of the
        // desktop rectangle.
        QVERIFY2(main.width() >= 100 && main.width() <= desktop().width(), qPrintable(QString::number(main.width())));
        QVERIFY(main.height() >= 50 && main.height() <= desktop().height());
    }

    void fixedBorderKeepsDesignedSize()
    {
        store(QStringLiteral("KonfigEditForm"), {QStringLiteral("Width=500"), QStringLiteral("Height=400")});
        store(QStringLiteral("Sizeable"), {QStringLiteral("Width=500"), QStringLiteral("Height=400")});
        Okno fixed(QStringLiteral("KonfigEditForm"));
        // With this flag false on both windows, only the fixed-size window keeps its designed 300
        // by 200; the sizeable one takes the stored 500 by 400.
        fixed.storage->FZachowajSizeFormy = false;
        fixed.setFixedSize(300, 200);
        Okno sizeable(QStringLiteral("Sizeable"));
        sizeable.storage->FZachowajSizeFormy = false;
        showAndWait(&fixed);
        showAndWait(&sizeable);
        QCOMPARE(fixed.size(), QSize(300, 200));
        QCOMPARE(sizeable.size(), QSize(500, 400));
    }

    void restoreOnlyAtFirstShow_data()
    {
        QTest::addColumn<bool>("onlyFirst");
        QTest::newRow("only first") << true;
        QTest::newRow("every show") << false;
    }

    void restoreOnlyAtFirstShow()
    {
        QFETCH(bool, onlyFirst);
        store(QStringLiteral("MainForm"), {QStringLiteral("Left=100"), QStringLiteral("Top=100")});
        Okno main(QStringLiteral("MainForm"));
        main.storage->FTylkoPierwszeShow = onlyFirst;
        main.storage->SetAktywny(true);
        showAndWait(&main);
        QCOMPARE(main.geometry().topLeft(), QPoint(100, 100));
        main.hide();
        // The window is moved to 20,30 while hidden, and Left becomes 200 before the second show.
        // The window then stays at 20,30, or it takes 200 with the Top of 100.
        main.setGeometry(QRect(QPoint(20, 30), main.size()));
        store(QStringLiteral("MainForm"), {QStringLiteral("Left=200")});
        showAndWait(&main);
        // Hiding stored 100, 100; the changed Left applies only when every showing restores.
        QCOMPARE(main.geometry().topLeft(), onlyFirst ? QPoint(20, 30) : QPoint(200, 100));
    }

    void refusedCloseStoresNothing()
    {
        Okno main(QStringLiteral("MainForm"));
        main.refuseClose = true;
        showAndWait(&main);
        // The refused close writes no Left; the accepted close that follows does.
        QVERIFY(!main.close());
        QCOMPARE(WspolnyXML().xml()->NodeByPath(QStringLiteral("MainForm\\FormPos\\Left")), nullptr);
        main.refuseClose = false;
        QVERIFY(main.close());
        QVERIFY(WspolnyXML().xml()->NodeByPath(QStringLiteral("MainForm\\FormPos\\Left")));
    }

    void inactiveStorageDoesNothing()
    {
        store(QStringLiteral("MainForm"), {QStringLiteral("Left=150")});
        Okno main(QStringLiteral("MainForm"));
        // With the storage inactive, the stored Left of 150 is neither applied at show nor
        // overwritten at close, and the window stays at the 10,10 set by move.
        main.storage->SetAktywny(false);
        main.move(10, 10);
        showAndWait(&main);
        QCOMPARE(main.pos(), QPoint(10, 10));
        QVERIFY(main.close());
        QCOMPARE(valueAt(QStringLiteral("MainForm\\FormPos\\Left")), QStringLiteral("150"));
    }

    void damagedFileOpensAtDesignedPlace()
    {
        QFile f(file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file ends inside an element, so the XML cannot be read, and the Left of 300 must not
        // be applied.
        f.write("<MainForm><FormPos><Left>300</Left><Top>3");
        f.close();
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(file()));
        Okno main(QStringLiteral("MainForm"));
        main.move(12, 14);
        const QPoint designed = main.geometry().topLeft();
        showAndWait(&main);
        QVERIFY(placedAt(main, designed));
    }

    void storedScaleOpensEveryWindowScaled_data()
    {
        // "120" is used as it is, "12x" is not a number so the scale stays at the 100 set by init,
        // and "10" is raised to 50.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("scale");
        QTest::newRow("120") << QStringLiteral("120") << 120;
        QTest::newRow("not a number") << QStringLiteral("12x") << 100;
        QTest::newRow("clamped") << QStringLiteral("10") << 50;
    }

    void storedScaleOpensEveryWindowScaled()
    {
        QFETCH(QString, stored);
        QFETCH(int, scale);
        store(QStringLiteral("MainForm"), {QStringLiteral("SkalaFormy=") + stored});
        // Both windows exist before either is shown, and only the main window's section holds a
        // scale.
        Okno main(QStringLiteral("MainForm"), true);
        Okno other(QStringLiteral("KonfigEditForm"));
        showAndWait(&main);
        // Showing the main window reads its stored scale and sets the global one; at 120 its 300
        // by 200 becomes 360 by 240.
        QCOMPARE(GlobalnaSkalaFormy().Skala(), quint16(scale));
        QCOMPARE(main.size(), QSize(300 * scale / 100, 200 * scale / 100));
        showAndWait(&other);
        // Scaled once, although it already existed when the scale changed.
        QCOMPARE(other.size(), QSize(300 * scale / 100, 200 * scale / 100));
        QCOMPARE(SkalaOkna(&other), scale);
    }
};

PELMORA_TEST(TestStorageOkna)
#include "tst_storage_okna.moc"
