// SPDX-License-Identifier: MIT
// The desktop window as the program builds it (the configuration of PELMORA_HOME, the one check
// service, the main window, the upload timer), driven like a receptionist: each PESEL given on
// the command line is typed into the field and the eWUŚ button is clicked. One line per PESEL on
// stdout: the PESEL, a tab, the result box's text (line breaks as " | "), a tab, the box's colour
// (#rrggbb); an error box's text instead, after "BOX". Before exiting, waiting confirmations are
// uploaded as the program does when it ends.
#include <cstdio>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "gui/dialogs.h"
#include "gui/mainform.h"
#include "gui/qxstorageokna.h"
#include "util/errors.h"

using namespace pelmora;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    UruchomUslugiOkien();
    TKonfig konfig;
    try {
        // The program's configuration file, as pelmora and pelmora-tool name it.
        (void)konfig.CzytajZPliku(TKonfig::PodajNazwePliku(QStringLiteral("pelmora")));
    } catch (const Error &e) {
        std::fprintf(stderr, "deskdriver: %s\n", qPrintable(e.message()));
        return 1;
    }
    QString pudelko;
    setMessageBoxHook([&pudelko](const MessageBoxRequest &r) {
        pudelko = r.text;
        return QMessageBox::Ok;
    });

    int rc = 0;
    {
        TSerwisSprawdzania serwis(konfig);
        TMainForm okno(serwis);
        okno.show();
        serwis.startUploadTimer();
        QSignalSpy koniec(&okno, &TMainForm::sprawdzenieZakonczone);
        for (int i = 1; i < argc; ++i) {
            const QString pesel = QString::fromLocal8Bit(argv[i]);
            pudelko.clear();
            okno.ePesel->selectAll();
            QTest::keyClick(okno.ePesel, Qt::Key_Delete);
            QTest::keyClicks(okno.ePesel, pesel);
            if (!okno.bbeWUS->isEnabled()) {
                std::printf("%s\tDISABLED\t%s\n", argv[i], qPrintable(okno.lPeselInfo->text()));
                rc = 1;
                continue;
            }
            koniec.clear();
            QTest::mouseClick(okno.bbeWUS, Qt::LeftButton);
            if (koniec.isEmpty() && !koniec.wait(60000)) {
                std::printf("%s\tTIMEOUT\n", argv[i]);
                rc = 1;
                continue;
            }
            QString tekst = pudelko.isEmpty() ? okno.leWUSInfo->text() : pudelko;
            tekst.replace(QLatin1Char('\n'), QStringLiteral(" | "));
            if (!pudelko.isEmpty())
                std::printf("%s\tBOX\t%s\n", argv[i], tekst.toUtf8().constData());
            else
                std::printf("%s\t%s\t%s\n", argv[i], tekst.toUtf8().constData(),
                            qPrintable(okno.leWUSInfo->palette().color(QPalette::Window).name()));
            std::fflush(stdout);
        }
        okno.close();
        serwis.finishUploads();
    }
    return rc;
}
