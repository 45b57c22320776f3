// SPDX-License-Identifier: MIT
#include "simprocess.h"

#include "peerprocess.h"
#include "testca.h"

#include <mutex>

#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace pelmora::sim {

namespace {

// How long start() waits for the child's first output line, in milliseconds, before it gives up
// and stops the child.
constexpr int StartTimeoutMs = 10000;

// One CA and server certificate per process, made on first use; every double of the process shares them.
const QTemporaryDir *certificates(QString *error)
{
    // The mutex makes concurrent first calls create the folder only once. dir stays empty after a
    // failure, so a later call tries again.
    static std::mutex mutex;
    static std::unique_ptr<QTemporaryDir> dir;
    std::lock_guard lock(mutex);
    if (dir)
        return dir.get();
    auto made = std::make_unique<QTemporaryDir>();
    if (!made->isValid()) {
        *error = u"cannot create a temporary folder"_s;
        return nullptr;
    }
    testca::Certificates certs;
    if (!testca::make(made->path(), certs, error))
        return nullptr;
    // Stored only after testca::make succeeded, so a half-filled folder is deleted along with made
    // and is never handed out.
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
    // The error text is dropped here; an empty path is the only sign that the shared certificates
    // could not be made.
    const QTemporaryDir *certs = certificates(&error);
    return certs ? certs->filePath(u"ca.pem"_s) : QString();
}

QString SimProcess::baseUrl() const
{
    return u"https://127.0.0.1:%1"_s.arg(m_port);
}

bool SimProcess::start(const QStringList &options)
{
    // Stopping first lets start() be called again on a running double: the old child is killed
    // before the new one takes over the log file.
    stop();
    const QTemporaryDir *certs = certificates(&m_error);
    if (!m_dir->isValid() || !certs)
        return false;
    // Removing the previous log makes requests() report only what this run logged.
    QFile::remove(tempPath(u"requests.log"_s));
    m_process = std::make_unique<peer::PeerProcess>();
    if (!m_process->start(QStringLiteral(PELMORA_EWUS_SIM),
                          QStringList{u"--cert"_s, certs->filePath(u"server.pem"_s), u"--key"_s,
                                      certs->filePath(u"server.key"_s), u"--log"_s, tempPath(u"requests.log"_s)} +
                              options,
                          peer::PeerProcess::Stderr::Forward)) {
        m_error = u"ewus-sim did not start: "_s + m_process->error();
        return false;
    }
    QByteArray line;
    if (!m_process->readLine(line, StartTimeoutMs)) {
        m_error = u"ewus-sim printed no port"_s;
        stop();
        return false;
    }
    line = line.trimmed();
    // "PORT 43121" gives 43121. A line without the prefix, or with a non-numeric rest, gives 0 and
    // fails just below, with the line kept as the error text.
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
    m_process.reset();
}

QList<LoggedRequest> SimProcess::requests() const
{
    QList<LoggedRequest> out;
    QFile file(tempPath(u"requests.log"_s));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Each log line holds the client port, the path and the body, separated by tabs; lines with
    // fewer than three fields are skipped.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().chopped(1);
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() < 3)
            continue;
        // The body is everything after the second tab, so tabs inside it survive:
        // "51234<tab>/login<tab>a<tab>b" gives port 51234, path "/login" and body "a<tab>b".
        out << LoggedRequest{parts[0].toInt(), QString::fromUtf8(parts[1]),
                             line.mid(parts[0].size() + parts[1].size() + 2)};
    }
    return out;
}

} // namespace pelmora::sim
