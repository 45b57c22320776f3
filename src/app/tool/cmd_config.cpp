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

// Returns false only when reading throws, after printing the message; unreadable is set when the
// read fails on a file that exists, so a missing file just leaves the defaults and is not an
// error.
bool readProgramConfig(TKonfig &konfig, ToolIo &io, const char *commandName, bool &unreadable)
{
    const QString name = programConfigFile();
    try {
        unreadable = !konfig.CzytajZPliku(name) && QFile::exists(name);
    } catch (const Error &e) {
        io.err << "pelmora-tool " << commandName << ": " << visible(e.message()) << '\n';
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
    // "--reveal" is the only argument accepted, and giving it twice is harmless.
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
        io.err << "pelmora-tool config: \"" << visible(programConfigFile())
               << "\" holds no configuration readable with the configuration key (another key or a damaged or "
                  "cut-short file); showing defaults\n";
    for (const TKonfigPole &pole : PolaKonfiguracji()) {
        QString value = WartoscPola(konfig, pole);
        // A secret is masked only when set: an empty password prints as empty rather than "***",
        // so a missing one still shows.
        if (pole.Tajne && !reveal && !value.isEmpty())
            value = QStringLiteral("***");
        io.out << pole.Nazwa << '=' << visible(value) << '\n';
    }
    return kExitOk;
}

// "Nie", "FTP" and "HTTP" name the upload destinations besides their ordinals.
QString uploadDestOrdinal(const QString &value)
{
    // The index in this list is the ordinal, so "ftp" becomes "1"; any other text, "2" or a typo
    // alike, is passed on unchanged for UstawPole to accept or refuse.
    static const QStringList names{QStringLiteral("Nie"), QStringLiteral("FTP"), QStringLiteral("HTTP")};
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (value.compare(names.at(i), Qt::CaseInsensitive) == 0)
            return QString::number(i);
    }
    return value;
}

// What a field accepts, for the error message: the rejected value itself is never shown,
// since a slip may have put a password into the wrong place.
QString expectedForm(const TKonfigPole &pole)
{
    switch (pole.Typ) {
    case TKonfigPole::Rodzaj::Tekst:
        return QStringLiteral("at most %1 characters").arg(kMaxDlugoscTekstuKonfiguracji);
    case TKonfigPole::Rodzaj::Logiczne:
        return QStringLiteral("T, F, TRUE or FALSE");
    case TKonfigPole::Rodzaj::Liczba16:
        return QStringLiteral("a number 0-65535");
    case TKonfigPole::Rodzaj::Oddzial:
        return QStringLiteral("a number 0-255");
    case TKonfigPole::Rodzaj::UploadDest:
        return QStringLiteral("0-2, Nie, FTP or HTTP");
    case TKonfigPole::Rodzaj::WersjaCWU:
        return QStringLiteral("2 or 5");
    }
    // Reached only for a Typ outside the listed kinds; the message then names no form.
    return {};
}

struct Assignment
{
    QString text;  // NAME=VALUE
    QString where; // "argument 2", "line 3 of standard input"
};

// Standard input is read in one go up to 1 MiB.
constexpr qint64 kMaxStdinBytes = 1024 * 1024;

// NAME=VALUE lines from standard input: values are taken exactly (blanks kept); empty lines
// are skipped; CR LF endings are accepted.
bool readStdinAssignments(QList<Assignment> &assignments, ToolIo &io)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        io.err << "pelmora-tool config: cannot read standard input: " << visible(in.errorString()) << '\n';
        return false;
    }
    // Reading one byte more than the limit tells "exactly at the limit" from "over it": 1048576
    // bytes pass, 1048577 are refused.
    const QByteArray bytes = in.read(kMaxStdinBytes + 1);
    if (bytes.size() > kMaxStdinBytes) {
        io.err << "pelmora-tool config: standard input is larger than " << kMaxStdinBytes << " bytes\n";
        return false;
    }
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Only truly empty lines are skipped; a line of blanks is kept and later fails the
        // NAME=VALUE check.
        if (!line.isEmpty())
            assignments.append({line, QStringLiteral("line %1 of standard input").arg(i + 1)});
    }
    return true;
}

int runSet(const QStringList &args, ToolIo &io)
{
    QList<Assignment> assignments;
    bool fromStdin = false;
    // Argument numbers count "--stdin" too, so in "set --stdin Login=x" the assignment is argument
    // 2; standard-input lines are appended after all arguments and are applied after them, so they
    // win for the same name.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--stdin"))
            fromStdin = true;
        else
            assignments.append({args.at(i), QStringLiteral("argument %1").arg(i + 1)});
    }
    // Read before locking: a slow terminal must not hold up other writers.
    if (fromStdin && !readStdinAssignments(assignments, io))
        return kExitFailed;
    // "--stdin" with nothing but empty lines also ends here.
    if (assignments.isEmpty())
        return usageError(configCommand(), io, QStringLiteral("no NAME=VALUE given"));
    // Held from the read to the rename: a parallel writer must not save over our change.
    const TKonfigLock lock(programConfigFile());
    // The lock is taken before the read, so a failure to get it leaves the file untouched.
    if (!lock.locked()) {
        io.err << "pelmora-tool config: Nie można zapisać pliku \"" << QFileInfo(programConfigFile()).absoluteFilePath()
               << "\": " << visible(lock.errorString()) << '\n';
        return kExitFailed;
    }
    TKonfig konfig;
    bool unreadable = false;
    if (!readConfig(konfig, io, unreadable))
        return kExitFailed;
    // Saving now would write the defaults over a file that might only need another key, so nothing
    // is written.
    if (unreadable) {
        io.err << "pelmora-tool config: \"" << visible(programConfigFile())
               << "\" holds no configuration readable with the configuration key (another key or a damaged or "
                  "cut-short file); nothing written\n";
        return kExitFailed;
    }
    // Assignments are applied in order to the one configuration, and the first bad one returns
    // before ZapiszDoPliku, so a run writes all of its changes or none.
    for (const Assignment &assignment : std::as_const(assignments)) {
        // Only the first '=' splits, so "Haslo=a=b" sets "a=b"; a text without '=' (-1) or with an
        // empty name ("=x") gives 0 or less.
        const qsizetype equals = assignment.text.indexOf(QLatin1Char('='));
        // The text itself is not echoed: it may be a password typed without its name.
        if (equals <= 0)
            return usageError(configCommand(), io, QStringLiteral("expected NAME=VALUE in %1").arg(assignment.where));
        const QString name = assignment.text.left(equals);
        QString value = assignment.text.mid(equals + 1);
        const TKonfigPole *pole = ZnajdzPole(name);
        if (pole == nullptr) {
            // The unknown name is cut to 64 characters in the message.
            io.err << "pelmora-tool config: unknown setting \"" << visible(name.left(64)) << "\" in "
                   << assignment.where << '\n';
            return kExitUsage;
        }
        // Names of upload destinations are turned into ordinals before the field is set.
        if (pole->Typ == TKonfigPole::Rodzaj::UploadDest)
            value = uploadDestOrdinal(value);
        if (!UstawPole(konfig, *pole, value)) {
            io.err << "pelmora-tool config: bad value for " << pole->Nazwa << " in " << assignment.where
                   << ": expected " << expectedForm(*pole) << '\n';
            return kExitUsage;
        }
    }
    try {
        // Written while the lock is still held; the lock is released when it goes out of scope on
        // return.
        konfig.ZapiszDoPliku(programConfigFile());
    } catch (const Error &e) {
        io.err << "pelmora-tool config: " << visible(e.message()) << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int runConfig(const QStringList &args, ToolIo &io)
{
    // value(0) gives an empty string when "config" has no arguments, which leads to "no action
    // given".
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
    static const ToolCommand command{
        "config",
        "config show [--reveal]\nconfig set NAME=VALUE...\nconfig set --stdin  (NAME=VALUE lines; for secrets)",
        &runConfig};
    return command;
}

} // namespace pelmora::tool
