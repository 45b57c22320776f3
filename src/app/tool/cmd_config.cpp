// SPDX-License-Identifier: MIT
#include <QFile>
#include <QFileInfo>

#include "app/tool/toolcommand.h"
#include "config/konfig.h"
#include "config/konfiglock.h"
#include "config/konfigpola.h"
#include "util/errors.h"

namespace pelmora::tool {

// The desktop program's file; its configuration is the one administrators manage.
QString programConfigFile()
{
    return TKonfig::PodajNazwePliku(QStringLiteral("pelmora"));
}

bool readProgramConfig(TKonfig &konfig, ToolIo &io, const char *commandName, bool &unreadable)
{
    const QString name = programConfigFile();
    try {
        unreadable = !konfig.CzytajZPliku(name) && QFile::exists(name);
    } catch (const Error &e) {
        io.err << "pelmora-tool " << commandName << ": " << e.message() << '\n';
        return false;
    }
    return true;
}

namespace {

bool readConfig(TKonfig &konfig, ToolIo &io, bool &unreadable)
{
    return readProgramConfig(konfig, io, "config", unreadable);
}

int runShow(const QStringList &args, ToolIo &io)
{
    bool reveal = false;
    for (const QString &arg : args) {
        if (arg != QLatin1String("--reveal"))
            return usageError(configCommand(), io, QStringLiteral("unknown argument \"%1\"").arg(arg));
        reveal = true;
    }
    TKonfig konfig;
    bool unreadable = false;
    if (!readConfig(konfig, io, unreadable))
        return kExitFailed;
    if (unreadable)
        io.err << "pelmora-tool config: \"" << programConfigFile()
               << "\" holds no configuration readable with the configuration key (another key or a damaged or "
                  "cut-short file); showing defaults\n";
    for (const TKonfigPole &pole : PolaKonfiguracji()) {
        QString value = WartoscPola(konfig, pole);
        if (pole.Tajne && !reveal && !value.isEmpty())
            value = QStringLiteral("***");
        io.out << pole.Nazwa << '=' << value << '\n';
    }
    return kExitOk;
}

// "Nie", "FTP" and "HTTP" name the upload destinations besides their ordinals.
QString uploadDestOrdinal(const QString &value)
{
    static const QStringList names{QStringLiteral("Nie"), QStringLiteral("FTP"), QStringLiteral("HTTP")};
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (value.compare(names.at(i), Qt::CaseInsensitive) == 0)
            return QString::number(i);
    }
    return value;
}

int runSet(const QStringList &args, ToolIo &io)
{
    if (args.isEmpty())
        return usageError(configCommand(), io, QStringLiteral("no NAME=VALUE given"));
    // Held from the read to the rename: a parallel writer must not save over our change.
    const TKonfigLock lock(programConfigFile());
    if (!lock.locked()) {
        io.err << "pelmora-tool config: Nie można zapisać pliku \"" << QFileInfo(programConfigFile()).absoluteFilePath()
               << "\": " << lock.errorString() << '\n';
        return kExitFailed;
    }
    TKonfig konfig;
    bool unreadable = false;
    if (!readConfig(konfig, io, unreadable))
        return kExitFailed;
    if (unreadable) {
        io.err << "pelmora-tool config: \"" << programConfigFile()
               << "\" holds no configuration readable with the configuration key (another key or a damaged "
                  "file); nothing written\n";
        return kExitFailed;
    }
    for (const QString &arg : args) {
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return usageError(configCommand(), io, QStringLiteral("expected NAME=VALUE, got \"%1\"").arg(arg));
        const QString name = arg.left(equals);
        QString value = arg.mid(equals + 1);
        const TKonfigPole *pole = ZnajdzPole(name);
        if (pole == nullptr) {
            io.err << "pelmora-tool config: unknown setting \"" << name << "\"\n";
            return kExitUsage;
        }
        if (pole->Typ == TKonfigPole::Rodzaj::UploadDest)
            value = uploadDestOrdinal(value);
        if (!UstawPole(konfig, *pole, value)) {
            io.err << "pelmora-tool config: bad value for " << pole->Nazwa << ": \"" << value << "\"\n";
            return kExitUsage;
        }
    }
    try {
        konfig.ZapiszDoPliku(programConfigFile());
    } catch (const Error &e) {
        io.err << "pelmora-tool config: " << e.message() << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int runConfig(const QStringList &args, ToolIo &io)
{
    const QString action = args.value(0);
    if (action == QLatin1String("show"))
        return runShow(args.mid(1), io);
    if (action == QLatin1String("set"))
        return runSet(args.mid(1), io);
    return usageError(configCommand(), io,
                      action.isEmpty() ? QStringLiteral("no action given")
                                       : QStringLiteral("unknown action \"%1\"").arg(action));
}

} // namespace

const ToolCommand &configCommand()
{
    static const ToolCommand command{"config", "config show [--reveal]\nconfig set NAME=VALUE...", &runConfig};
    return command;
}

} // namespace pelmora::tool
