// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>

class QTemporaryDir;

namespace pelmora::peer {
class PeerProcess;
}

namespace pelmora::sim {

// One request as ewus-sim logged it.
struct LoggedRequest
{
    int clientPort = 0; // one per TCP connection
    QString path;
    QByteArray body;
};

// Runs ewus-sim on 127.0.0.1 with a free port, a throw-away CA and a server certificate made with
// the openssl tool in a temporary folder (once per process); used by tests and benchmarks. Stops the process when
// destroyed.
class SimProcess final
{
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts the double with extra command-line options; false (see error()) when it did not come up.
    [[nodiscard]] bool start(const QStringList &options = {});
    void stop();

    [[nodiscard]] QString baseUrl() const; // "https://127.0.0.1:<port>"
    [[nodiscard]] QString caFile() const;
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QString error() const { return m_error; }
    // A file in the temporary folder (for body files and such).
    [[nodiscard]] QString tempPath(const QString &name) const;

    // Everything logged since the start.
    [[nodiscard]] QList<LoggedRequest> requests() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<peer::PeerProcess> m_process;
    int m_port = 0;
    QString m_error;
};

} // namespace pelmora::sim
