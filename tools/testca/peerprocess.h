// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelmora::peer {

// A helper program started for tests and benchmarks (ewus-sim, the certificate maker), with
// posix_spawn rather than QProcess. QProcess starts its child with a vfork-style clone whose child
// runs Qt code (and so ThreadSanitizer's interceptors) on the parent thread's memory; when that
// thread was the only one, the sanitizer then misses its unlocks and reports races on data its
// locks protect (pelmora-webhost starts ewus-sim before any thread of its own). posix_spawn's
// child runs only libc's own code; every build starts peers this way, so the path is tested.
// Its standard input is /dev/null, its standard output a pipe read here; its standard error is
// either this process's own or a pipe kept for error().
class PeerProcess final
{
public:
    enum class Stderr { Forward, Capture };

    PeerProcess() = default;
    ~PeerProcess(); // kills a peer that is still running
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // false with the reason in error() when the program could not be started.
    [[nodiscard]] bool start(const QString &program, const QStringList &arguments, Stderr stderrMode);

    // The next line of its standard output without the line end; false when none came within
    // timeoutMs or the output ended first.
    [[nodiscard]] bool readLine(QByteArray &line, int timeoutMs);

    // Waits for the end, reading (and dropping) its output meanwhile; true with the exit code when
    // it exited normally in time. A peer still running after timeoutMs is killed.
    [[nodiscard]] bool waitForFinished(int timeoutMs, int *exitCode);

    void kill();

    [[nodiscard]] bool running() const { return m_pid > 0; }
    // Why start failed, or the standard error the peer wrote (Stderr::Capture).
    [[nodiscard]] QString error() const;

private:
    void closePipes();
    // Reads what is ready on the pipes, waiting at most timeoutMs: >0 when something was read or a
    // pipe ended, 0 when nothing came in time, -1 when no pipe is open.
    int pump(int timeoutMs);
    bool reap(bool block, int *status);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    QByteArray m_outBuffer;
    QByteArray m_errBuffer;
    QString m_error;
};

} // namespace pelmora::peer
