// SPDX-License-Identifier: MIT
#include "toolrun.h"

#include <QProcess>

namespace pelmora::test {

ToolRun runTool(const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELMORA_TOOL_PATH), args);
    // Waits up to 30 seconds; both streams are read after the wait and decoded as UTF-8.
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

ToolRun runToolWithInput(const QStringList &args, const QProcessEnvironment &env, const QByteArray &input)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELMORA_TOOL_PATH), args);
    p.write(input);
    // Closing the write channel gives the tool end of input after these bytes, so a tool reading
    // until end of input does not wait for more.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace pelmora::test
