// SPDX-License-Identifier: MIT
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include "config/konfig.h"
#include "config/konfigpola.h"
#include "gui/dialogs.h"
#include "gui/konfigeditform.h"
#include "gui/konfigeditwidgets.h"
#include "oknonasymulatorze.h"
#include "screenshot.h"
#include "testfiles.h"
#include "testrunner.h"

using namespace pelmora;

namespace {

// Every stored field with a value other than its default (texts with characters XML escapes
// and Polish letters).
TKonfig pelnaKonfiguracja()
{
    // Walking PolaKonfiguracji gives every text and boolean field in that table a non-default
    // value without editing this function. Texts get their field name plus XML-special and Polish
    // characters, and booleans are flipped from their default.
    TKonfig k;
    for (const TKonfigPole &pole : PolaKonfiguracji()) {
        if (pole.Typ == TKonfigPole::Rodzaj::Tekst)
            k.*pole.Tekst = QStringLiteral("%1 <&\"> żółć").arg(pole.Nazwa);
        else if (pole.Typ == TKonfigPole::Rodzaj::Logiczne)
            k.*pole.Logiczne = !(k.*pole.Logiczne);
    }
    k.MFA_Sekret = QStringLiteral("JBSW Y3DP EHPK 3PXP");
    // The loop touches only texts and booleans, so the numbers and the choice fields are set by
    // hand. setOddzial(16) picks the last of the 16 regions cbOddzial lists.
    k.CWU_Wersja = 5;
    k.setOddzial(16);
    k.UploadDest = TKonfig::udHTTP;
    k.ftp_Port = 2121;
    k.srv_Port = 8080;
    return k;
}

// Renders each field as name=value through WartoscPola, so two configurations compare as lists and
// a failing QCOMPARE shows which field differs.
QStringList wartosci(const TKonfig &k)
{
    QStringList out;
    for (const TKonfigPole &pole : PolaKonfiguracji())
        out << QStringLiteral("%1=%2").arg(pole.Nazwa, WartoscPola(k, pole));
    return out;
}

using NaDialog = pelmora::test::NaModalnym<TKonfigEditForm>;

// Answers every message box with OK and keeps what it would have shown.
void zbierajKomunikaty(QList<MessageBoxRequest> &boxes)
{
    // The hook holds the list by reference, so the list must outlive every box the test triggers;
    // cleanup clears the hook after each test function.
    setMessageBoxHook([&boxes](const MessageBoxRequest &r) {
        boxes << r;
        return QMessageBox::Ok;
    });
}

} // namespace

class TestKonfigEdit : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        setMessageBoxHook({});
        setPasswordPromptHook({});
    }

    void everyFieldRoundTrips_data()
    {
        QTest::addColumn<bool>("pelnaDoPustej");
        QTest::newRow("changed values into defaults") << true;
        QTest::newRow("defaults into changed values") << false;
    }

    void everyFieldRoundTrips()
    {
        QFETCH(bool, pelnaDoPustej);
        // Both directions run because a field that Podaj skips keeps the target's own value, and
        // in either row that value differs from the source. One row alone could miss a field whose
        // target already happens to match.
        const TKonfig zrodlo = pelnaDoPustej ? pelnaKonfiguracja() : TKonfig();
        TKonfig cel = pelnaDoPustej ? TKonfig() : pelnaKonfiguracja();
        TKonfigEditForm form;
        form.Ustaw(zrodlo);
        form.Podaj(cel);
        QCOMPARE(wartosci(cel), wartosci(zrodlo));
    }

    void listsShowTheRecord()
    {
        TKonfigEditForm form;
        QCOMPARE(form.windowTitle(), QStringLiteral("Konfiguracja"));
        QCOMPARE(form.cbOddzial->count(), 16);
        QCOMPARE(form.cbOddzial->itemText(0), QStringLiteral("Dolnośląski (01)"));
        QCOMPARE(form.cbOddzial->itemText(4), QStringLiteral("Łódzki (05)"));
        QCOMPARE(form.cbOddzial->itemText(11), QStringLiteral("Śląski (12)"));
        QCOMPARE(form.cbSW->itemText(0), QStringLiteral("Świadczeniodawca"));
        QCOMPARE(form.cbSW->itemText(1), QStringLiteral("Lekarz"));
        QCOMPARE(form.cbUploadDest->count(), 3);
        QCOMPARE(form.cbUploadDest->currentText(), QStringLiteral("Nie"));

        TKonfig k = pelnaKonfiguracja();
        form.Ustaw(k);
        QCOMPARE(form.cbOddzial->currentText(), QStringLiteral("Zachodniopomorski (16)"));
        QCOMPARE(form.cbSW->currentText(), QStringLiteral("Lekarz"));
        // Index i holds the region numbered i+1: index 4 is "(05)" and index 11 is "(12)". So
        // index 0 read back through Podaj gives Oddzial 1.
        form.cbOddzial->setCurrentIndex(0);
        form.Podaj(k);
        QCOMPARE(int(k.Oddzial()), 1);
        // Every secret is masked.
        for (QLineEdit *e : {form.eHasloCfg, form.ePass, form.eMFA_Sekret, form.eFTP_Pass, form.eWEB_Haslo})
            QCOMPARE(e->echoMode(), QLineEdit::Password);
        QCOMPARE(form.lMFA_Sekret->text(), QStringLiteral("Sekret MFA (TOTP):"));
        QCOMPARE(form.lMFA_Sekret->parentWidget(), form.GroupBox1);
        QCOMPARE(form.Memo1->toPlainText().split(QLatin1Char('\n')).size(), 9);
        QVERIFY(form.Memo1->isReadOnly());
    }

    void webGroupFollowsTheSwitch()
    {
        TKonfigEditForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Both reference colours come from the application palette for an active widget: Base for
        // an editable field and Button for the greyed look given to the disabled web fields.
        const QColor okno = QApplication::palette(form.eWEB_Haslo).color(QPalette::Active, QPalette::Base);
        const QColor szary = QApplication::palette(form.eWEB_Haslo).color(QPalette::Active, QPalette::Button);
        const QList<QWidget *> grupa{form.seWEB_Port, form.eWEB_Haslo, form.cbWEB_Minim, form.cbWEB_WymParam};

        TKonfig k;
        form.Ustaw(k);
        QVERIFY(!form.gbWEB->isEnabled());
        for (QWidget *w : grupa)
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QCOMPARE(form.eWEB_Haslo->palette().color(QPalette::Base), szary);
        QCOMPARE(form.seWEB_Port->palette().color(QPalette::Base), szary);

        // Clicks near the left edge at half height, where the check box's indicator is drawn. A
        // second identical click toggles it back off.
        QTest::mouseClick(form.cbWEB, Qt::LeftButton, {}, QPoint(6, form.cbWEB->height() / 2));
        QVERIFY(form.cbWEB->isChecked());
        for (QWidget *w : grupa)
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QCOMPARE(form.eWEB_Haslo->palette().color(QPalette::Base), okno);

        QTest::mouseClick(form.cbWEB, Qt::LeftButton, {}, QPoint(6, form.cbWEB->height() / 2));
        QVERIFY(!form.eWEB_Haslo->isEnabled());

        // Ustaw with srv_Aktywny set enables the group without any click, so the state follows the
        // loaded value as well as the toggle.
        k.srv_Aktywny = true;
        form.Ustaw(k);
        QVERIFY(form.eWEB_Haslo->isEnabled());
        QCOMPARE(form.eWEB_Haslo->palette().color(QPalette::Base), okno);
        // The rest of the window is left alone.
        QVERIFY(form.eSW_Nazwa->isEnabled());
        QVERIFY(form.GroupBox1->isEnabled());
    }

    void uploadListSwitchesPages()
    {
        TKonfigEditForm form;
        TKonfig k = pelnaKonfiguracja();
        k.UploadDest = TKonfig::udFTP;
        form.Ustaw(k);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // With the tab bar hidden, the page is chosen only through cbUploadDest. udFTP shows
        // TabSheet2, index 2 shows TabSheet3 with the HTTP fields, and index 0 shows TabSheet1
        // with neither set of fields.
        QVERIFY(!form.pcUploadDestKonf->tabBar()->isVisible());
        QCOMPARE(form.pcUploadDestKonf->currentWidget(), form.TabSheet2);
        QVERIFY(form.eFTP_Host->isVisible());
        QVERIFY(!form.eHttpAdres->isVisible());
        test::saveScreenshot(&form, QStringLiteral("konfiguracja-ftp"));

        form.cbUploadDest->setCurrentIndex(2);
        QCOMPARE(form.pcUploadDestKonf->currentWidget(), form.TabSheet3);
        QVERIFY(form.eHttpAdres->isVisible());
        QVERIFY(form.Memo1->isVisible());
        QVERIFY(!form.eFTP_Host->isVisible());
        test::saveScreenshot(&form, QStringLiteral("konfiguracja-http"));

        form.cbUploadDest->setCurrentIndex(0);
        QCOMPARE(form.pcUploadDestKonf->currentWidget(), form.TabSheet1);
        QVERIFY(!form.eFTP_Host->isVisible());
        QVERIFY(!form.eHttpAdres->isVisible());
        // The window keeps its size whatever the page.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        form.Ustaw(TKonfig());
        test::saveScreenshot(&form, QStringLiteral("konfiguracja-nic"));
    }

    void enterConfirmsEscCancelsFromAnyControl_data()
    {
        QTest::addColumn<QString>("kontrolka");
        QTest::addColumn<int>("klawisz");
        QTest::addColumn<int>("wynik");
        for (const char *name :
             {"eHasloCfg", "eSW_ID", "cbOddzial", "seFTP_Port", "cbFTP_SSL", "eMFA_Sekret", "bbAnuluj"})
            QTest::newRow(qPrintable(QStringLiteral("Enter in %1").arg(QLatin1StringView(name))))
                << QString::fromLatin1(name) << int(Qt::Key_Return) << int(QDialog::Accepted);
        // Key_Enter is the keypad key, as distinct from Return; both must accept.
        QTest::newRow("keypad Enter in eLogin")
            << QStringLiteral("eLogin") << int(Qt::Key_Enter) << int(QDialog::Accepted);
        for (const char *name : {"eHasloCfg", "seFTP_Port", "cbUploadDest", "bbOK"})
            QTest::newRow(qPrintable(QStringLiteral("Esc in %1").arg(QLatin1StringView(name))))
                << QString::fromLatin1(name) << int(Qt::Key_Escape) << int(QDialog::Rejected);
    }

    void enterConfirmsEscCancelsFromAnyControl()
    {
        QFETCH(QString, kontrolka);
        QFETCH(int, klawisz);
        QFETCH(int, wynik);
        TKonfigEditForm form;
        TKonfig k;
        k.UploadDest = TKonfig::udFTP;
        form.Ustaw(k);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Controls are found by objectName, so each data row must match a name set on the form.
        auto *w = form.findChild<QWidget *>(kontrolka);
        QVERIFY(w);
        // A spin box takes keys through its inner edit.
        QWidget *cel = w->focusProxy() ? w->focusProxy() : w;
        if (auto *spin = qobject_cast<QSpinBox *>(w))
            cel = spin->findChild<QLineEdit *>();
        QTest::keyClick(cel, Qt::Key(klawisz));
        QCOMPARE(form.result(), wynik);
        QVERIFY(!form.isVisible());
    }

    void invalidMfaSecretKeepsTheDialogOpen()
    {
        QList<MessageBoxRequest> boxes;
        zbierajKomunikaty(boxes);
        TKonfigEditForm form;
        form.Ustaw(TKonfig());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.eMFA_Sekret->setText(QStringLiteral("JBSWY3DP0XQ1")); // 0 and 1 are not base32
        // Enter in an unrelated field still triggers the secret check, because the check runs when
        // the dialog is accepted.
        QTest::keyClick(form.eSW_Nazwa, Qt::Key_Return);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].text.contains(QStringLiteral("Sekret MFA (TOTP)")), qPrintable(boxes[0].text));
        // The box names the field but never echoes the rejected secret.
        QVERIFY(!boxes[0].text.contains(QStringLiteral("JBSWY3DP0XQ1")));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QVERIFY(form.isVisible());
        // result() still holds Rejected, its value before any accept, because the accept was
        // refused.
        QCOMPARE(form.result(), int(QDialog::Rejected));

        // Authenticator apps show secrets in lower case and groups: that is accepted, and so
        // is no secret at all.
        for (const QString &sekret : {QStringLiteral("jbsw y3dp-ehpk 3pxp"), QStringLiteral("  ")}) {
            TKonfigEditForm ok;
            ok.Ustaw(TKonfig());
            ok.eMFA_Sekret->setText(sekret);
            ok.bbOK->click();
            QCOMPARE(ok.result(), int(QDialog::Accepted));
            // Podaj writes into a fully changed configuration, which proves it overwrites
            // MFA_Sekret rather than keeping the old value. A blank secret is stored as an empty
            // string, and any other secret exactly as typed, without case or spacing changes.
            TKonfig k = pelnaKonfiguracja();
            ok.Podaj(k);
            QCOMPARE(k.MFA_Sekret, sekret.trimmed().isEmpty() ? QString() : sekret);
        }
        // Neither accepted secret added a box; the only one is from the invalid secret.
        QCOMPARE(boxes.size(), 1);
    }

    void passwordGate_data()
    {
        QTest::addColumn<QString>("hasloCfg");
        QTest::addColumn<bool>("potwierdzone"); // the prompt answered with OK
        QTest::addColumn<QString>("wpisane");
        QTest::addColumn<bool>("oknoPokazane");
        QTest::addColumn<QString>("komunikat");
        // The rows show the comparison is case-sensitive, an empty answer counts as wrong, a
        // cancelled prompt shows no box, and with no stored password there is no prompt at all.
        QTest::newRow("right password") << QStringLiteral("Tajne1") << true << QStringLiteral("Tajne1") << true
                                        << QString();
        QTest::newRow("wrong password") << QStringLiteral("Tajne1") << true << QStringLiteral("Tajne2") << false
                                        << QStringLiteral("Podane hasło jest nieprawidłowe!");
        QTest::newRow("other letter case") << QStringLiteral("Tajne1") << true << QStringLiteral("tajne1") << false
                                           << QStringLiteral("Podane hasło jest nieprawidłowe!");
        QTest::newRow("empty typed") << QStringLiteral("Tajne1") << true << QString() << false
                                     << QStringLiteral("Podane hasło jest nieprawidłowe!");
        QTest::newRow("prompt cancelled")
            << QStringLiteral("Tajne1") << false << QStringLiteral("Tajne1") << false << QString();
        QTest::newRow("no password set") << QString() << false << QString() << true << QString();
    }

    void passwordGate()
    {
        QFETCH(QString, hasloCfg);
        QFETCH(bool, potwierdzone);
        QFETCH(QString, wpisane);
        QFETCH(bool, oknoPokazane);
        QFETCH(QString, komunikat);

        QStringList prompts;
        setPasswordPromptHook([&](QString &haslo, const QString &caption, const QString &prompt) {
            // Each prompt is recorded as caption|prompt|starting value. The expected record on 479
            // ends empty, so the prompt starts blank rather than filled with HasloCfg.
            prompts << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + haslo;
            if (potwierdzone)
                haslo = wpisane;
            return potwierdzone;
        });
        QList<MessageBoxRequest> boxes;
        zbierajKomunikaty(boxes);

        QTemporaryDir dir;
        const QString plik = dir.filePath(QStringLiteral("pelmora.cfl"));
        TKonfig k;
        k.HasloCfg = hasloCfg;
        k.SW_Nazwa = QStringLiteral("Przychodnia");
        // The lambda receives the configuration form once it is shown modally; the test reads
        // Pokazany as a count of showings. Return in a field accepts, as
        // enterConfirmsEscCancelsFromAnyControl shows.
        NaDialog naDialog([](TKonfigEditForm *form) {
            form->eSW_Nazwa->setText(QStringLiteral("Nowa nazwa"));
            QTest::keyClick(form->eSW_Nazwa, Qt::Key_Return);
        });
        // Whether the dialog was shown, whether the call reports a save, whether the file exists
        // and whether the name changed must all agree with oknoPokazane. A refused gate changes
        // nothing in k and writes no file.
        const bool zapisane = EdytujKonfiguracje(k, plik, nullptr);

        QCOMPARE(prompts, hasloCfg.isEmpty() ? QStringList() : QStringList{QStringLiteral("Hasło|Podaj hasło:|")});
        QCOMPARE(naDialog.Pokazany > 0, oknoPokazane);
        QCOMPARE(zapisane, oknoPokazane);
        QCOMPARE(QFile::exists(plik), oknoPokazane);
        QCOMPARE(k.SW_Nazwa, oknoPokazane ? QStringLiteral("Nowa nazwa") : QStringLiteral("Przychodnia"));
        if (komunikat.isEmpty()) {
            QCOMPARE(boxes.size(), 0);
        } else {
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0].text, komunikat);
            QCOMPARE(boxes[0].caption, QStringLiteral("Błąd"));
        }
        if (zapisane) {
            TKonfig odczyt;
            // Reading the written file back must give every field value of the edited k.
            QVERIFY(odczyt.CzytajZPliku(plik));
            QCOMPARE(wartosci(odczyt), wartosci(k));
        }
    }

    void cancelledDialogChangesNothing()
    {
        QTemporaryDir dir;
        const QString plik = dir.filePath(QStringLiteral("pelmora.cfl"));
        TKonfig k = pelnaKonfiguracja();
        // HasloCfg is cleared so the gate opens without a prompt; no prompt hook is set here.
        k.HasloCfg.clear();
        const QStringList przed = wartosci(k);
        // Both a text field and the web switch are changed before Escape, so neither kind of edit
        // may leak into k.
        NaDialog naDialog([](TKonfigEditForm *form) {
            form->eLogin->setText(QStringLiteral("inny"));
            form->cbWEB->click();
            QTest::keyClick(form->eLogin, Qt::Key_Escape);
        });
        QVERIFY(!EdytujKonfiguracje(k, plik, nullptr));
        QVERIFY(naDialog.Pokazany);
        QCOMPARE(wartosci(k), przed);
        QVERIFY(!QFile::exists(plik));
    }

    void emptiedSettingsPasswordOpensWithoutPrompt()
    {
        // This hook refuses every prompt. It is only reached once a password has been set, because
        // the first call opens without one.
        setPasswordPromptHook([](QString &, const QString &, const QString &) { return false; });
        QTemporaryDir dir;
        const QString plik = dir.filePath(QStringLiteral("pelmora.cfl"));
        TKonfig k;
        k.HasloCfg.clear();
        {
            NaDialog naDialog([](TKonfigEditForm *form) {
                form->eHasloCfg->setText(QStringLiteral("Tajne1"));
                form->bbOK->click();
            });
            QVERIFY(EdytujKonfiguracje(k, plik, nullptr));
        }
        QCOMPARE(k.HasloCfg, QStringLiteral("Tajne1"));
        // The gate now asks (and the hook cancels); with the password emptied again it opens at once.
        QVERIFY(!EdytujKonfiguracje(k, plik, nullptr));
        k.HasloCfg.clear();
        NaDialog naDialog([](TKonfigEditForm *form) { form->bbAnuluj->click(); });
        // This last dialog is cancelled, so the call returns false, yet Pokazany proves it opened
        // without a prompt.
        QVERIFY(!EdytujKonfiguracje(k, plik, nullptr));
        QVERIFY(naDialog.Pokazany);
    }

    void saveWaitsForTheConfigurationLock()
    {
        // Another process (as pelmora-tool config set would) holds the lock while it works.
        QTemporaryDir dir;
        const QString plik = dir.filePath(QStringLiteral("pelmora.cfl"));
        const QString start = dir.filePath(QStringLiteral("start"));
        const QString koniec = dir.filePath(QStringLiteral("koniec"));
        QProcess holder;
        // flock holds an exclusive lock on plik + ".lock" while sh runs. The script's $0 is start
        // and $1 is koniec, so the shell marks start, sleeps 0.3 s, marks koniec, and exits, which
        // releases the lock.
        holder.start(QStringLiteral("flock"),
                     {plik + QStringLiteral(".lock"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("touch \"$0\"; sleep 0.3; touch \"$1\""), start, koniec});
        QVERIFY(holder.waitForStarted());
        // Waiting for start ensures the lock is held before the save is attempted.
        QTRY_VERIFY(QFile::exists(start));

        TKonfig k;
        NaDialog naDialog([](TKonfigEditForm *form) { form->bbOK->click(); });
        QVERIFY(EdytujKonfiguracje(k, plik, nullptr));
        // The save began only after the other process let go.
        QVERIFY(QFile::exists(koniec));
        QVERIFY(QFile::exists(plik));
        QVERIFY(holder.waitForFinished());
    }

    void failedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("folderTylkoDoOdczytu");
        QTest::newRow("read-only folder") << true;
        // Root writes into read-only folders; a name with no room for the temporary file's
        // suffix fails for everyone.
        QTest::newRow("no room for the temporary name") << false;
    }

    void failedSaveKeepsTheOldFile()
    {
        QFETCH(bool, folderTylkoDoOdczytu);
        if (folderTylkoDoOdczytu && geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QList<MessageBoxRequest> boxes;
        zbierajKomunikaty(boxes);
        QTemporaryDir dir;
        const QString plik =
            dir.filePath(folderTylkoDoOdczytu ? QStringLiteral("pelmora.cfl") : QString(250, QLatin1Char('p')));
        TKonfig stara;
        stara.SW_Nazwa = QStringLiteral("Stara nazwa");
        // The old file is written before the folder turns read-only, and its bytes are kept to
        // show that the failed save left them untouched.
        stara.ZapiszDoPliku(plik);
        const QByteArray bajty = test::readWholeFile(plik);
        QVERIFY(!bajty.isEmpty());
        if (folderTylkoDoOdczytu)
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));

        // The window stays open after the failure with what was typed; in the read-only
        // folder the user then makes it writable and tries again, otherwise cancels.
        TKonfig k = stara;
        bool otwarteZWpisem = false;
        QByteArray bajtyPoBledzie;
        NaDialog naDialog([&](TKonfigEditForm *form) {
            form->eSW_Nazwa->setText(QStringLiteral("Nowa nazwa"));
            form->bbOK->click();
            // Read right after the failed OK, while the modal form is still up and before any
            // retry.
            otwarteZWpisem = form->isVisible() && form->eSW_Nazwa->text() == QStringLiteral("Nowa nazwa");
            bajtyPoBledzie = test::readWholeFile(plik);
            if (folderTylkoDoOdczytu) {
                // With write permission restored, the second OK succeeds, so zapisane is true only
                // for this row.
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                form->bbOK->click();
            }
            if (form->isVisible())
                form->bbAnuluj->click();
        });
        const bool zapisane = EdytujKonfiguracje(k, plik, nullptr);
        // Permissions are restored whatever happened in the lambda, so QTemporaryDir can remove
        // the folder.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(naDialog.Pokazany);
        QVERIFY(otwarteZWpisem);
        QCOMPARE(bajtyPoBledzie, bajty);
        // Only the failed attempt shows a box; the successful retry adds none.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes[0].text.contains(plik), qPrintable(boxes[0].text));
        // The OS reason follows the file name.
        QVERIFY2(boxes[0].text.section(plik, 1).size() > 5, qPrintable(boxes[0].text));

        QCOMPARE(zapisane, folderTylkoDoOdczytu);
        const QString nazwa = zapisane ? QStringLiteral("Nowa nazwa") : QStringLiteral("Stara nazwa");
        QCOMPARE(k.SW_Nazwa, nazwa);
        TKonfig odczyt;
        QVERIFY(odczyt.CzytajZPliku(plik));
        QCOMPARE(odczyt.SW_Nazwa, nazwa);
    }
};

PELMORA_TEST(TestKonfigEdit)
#include "tst_konfigedit.moc"
