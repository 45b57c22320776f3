// SPDX-License-Identifier: MIT
// pelmora-tool: the administrator's command-line tool.
#include <array>
#include <cstdio>

#include <QCoreApplication>

#include "app/tool/toolcommand.h"
#include "util/verinfoprogram.h"

namespace pelmora::tool {
namespace {

using CommandGetter = const ToolCommand &(*)();
// This order sets both the order of the usage lines and the order of the name lookup in main; a
// command missing from this array cannot be reached.
constexpr std::array kCommands{&peselCommand, &checkCommand, &cipherCommand, &configCommand,
                               &xmlCommand,   &updateCommand, &ewusCommand};

void printUsage(QTextStream &stream)
{
    stream << "usage:\n";
    stream << "  pelmora-tool --version\n";
    for (CommandGetter get : kCommands) {
        const QString usage = QString::fromUtf8(get().usage);
        // A usage string with several forms prints one "pelmora-tool" line per form.
        for (const QString &line : usage.split(QLatin1Char('\n')))
            stream << "  pelmora-tool " << line << '\n';
    }
}

} // namespace

QString visible(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // U+202A to U+202E are the bidirectional embeddings and overrides; U+2066 to U+2069 are
        // the isolates.
        const bool bidi = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029 || bidi)
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out;
}

int usageError(const ToolCommand &command, ToolIo &io, const QString &problem)
{
    // With an empty problem, only the usage lines are printed.
    if (!problem.isEmpty())
        io.err << "pelmora-tool " << command.name << ": " << visible(problem) << '\n';
    io.err << "usage:\n";
    for (const QString &line : QString::fromUtf8(command.usage).split(QLatin1Char('\n')))
        io.err << "  pelmora-tool " << line << '\n';
    return kExitUsage;
}

} // namespace pelmora::tool

int main(int argc, char **argv)
{
    using namespace pelmora::tool;
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    ToolIo io{out, err};

    QStringList args = QCoreApplication::arguments();
    // Drops the program name, so args starts with the command.
    args.removeFirst();
    // Running with no arguments prints the usage on err and exits with kExitUsage; --help or -h
    // prints it on out and exits with kExitOk.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        printUsage(args.isEmpty() ? err : out);
        return args.isEmpty() ? kExitUsage : kExitOk;
    }
    if (args.first() == QLatin1String("--version")) {
        out << "pelmora-tool " << pelmora::WersjaProgramu() << '\n';
        return kExitOk;
    }
    const QString name = args.takeFirst();
    for (CommandGetter get : kCommands) {
        // Matched by exact name; the arguments after the name go to the command's run function.
        if (name == QLatin1String(get().name))
            return get().run(args, io);
    }
    err << "pelmora-tool: unknown command \"" << visible(name) << "\"\n";
    printUsage(err);
    return kExitUsage;
}
