// SPDX-License-Identifier: MIT
#include "app/tool/toolcommand.h"

#include "entitlement/pesel.h"

namespace pelmora::tool {
namespace {

// Checks each argument separately and prints one tab-separated line per number. The exit code is
// kExitFailed when any number is bad, even if others pass.
int runPesel(const QStringList &args, ToolIo &io)
{
    if (args.isEmpty())
        return usageError(peselCommand(), io, QStringLiteral("no PESEL given"));
    bool allOk = true;
    for (const QString &number : args) {
        QString info;
        bool ok = false;
        Pesel_PodajInfo(number, info, ok);
        io.out << (ok ? "OK" : "BAD") << '\t' << visible(info) << '\n';
        allOk = allOk && ok;
    }
    return allOk ? kExitOk : kExitFailed;
}

} // namespace

const ToolCommand &peselCommand()
{
    static const ToolCommand command{"pesel", "pesel NUMBER...", &runPesel};
    return command;
}

} // namespace pelmora::tool
