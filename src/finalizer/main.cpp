// SPDX-License-Identifier: MIT
// pelmora-finalizer "JOB FILE": finishes an update or a rollback after the main program
// has ended, starts it again and removes itself. Always exits with 0.
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTimer>

#include "finalizer/oknofinalizera.h"
#include "finalizer/oknothread.h"
#include "finalizer/updatethread.h"

namespace {

// With no display the finalizer must still do its job (an update run on a server), so
// it picks the offscreen platform itself; with one, offscreen is the fallback.
void wybierzPlatforme()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    QByteArray platforms;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        platforms += "wayland;";
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms += "xcb;";
    qputenv("QT_QPA_PLATFORM", platforms + "offscreen");
}

} // namespace

int main(int argc, char **argv)
{
    using namespace pelmora;
    wybierzPlatforme();
    QGuiApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    TOknoFinalizera okno(int(QRandomGenerator::global()->bounded(3)));
    TOknoThread animacja([&okno] { okno.KrokAnimacji(); });

    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        QTimer::singleShot(500, &app, &QCoreApplication::quit);
        app.exec();
    } else {
        TUpdateThread worker(okno, {args.at(1), QCoreApplication::applicationFilePath()}, [&app] {
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
    }
    animacja.Stop();
    okno.hide();
    return 0;
}
