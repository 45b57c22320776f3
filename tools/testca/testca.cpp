// SPDX-License-Identifier: MIT
#include "testca.h"

#include <QProcess>

namespace pelmora::testca {

bool make(const QString &folder, Certificates &out, QString *error)
{
    QProcess p;
    p.start(QStringLiteral(PELMORA_TESTCA_SCRIPT), {folder});
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error =
            QStringLiteral("testca.sh failed: ") + QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
    out = {folder + QStringLiteral("/ca.pem"), folder + QStringLiteral("/ca.key"),
           folder + QStringLiteral("/server.pem"), folder + QStringLiteral("/server.key")};
    return ok;
}

} // namespace pelmora::testca
