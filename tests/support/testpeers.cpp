// SPDX-License-Identifier: MIT
#include "testpeers.h"

#include <QDeadlineTimer>
#include <QFile>

namespace pelmora::test {
namespace {

bool runOpenssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

bool makeTestCertificates(const QString &dir, TestCertificates &out)
{
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
              "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    ext.close();
    const auto s = [](const char *text) { return QString::fromLatin1(text); };
    const bool ok =
        runOpenssl(dir, {s("req"), s("-x509"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-days"), s("2"), s("-subj"),
                         s("/CN=Pelmora Test CA"), s("-keyout"), s("ca.key"), s("-out"), s("ca.pem")}) &&
        runOpenssl(dir, {s("req"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-subj"), s("/CN=127.0.0.1"),
                         s("-keyout"), s("server.key"), s("-out"), s("server.csr")}) &&
        runOpenssl(dir, {s("x509"), s("-req"), s("-in"), s("server.csr"), s("-CA"), s("ca.pem"), s("-CAkey"),
                         s("ca.key"), s("-CAcreateserial"), s("-days"), s("2"), s("-extfile"), s("server.ext"),
                         s("-out"), s("server.pem")});
    out = {dir + s("/ca.pem"), dir + s("/server.pem"), dir + s("/server.key")};
    return ok;
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &program, const QStringList &args, int timeoutMs)
{
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->start(program, args);
    if (!m_process->waitForStarted(timeoutMs))
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray seen;
    while (!deadline.hasExpired()) {
        if (m_process->canReadLine() || m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            while (m_process->canReadLine()) {
                const QByteArray line = m_process->readLine().trimmed();
                if (line.startsWith("PORT ")) {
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
        m_process->waitForFinished(5000);
    }
    m_process.reset();
    m_port = 0;
}

QString PeerProcess::errors() const
{
    return m_process ? QString::fromUtf8(m_process->readAllStandardError()) : QString();
}

QString systemPython()
{
    return QStringLiteral("/usr/bin/python3");
}

} // namespace pelmora::test
