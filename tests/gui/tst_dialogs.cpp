// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "gui/dialogs.h"
#include "testrunner.h"

using namespace pelmora;

namespace {

// Sends keys to the modal dialog once it is shown, so exec() returns.
void whenModalShown(std::function<void(QWidget *)> action)
{
    // Posting with zero delay runs the lambda only once the event loop turns, which happens inside
    // the dialog's exec(). If no modal widget is active yet, the lambda posts itself again, so it
    // keeps polling on each pass until the dialog appears.
    QTimer::singleShot(0, qApp, [action] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            whenModalShown(action);
            return;
        }
        action(modal);
    });
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Both hooks capture locals of a test function, so they are cleared after each one. Without
    // this, a hook would outlive its list, and later tests would never reach the real dialogs.
    void cleanup()
    {
        setMessageBoxHook({});
        setPasswordPromptHook({});
    }

    void boxesUseDefaultCaptionsAndIcons()
    {
        QList<MessageBoxRequest> seen;
        // The hook answers Yes whenever Yes is offered and Ok otherwise. So the question returns
        // true and the error box returns Ok, and no window is ever shown.
        setMessageBoxHook([&](const MessageBoxRequest &r) {
            seen.append(r);
            return r.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        QCOMPARE(KomunikatBledu(QStringLiteral("zły")), int(QMessageBox::Ok));
        QVERIFY(PytanieCzyTak(QStringLiteral("czy?")));
        // The third argument replaces the default caption. Only the caption this call passes is
        // checked, not its result.
        KomunikatBledu(QStringLiteral("x"), nullptr, QStringLiteral("Własny"));
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[0].caption, QStringLiteral("Błąd"));
        QCOMPARE(seen[0].icon, QMessageBox::Critical);
        QCOMPARE(seen[0].text, QStringLiteral("zły"));
        QCOMPARE(seen[1].caption, QStringLiteral("Potwierdzenie"));
        QCOMPARE(seen[1].icon, QMessageBox::Question);
        QCOMPARE(seen[1].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(seen[2].caption, QStringLiteral("Własny"));
    }

    void realQuestionBoxShowsPolishButtonsAndEscMeansNo()
    {
        QString yesText;
        // A failing QCOMPARE inside the lambda only returns from the lambda. So the Yes text is
        // copied out and compared after exec() has returned, where a failure ends the test.
        whenModalShown([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            QCOMPARE(box->windowTitle(), QStringLiteral("Potwierdzenie"));
            yesText = box->button(QMessageBox::Yes)->text();
            QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("Nie"));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QVERIFY(!PytanieCzyTak(QStringLiteral("Na pewno?")));
        QCOMPARE(yesText, QStringLiteral("Tak"));
    }

    void passwordPromptEnterConfirmsEscCancels()
    {
        QString haslo = QStringLiteral("stare");
        whenModalShown([](QWidget *w) {
            auto *dlg = qobject_cast<TPF_PasswordDlg *>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Konfiguracja"));
            QCOMPARE(dlg->Label1->text(), QStringLiteral("Hasło:"));
            QCOMPARE(dlg->Password->echoMode(), QLineEdit::Password);
            QTest::keyClick(dlg->Password, Qt::Key_Escape);
        });
        // A cancelled prompt leaves the passed string as it was, so "stare" survives.
        QVERIFY(!PodajHaslo(haslo, QStringLiteral("Konfiguracja"), QStringLiteral("Hasło:")));
        QCOMPARE(haslo, QStringLiteral("stare"));

        whenModalShown([](QWidget *w) {
            auto *dlg = qobject_cast<TPF_PasswordDlg *>(w);
            QVERIFY(dlg);
            // Clearing first makes the result exactly the typed text, whatever the field held when
            // the prompt opened.
            dlg->Password->clear();
            QTest::keyClicks(dlg->Password, QStringLiteral("Tajne1"));
            QTest::keyClick(dlg->OKBtn, Qt::Key_Return);
        });
        QVERIFY(PodajHaslo(haslo, QStringLiteral("Konfiguracja"), QStringLiteral("Hasło:")));
        QCOMPARE(haslo, QStringLiteral("Tajne1"));
    }
};

PELMORA_TEST(TestDialogs)
#include "tst_dialogs.moc"
