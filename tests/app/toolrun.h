// SPDX-License-Identifier: MIT
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace pelmora::test {

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built pelmora-tool with the arguments and waits for it to end.
ToolRun runTool(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
// The same with these bytes on its standard input (closed after them).
ToolRun runToolWithInput(const QStringList &args, const QProcessEnvironment &env, const QByteArray &input);

} // namespace pelmora::test
