// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "gui/about.h"
#include "screenshot.h"
#include "testrunner.h"
#include "util/verinfoprogram.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Runs the action on the about window once it is shown modally, so Show() returns.
void whenShown(std::function<void(TOstrelAboutForm *)> action)
{
    // Show() runs the dialog modally, so the action must come from an event. A zero timer checks
    // for the active modal window and re-arms itself until that window appears; if it never
    // appears, polling goes on.
    QTimer::singleShot(0, qApp, [action] {
        auto *form = qobject_cast<TOstrelAboutForm *>(QApplication::activeModalWidget());
        if (!form) {
            whenShown(action);
            return;
        }
        action(form);
    });
}

} // namespace

// Receives the addresses the about box asks the desktop to open.
class UrlCatcher final : public QObject
{
    Q_OBJECT

public:
    // Addresses are stored in the order they were opened, which the test compares directly.
    QList<QUrl> urls;

public slots:
    // setUrlHandler refers to this slot by the name "open", so renaming it would stop the catcher
    // from receiving anything.
    void open(const QUrl &url) { urls.append(url); }
};

class TestAbout final : public QObject
{
    Q_OBJECT

private slots:
    void showsNameAndVersion()
    {
        // The callback reads the labels while the dialog is open and closes it with Escape, which
        // is what lets Show() return.
        TQXOstrelAboutDialog dlg;
        dlg.setNazwaProgramu(u"Pelmora"_s);
        QString name, version;
        int pointSize = 0;
        whenShown([&](TOstrelAboutForm *f) {
            name = f->LabelNazwa->text();
            version = f->LabelWersja->text();
            pointSize = f->LabelNazwa->font().pointSize();
            QCOMPARE(f->windowTitle(), u"O programie"_s);
            QVERIFY(!f->ShapePU->isVisible());
            test::saveScreenshot(f, u"about"_s);
            QTest::keyClick(f, Qt::Key_Escape);
        });
        dlg.Show();
        QCOMPARE(name, u"Pelmora"_s);
        QCOMPARE(version, u"v"_s + WersjaProgramu());
        QVERIFY(!WersjaProgramu().isEmpty());
        // A short name keeps the 16-point font.
        QCOMPARE(pointSize, 16);
        // After closing, the dialog no longer holds its form.
        QVERIFY(!dlg.Forma());
    }

    void longNameShrinks()
    {
        // A long name lowers the font size below 16 until the text fits the label's width.
        TOstrelAboutForm f;
        TQXOstrelAboutDialog dlg;
        dlg.setNazwaProgramu(u"Pelmora Przychodnia"_s);
        f.Ustaw(&dlg);
        QVERIFY(f.LabelNazwa->font().pointSize() < 16);
        QVERIFY(QFontMetrics(f.LabelNazwa->font()).horizontalAdvance(f.LabelNazwa->text()) <= f.LabelNazwa->width());
    }

    void contactLinksOpen()
    {
        // The contact addresses come from these variables and must be set before the form is
        // built.
        qputenv("PELMORA_MAKER_EMAIL", "biuro@example.org");
        qputenv("PELMORA_MAKER_URL", "https://example.org/pelmora");
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(u"mailto"_s, &catcher, "open");
        QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
        {
            TOstrelAboutForm f;
            QCOMPARE(f.Label18->text(), u"biuro@example.org"_s);
            QCOMPARE(f.Label18->cursor().shape(), Qt::PointingHandCursor);
            // Label18 opens the e-mail address and Label19 the web address; the test checks they
            // arrive in that order.
            QTest::mouseClick(f.Label18, Qt::LeftButton);
            QTest::mouseClick(f.Label19, Qt::LeftButton);
        }
        // The handlers and variables are removed so later tests see neither of them.
        QDesktopServices::unsetUrlHandler(u"mailto"_s);
        QDesktopServices::unsetUrlHandler(u"https"_s);
        qunsetenv("PELMORA_MAKER_EMAIL");
        qunsetenv("PELMORA_MAKER_URL");
        QCOMPARE(catcher.urls,
                 (QList<QUrl>{QUrl(u"mailto:biuro@example.org"_s), QUrl(u"https://example.org/pelmora"_s)}));
    }

    void hostPanel()
    {
        QWidget home;
        auto *panel = new QLabel(u"Panel programu"_s, &home);
        panel->resize(150, 40);
        TQXOstrelAboutDialog dlg;
        dlg.setNazwaProgramu(u"Pelmora"_s);
        dlg.setPanelUser(panel);
        // setPanelUser sets the width to 209 at once, before the dialog is shown.
        QCOMPARE(panel->width(), 209);
        whenShown([&](TOstrelAboutForm *f) {
            QVERIFY(f->ShapePU->isVisible());
            QCOMPARE(panel->parentWidget(), f->PanelGlowny);
            // The panel is placed 4 pixels from the left and 8 below the top of ShapePU. The main
            // panel grows to hold the panel's 40-pixel height plus 16.
            QCOMPARE(panel->pos(), QPoint(4, f->ShapePU->geometry().top() + 8));
            QCOMPARE(f->PanelGlowny->height(), f->ShapePU->geometry().top() + 40 + 16);
            QVERIFY(panel->isVisible());
            test::saveScreenshot(f, u"about-panel"_s);
            dlg.Close();
        });
        dlg.Show();
        // On closing, the panel goes back to its own parent, hidden.
        QCOMPARE(panel->parentWidget(), &home);
        QVERIFY(panel->isHidden());
        dlg.setPanelUser(nullptr);
        // Passing nullptr resets the panel's minimum width to 0.
        QCOMPARE(panel->minimumWidth(), 0);
    }

    void serviceCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("flips");
        // The code typed in lower case switches service mode; typed with Shift held it does not.
        QTest::newRow("code in lower case") << KodSerwisowy().toLower() << false << true;
        QTest::newRow("code with shift held") << KodSerwisowy() << true << false;
        QTest::newRow("other text") << u"abc123"_s << false << false;
    }

    void serviceCode()
    {
        QFETCH(QString, typed);
        QFETCH(bool, shift);
        QFETCH(bool, flips);
        TQXOstrelAboutDialog dlg;
        QStringList passes;
        QList<bool> states;
        dlg.setOnEnterPass([&](QObject *, const QString &p) { passes.append(p); });
        dlg.setOnSerwis([&](QObject *, bool s, bool &) { states.append(s); });
        whenShown([&](TOstrelAboutForm *f) {
            QTest::keyClicks(f, typed, shift ? Qt::ShiftModifier : Qt::NoModifier);
            QTest::keyClick(f, Qt::Key_Return);
            // Not asked to close: still open.
            QVERIFY(f->isVisible());
            f->close();
        });
        dlg.Show();
        QCOMPARE(passes.size(), 1);
        // Collected keys are stored in upper case, so the pass contains the typed text's first
        // letter in upper case.
        QCOMPARE(passes.first().contains(typed.toUpper().at(0)), true);
        // With Shift held the pass is longer than the typed text, which is why the code no longer
        // matches.
        QCOMPARE(passes.first().size() > typed.size(), shift);
        QCOMPARE(dlg.TrybSerwisowy(), flips);
        // OnSerwis fires only when the mode changes, once, with the new state.
        QCOMPARE(states, flips ? QList<bool>{true} : QList<bool>{});
    }

    void serviceCodeClosesWhenAsked()
    {
        TQXOstrelAboutDialog dlg;
        // Service mode starts on, so the code switches it off, and ZamknijOknoPoSerwisie closes
        // the form after that.
        dlg.setTrybSerwisowy(true);
        dlg.setZamknijOknoPoSerwisie(true);
        bool seen = true;
        dlg.setOnSerwis([&](QObject *, bool s, bool &) { seen = s; });
        bool stillOpen = true;
        whenShown([&](TOstrelAboutForm *f) {
            QTest::keyClicks(f, KodSerwisowy());
            QTest::keyClick(f, Qt::Key_Enter);
            stillOpen = f->isVisible();
            if (stillOpen)
                f->close();
        });
        dlg.Show();
        QVERIFY(!stillOpen);
        QVERIFY(!seen);
        QVERIFY(!dlg.TrybSerwisowy());
    }

    void collectorKeys()
    {
        QWidget w;
        TQXKody kody(&w);
        QString got;
        kody.setOnEnterPass([&](QObject *, const QString &p) { got = p; });
        QTest::keyClicks(&w, u"ab12"_s);
        // Keys sent to the watched widget are collected in upper case.
        QCOMPARE(kody.Pass(), u"AB12"_s);
        kody.CzyscPass();
        QTest::keyClicks(&w, u"x9"_s);
        QTest::keyClick(&w, Qt::Key_Return);
        QCOMPARE(got, u"X9"_s);
        // Return passes the collected text to OnEnterPass and clears it.
        QVERIFY(kody.Pass().isEmpty());
        kody.setKodKlawiszaStop('q'); // a lower-case stop key matches its letter key
        QTest::keyClicks(&w, u"zq"_s);
        // Once 'q' is the stop key it acts like Return: "zq" reports only "Z".
        QCOMPARE(got, u"Z"_s);
    }
};

PELMORA_TEST(TestAbout)
#include "tst_about.moc"
