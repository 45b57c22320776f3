// SPDX-License-Identifier: MIT
#include "testpeers.h"

#include <QDeadlineTimer>

#include "testca.h"

namespace pelmora::test {

// out is filled from whatever the maker produced, even when it reports failure.
bool makeTestCertificates(const QString &dir, TestCertificates &out)
{
    testca::Certificates certs;
    const bool ok = testca::make(dir, certs);
    out = {certs.caCert, certs.serverCert, certs.serverKey};
    return ok;
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &program, const QStringList &args, int timeoutMs)
{
    // Any earlier process is killed first, so one object runs one peer at a time.
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->start(program, args);
    if (!m_process->waitForStarted(timeoutMs))
        return false;
    // One deadline covers all the reads, so the wait for the PORT line is bounded by timeoutMs
    // after the start.
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        // Lines already buffered are taken first, because waitForReadyRead waits only for new
        // data.
        if (m_process->canReadLine() || m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            while (m_process->canReadLine()) {
                const QByteArray line = m_process->readLine().trimmed();
                if (line.startsWith("PORT ")) {
                    // The text after "PORT " is the port; a zero or a non-number makes start fail.
                    m_port = line.mid(5).toInt();
                    return m_port > 0;
                }
            }
        } else if (m_process->state() != QProcess::Running) {
            return false;
        }
    }
    return false;
}

void PeerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits up to five seconds for the killed process to end before the QProcess is destroyed.
        m_process->waitForFinished(5000);
    }
    m_process.reset();
    m_port = 0;
}

QString PeerProcess::errors() const
{
    // readAllStandardError empties the buffer, so each call returns only output not yet read.
    return m_process ? QString::fromUtf8(m_process->readAllStandardError()) : QString();
}

QString systemPython()
{
    return QStringLiteral("/usr/bin/python3");
}

} // namespace pelmora::test
