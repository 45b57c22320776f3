// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>
#include <QTextStream>

namespace pelmora {
class TKonfig;
}

namespace pelmora::tool {

// Exit codes shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct ToolIo
{
    QTextStream &out;
    QTextStream &err;
};

// One subcommand of pelmora-tool. Each group lives in its own cmd_*.cpp file and
// is listed once in main.cpp.
struct ToolCommand
{
    const char *name;
    const char *usage; // lines after "pelmora-tool ", one per form
    int (*run)(const QStringList &args, ToolIo &io);
};

// Text from outside (service replies, files, settings) as printed: control characters
// (C0, DEL, C1, line and paragraph separators, bidirectional overrides) become a visible
// "\\xHH" or "\\uHHHH", so nothing read can move the cursor, ring or break a line.
[[nodiscard]] QString visible(QStringView text);

// Prints "usage: ..." for one command on err and returns kExitUsage.
int usageError(const ToolCommand &command, ToolIo &io, const QString &problem = {});

// The configuration file of the program folder (PELMORA_HOME), the desktop program's.
[[nodiscard]] QString programConfigFile();
// Reads it into konfig; false (with a message) when an existing file cannot be opened.
// unreadable: the file exists but holds nothing the configuration key can read.
bool readProgramConfig(TKonfig &konfig, ToolIo &io, const char *commandName, bool &unreadable);

const ToolCommand &peselCommand();
const ToolCommand &cipherCommand();
const ToolCommand &xmlCommand();
const ToolCommand &configCommand();
const ToolCommand &checkCommand();
const ToolCommand &updateCommand();
const ToolCommand &ewusCommand();

} // namespace pelmora::tool
