// SPDX-License-Identifier: MIT
#include <cstdio>
#include <optional>

#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "app/tool/toolcommand.h"
#include "config/konfig.h"
#include "config/konfiglock.h"
#include "config/konfigpola.h"
#include "ewus/qx_ewus.h"
#include "util/errors.h"

namespace pelmora::tool {
namespace {

// Cap on bytes taken from standard input, both for each hidden line and for the piped read.
// readNewPassword asks for one byte more than this so that input over the cap can be told apart
// from input exactly at it.
constexpr qint64 kMaxStdinBytes = 64 * 1024;

// Declared ahead so that runPassword and runEwus, defined above it, can pass the command to
// usageError.
const ToolCommand &ewusCommand_();

// One line from the terminal with echo off; nullopt at the end of input.
std::optional<QString> promptHidden(const char *prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // tcgetattr fails when standard input is not a terminal, and the line is then read with the
    // terminal modes left alone.
    const bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        // Clearing ECHO hides the typed password. ECHONL still echoes the Enter, so the next
        // prompt or message starts on a new line.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    bool ended = false;
    for (;;) {
        char c = 0;
        // Reads one byte at a time so that nothing past the newline is taken from standard input.
        // A result of zero or less (end of input or an error) ends the line. Only an empty line at
        // that point means end of input, so a last line without a newline is still returned.
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got <= 0) {
            ended = line.isEmpty();
            break;
        }
        if (c == '\n')
            break;
        // Bytes past the cap are dropped, but reading goes on to the newline, so the rest of an
        // overlong line is not left for the next prompt.
        if (line.size() < kMaxStdinBytes)
            line += c;
    }
    // Restores the saved settings on every path out of the loop, so echo comes back even when
    // input ended.
    if (tty)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (ended)
        return std::nullopt;
    // Drops the carriage return of a CRLF line ending.
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

struct NewPassword
{
    // Can be empty while problem is empty too (empty piped input); passwordProblem then refuses
    // it.
    QString value;
    QString problem; // why the input was refused; empty when value holds the password
};

// The new password: two hidden prompts on a terminal; otherwise the first line of standard
// input, and a second line, when there is one, must repeat it.
NewPassword readNewPassword()
{
    // On a terminal both answers come from hidden prompts. End of input at either prompt, or a
    // mismatch, stops before anything is sent.
    if (isatty(STDIN_FILENO)) {
        const auto first = promptHidden("Nowe hasło eWUŚ: ");
        if (!first)
            return {{}, QStringLiteral("no new password given")};
        const auto repeat = promptHidden("Powtórz nowe hasło: ");
        if (!repeat || *repeat != *first)
            return {{}, QStringLiteral("the repeated password differs from the first; nothing sent")};
        return {*first, {}};
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot read standard input")};
    // Example: a pipe of 65537 bytes fills the read and is refused; one of 65536 bytes passes.
    const QByteArray bytes = in.read(kMaxStdinBytes + 1);
    if (bytes.size() > kMaxStdinBytes)
        return {{}, QStringLiteral("standard input is longer than %1 bytes").arg(kMaxStdinBytes)};
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // The line break after the last line ends it; it does not start another.
    if (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast();
    // Strips CR so that CRLF input compares equal: "abc\r" and "abc\r" become "abc" and "abc".
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // Example: "a\na\nb" gives three lines and is refused; a single line is taken without a repeat
    // check.
    if (lines.size() > 2)
        return {{}, QStringLiteral("standard input holds more than the new password and its repeat")};
    if (lines.size() == 2 && lines.at(1) != lines.at(0))
        return {{}, QStringLiteral("the repeated password differs from the first; nothing sent")};
    // split always yields at least one element, so value(0) exists even for empty input.
    return {lines.value(0), {}};
}

// Returns an empty string when the password is acceptable, otherwise the reason it is refused.
QString passwordProblem(const QString &password)
{
    if (password.isEmpty())
        return QStringLiteral("no new password given");
    if (password.size() > kMaxDlugoscTekstuKonfiguracji)
        return QStringLiteral("the new password is longer than %1 characters").arg(kMaxDlugoscTekstuKonfiguracji);
    for (const QChar c : password) {
        // Refuses C0 controls and DEL; characters from 0x80 up are let through.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("the new password holds a control character");
    }
    return {};
}

int runPassword(const QStringList &args, ToolIo &io)
{
    // Any argument after "password" is refused, so that the password cannot be passed on the
    // command line.
    if (!args.isEmpty())
        return usageError(ewusCommand_(), io,
                          QStringLiteral("the new password is read from standard input, never from the command line"));
    // Held from the read to the rename: a parallel writer must not save over the new password.
    const TKonfigLock lock(programConfigFile());
    // When the lock cannot be taken, the command stops before the configuration is read or
    // anything is sent.
    if (!lock.locked()) {
        io.err << "pelmora-tool ewus: Nie można zapisać pliku \""
               << visible(QFileInfo(programConfigFile()).absoluteFilePath()) << "\": " << visible(lock.errorString())
               << '\n';
        return kExitFailed;
    }
    TKonfig konfig;
    bool unreadable = false;
    // readProgramConfig prints its own message when it returns false.
    if (!readProgramConfig(konfig, io, "ewus", unreadable))
        return kExitFailed;
    if (unreadable) {
        io.err << "pelmora-tool ewus: \"" << visible(programConfigFile())
               << "\" holds no configuration readable with the configuration key (another key or a damaged or "
                  "cut-short file); nothing sent\n";
        return kExitFailed;
    }
    // The stored password goes to the service as the old one, so both it and a non-blank login are
    // required. A missing login or password ends with kExitUsage rather than kExitFailed.
    if (konfig.Login.trimmed().isEmpty() || konfig.Pass.isEmpty()) {
        io.err << "pelmora-tool ewus: the program folder has no eWUŚ login and password configured (\""
               << visible(programConfigFile()) << "\"); nothing sent\n";
        return kExitUsage;
    }
    const NewPassword nowe = readNewPassword();
    // A problem found while reading takes precedence; passwordProblem runs only on a value that
    // was read.
    const QString problem = nowe.problem.isEmpty() ? passwordProblem(nowe.value) : nowe.problem;
    if (!problem.isEmpty())
        return usageError(ewusCommand_(), io, problem);

    Tqx_eWUS ewus;
    QString komunikat;
    // komunikat receives the service's message, which is printed whether or not the change
    // succeeded.
    const bool zmienione = ewus.ZmienHaslo(konfig.Login, konfig.Pass, nowe.value, konfig.SW_ID, konfig.Lekarz,
                                           konfig.Oddzial(), konfig.MFA_Sekret, komunikat);
    io.out << visible(komunikat) << Qt::endl;
    if (!zmienione)
        return kExitFailed;
    // The configuration changes only after the service has accepted the new password, and it is
    // saved while the lock taken above is still held.
    konfig.Pass = nowe.value;
    try {
        konfig.ZapiszDoPliku(programConfigFile());
    } catch (const Error &e) {
        // At this point the service already holds the new password, so the message tells how to
        // store it by hand.
        io.err << "pelmora-tool ewus: the service took the new password, but the configuration could not be "
                  "saved: "
               << visible(e.message()) << "; the configuration still holds the old one: store the new one with "
               << "\"pelmora-tool config set --stdin\"\n";
        return kExitFailed;
    }
    return kExitOk;
}

int runEwus(const QStringList &args, ToolIo &io)
{
    // value(0) gives an empty string when there are no arguments, which selects the "no action
    // given" message.
    const QString action = args.value(0);
    if (action == QLatin1String("password"))
        return runPassword(args.mid(1), io);
    return usageError(ewusCommand_(), io,
                      action.isEmpty() ? QStringLiteral("no action given")
                                       : QStringLiteral("unknown action \"%1\"").arg(action));
}

// A function-local static built on the first call. runEwus, runPassword and ewusCommand all return
// this same object.
const ToolCommand &ewusCommand_()
{
    static const ToolCommand command{
        "ewus", "ewus password  (new password from standard input: a line, optionally its repeat; old = Pass)",
        &runEwus};
    return command;
}

} // namespace

const ToolCommand &ewusCommand()
{
    return ewusCommand_();
}

} // namespace pelmora::tool
