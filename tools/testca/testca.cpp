// SPDX-License-Identifier: MIT
#include "testca.h"

#include "peerprocess.h"

namespace pelmora::testca {

bool make(const QString &folder, Certificates &out, QString *error)
{
    peer::PeerProcess p;
    int exitCode = -1;
    // The && chain waits only after a successful start and checks the exit code only after a
    // normal exit within 60 seconds.
    const bool ok = p.start(QStringLiteral(PELMORA_TESTCA_SCRIPT), {folder}, peer::PeerProcess::Stderr::Capture) &&
                    p.waitForFinished(60000, &exitCode) && exitCode == 0;
    if (!ok && error)
        *error = QStringLiteral("testca.sh failed: ") + p.error();
    // The paths are filled even on failure, so callers must check the result before using the
    // files.
    out = {folder + QStringLiteral("/ca.pem"), folder + QStringLiteral("/ca.key"),
           folder + QStringLiteral("/server.pem"), folder + QStringLiteral("/server.key")};
    return ok;
}

} // namespace pelmora::testca
