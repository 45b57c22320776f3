// SPDX-License-Identifier: MIT
#include "simprocess.h"

#include <mutex>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace pelmora::sim {

namespace {

constexpr int StartTimeoutMs = 10000;

bool runOpenssl(const QString &folder, const QStringList &arguments, QString *error)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.start(QStringLiteral(PELMORA_OPENSSL_TOOL), arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *error =
            u"openssl %1 failed: %2"_s.arg(arguments.value(0), QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    return true;
}

// One CA and server certificate per process, made on first use; every double of the process shares them.
const QTemporaryDir *certificates(QString *error)
{
    static std::mutex mutex;
    static std::unique_ptr<QTemporaryDir> dir;
    std::lock_guard lock(mutex);
    if (dir)
        return dir.get();
    auto made = std::make_unique<QTemporaryDir>();
    const QString folder = made->path();
    QFile ext(made->filePath(u"server.ext"_s));
    if (!made->isValid() || !ext.open(QIODevice::WriteOnly) ||
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0) {
        *error = u"cannot write into a temporary folder"_s;
        return nullptr;
    }
    ext.close();
    const QStringList ecKey{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
    const bool ok = runOpenssl(folder,
                               QStringList{u"req"_s, u"-x509"_s} + ecKey +
                                   QStringList{u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s,
                                               u"-subj"_s, u"/CN=Pelmora test CA"_s},
                               error) &&
                    runOpenssl(folder,
                               QStringList{u"req"_s} + ecKey +
                                   QStringList{u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s, u"-subj"_s,
                                               u"/CN=127.0.0.1"_s},
                               error) &&
                    runOpenssl(folder,
                               {u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s,
                                u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, u"server.pem"_s, u"-days"_s, u"2"_s,
                                u"-extfile"_s, u"server.ext"_s},
                               error);
    if (!ok)
        return nullptr;
    dir = std::move(made);
    return dir.get();
}

} // namespace

SimProcess::SimProcess() : m_dir(std::make_unique<QTemporaryDir>()) {}

SimProcess::~SimProcess()
{
    stop();
}

QString SimProcess::tempPath(const QString &name) const
{
    return m_dir->filePath(name);
}

QString SimProcess::caFile() const
{
    QString error;
    const QTemporaryDir *certs = certificates(&error);
    return certs ? certs->filePath(u"ca.pem"_s) : QString();
}

QString SimProcess::baseUrl() const
{
    return u"https://127.0.0.1:%1"_s.arg(m_port);
}

bool SimProcess::start(const QStringList &options)
{
    stop();
    const QTemporaryDir *certs = certificates(&m_error);
    if (!m_dir->isValid() || !certs)
        return false;
    QFile::remove(tempPath(u"requests.log"_s));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(PELMORA_EWUS_SIM),
                     QStringList{u"--cert"_s, certs->filePath(u"server.pem"_s), u"--key"_s,
                                 certs->filePath(u"server.key"_s), u"--log"_s, tempPath(u"requests.log"_s)} +
                         options);
    if (!m_process->waitForStarted(StartTimeoutMs)) {
        m_error = u"ewus-sim did not start: "_s + m_process->errorString();
        return false;
    }
    while (!m_process->canReadLine()) {
        if (!m_process->waitForReadyRead(StartTimeoutMs)) {
            m_error = u"ewus-sim printed no port"_s;
            stop();
            return false;
        }
    }
    const QByteArray line = m_process->readLine().trimmed();
    m_port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
    if (m_port <= 0) {
        m_error = u"ewus-sim said: "_s + QString::fromUtf8(line);
        stop();
        return false;
    }
    return true;
}

void SimProcess::stop()
{
    if (!m_process)
        return;
    m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
}

QList<LoggedRequest> SimProcess::requests() const
{
    QList<LoggedRequest> out;
    QFile file(tempPath(u"requests.log"_s));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().chopped(1);
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() < 3)
            continue;
        out << LoggedRequest{parts[0].toInt(), QString::fromUtf8(parts[1]),
                             line.mid(parts[0].size() + parts[1].size() + 2)};
    }
    return out;
}

} // namespace pelmora::sim
