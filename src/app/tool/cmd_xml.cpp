// SPDX-License-Identifier: MIT
#include <QFileInfo>

#include "app/tool/toolcommand.h"
#include "util/errors.h"
#include "xml/xmldocument.h"

namespace pelmora::tool {
namespace {

// Loads IN as a file and writes what was read to OUT in the encoding it was read in.
int runRoundtrip(const QString &in, const QString &out, ToolIo &io)
{
    const QFileInfo info(in);
    // An unreadable input ends with kExitUsage, while a failed save ends with kExitFailed.
    if (!info.isFile() || !info.isReadable()) {
        io.err << "pelmora-tool xml: cannot read \"" << visible(in) << "\"\n";
        return kExitUsage;
    }
    TqxXML xml;
    bool loaded = false;
    try {
        loaded = xml.LoadFromFile(in);
    } catch (const Error &e) {
        io.err << "pelmora-tool xml: " << visible(e.message()) << '\n';
        return kExitUsage;
    }
    // Prints LoadFromFile's result, and the save is still attempted after "fail". The flush makes
    // this line appear before any save error on err.
    io.out << (loaded ? "ok" : "fail") << '\n';
    io.out.flush();
    try {
        xml.SaveToFile(out);
    } catch (const Error &e) {
        io.err << "pelmora-tool xml: " << visible(e.message()) << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

int runXml(const QStringList &args, ToolIo &io)
{
    if (args.size() == 3 && args.at(0) == QLatin1String("roundtrip"))
        return runRoundtrip(args.at(1), args.at(2), io);
    // Any other argument shape prints the usage. A problem line is added only when no arguments
    // were given.
    return usageError(xmlCommand(), io, args.isEmpty() ? QStringLiteral("no subcommand given") : QString());
}

} // namespace

const ToolCommand &xmlCommand()
{
    static const ToolCommand command{"xml", "xml roundtrip IN OUT", &runXml};
    return command;
}

} // namespace pelmora::tool
