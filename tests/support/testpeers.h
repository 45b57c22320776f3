// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace pelmora::test {

// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// made in dir by the shared maker (tools/testca). Valid only for the test that made it.
struct TestCertificates
{
    QString caCert;
    QString serverCert;
    QString serverKey;
};
[[nodiscard]] bool makeTestCertificates(const QString &dir, TestCertificates &out);

// A peer program a test starts on 127.0.0.1: it prints "PORT <n>" on stdout once it listens.
// The process is killed when the object goes.
class PeerProcess final
{
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    [[nodiscard]] bool start(const QString &program, const QStringList &args, int timeoutMs = 20000);
    void stop();
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] QString errors() const;

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

// Debian's own interpreter, whatever python3 comes first on PATH, so its packages are found.
[[nodiscard]] QString systemPython();

} // namespace pelmora::test
