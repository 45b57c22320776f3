// SPDX-License-Identifier: MIT
#include "peerprocess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>

// The peer gets this process's environment unchanged, passed to posix_spawnp below.
extern char **environ;

namespace pelmora::peer {

namespace {

// Sets fd to -1 after closing, so a second call, or a call on a descriptor never opened, does
// nothing.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QString errnoText(const char *what, int code)
{
    return QString::fromLatin1(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

PeerProcess::~PeerProcess()
{
    kill();
}

bool PeerProcess::start(const QString &program, const QStringList &arguments, Stderr stderrMode)
{
    // Any earlier peer is killed and all buffers cleared, so one object can run several peers in
    // turn.
    kill();
    m_outBuffer.clear();
    m_errBuffer.clear();
    m_error.clear();

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // O_CLOEXEC keeps the parent's pipe ends out of the peer; the dup2 file actions give the peer
    // copies without that flag. In Forward mode err stays {-1, -1}.
    if (::pipe2(out, O_CLOEXEC) != 0 || (stderrMode == Stderr::Capture && ::pipe2(err, O_CLOEXEC) != 0)) {
        m_error = errnoText("pipe", errno);
        for (int *fd : {&out[0], &out[1], &err[0], &err[1]})
            closeFd(*fd);
        return false;
    }

    // encoded owns the bytes that argv points into, so it must outlive the spawn call; argv ends
    // with the nullptr posix_spawnp expects.
    QByteArrayList encoded{QFile::encodeName(program)};
    for (const QString &a : arguments)
        encoded << QFile::encodeName(a);
    std::vector<char *> argv;
    for (QByteArray &a : encoded)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (err[1] >= 0)
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // Qt ignores SIGPIPE and threads may block signals: the peer starts with neither.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t set;
    sigemptyset(&set);
    posix_spawnattr_setsigmask(&attr, &set);
    // SIGPIPE is added only after the empty set became the peer's signal mask, so the same set
    // serves both: nothing blocked, SIGPIPE back to its default action.
    sigaddset(&set, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &set);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawnp returns the error number itself rather than setting errno, hence rc goes to
    // errnoText.
    const int rc = ::posix_spawnp(&pid, argv.front(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The write ends must close here: while the parent holds one, read never returns 0 and the end
    // of output is never seen.
    closeFd(out[1]);
    closeFd(err[1]);
    if (rc != 0) {
        m_error = errnoText("posix_spawn", rc);
        closeFd(out[0]);
        closeFd(err[0]);
        return false;
    }
    m_pid = pid;
    m_out = out[0];
    m_err = err[0];
    return true;
}

int PeerProcess::pump(int timeoutMs)
{
    pollfd fds[2];
    nfds_t n = 0;
    for (int fd : {m_out, m_err})
        if (fd >= 0)
            fds[n++] = pollfd{fd, POLLIN, 0};
    if (n == 0)
        return -1;
    // A negative timeout becomes 0, a poll that does not wait; an interrupted poll counts as
    // nothing having come.
    int ready = ::poll(fds, n, std::max(timeoutMs, 0));
    if (ready < 0 && errno == EINTR)
        return 0;
    if (ready <= 0)
        return ready < 0 ? -1 : 0;
    int progress = 0;
    for (nfds_t i = 0; i < n; ++i) {
        // revents also reports hang-up and errors, which the read below turns into 0 or -1 and so
        // closes that pipe.
        if (fds[i].revents == 0)
            continue;
        const bool isOut = fds[i].fd == m_out;
        char buffer[4096];
        // At most one read of 4096 bytes per ready pipe per call, so callers loop until they have
        // enough.
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            (isOut ? m_outBuffer : m_errBuffer).append(buffer, got);
            ++progress;
        } else if (got == 0 || errno != EINTR) {
            closeFd(isOut ? m_out : m_err); // end of output
            ++progress;
        }
    }
    return progress;
}

bool PeerProcess::readLine(QByteArray &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // A buffered line is returned before the pipes are checked, so lines that came before the
        // output ended still arrive; for "ab\ncd" this gives "ab" and leaves "cd", which has no
        // line end and is never returned.
        const qsizetype end = m_outBuffer.indexOf('\n');
        if (end >= 0) {
            line = m_outBuffer.left(end);
            m_outBuffer.remove(0, end + 1);
            return true;
        }
        if (m_out < 0 || deadline.hasExpired())
            return false;
        if (pump(static_cast<int>(deadline.remainingTime())) < 0)
            return false;
    }
}

bool PeerProcess::reap(bool block, int *status)
{
    // True means no child is left to wait for, false only that a non-blocking wait found it still
    // running.
    if (m_pid <= 0)
        return true;
    pid_t r;
    do
        r = ::waitpid(m_pid, status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    if (r < 0)
        *status = -1; // not ours to wait for any more: count it as a failure
    // Once reaped the pid is forgotten, so kill() and the destructor never signal a pid that may
    // since be reused.
    m_pid = -1;
    return true;
}

bool PeerProcess::waitForFinished(int timeoutMs, int *exitCode)
{
    if (m_pid <= 0)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    int status = -1;
    while (!reap(false, &status)) {
        if (deadline.hasExpired()) {
            kill();
            return false;
        }
        // Read meanwhile, so a peer never blocks on a full pipe.
        const int wait = static_cast<int>(std::min<qint64>(deadline.remainingTime(), 20));
        // Waits in slices of at most 20 ms so an exit is noticed soon; with no pipe open pump
        // returns at once, so sleeping keeps the loop from spinning.
        if (pump(wait) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    // Drains what the peer wrote before exiting, until a pump(0) finds nothing more ready.
    while (pump(0) > 0) {
    }
    closePipes();
    // A peer ended by a signal gives false and leaves *exitCode untouched.
    if (!WIFEXITED(status))
        return false;
    *exitCode = WEXITSTATUS(status);
    return true;
}

void PeerProcess::kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        reap(true, &status);
    }
    closePipes();
}

void PeerProcess::closePipes()
{
    closeFd(m_out);
    closeFd(m_err);
}

QString PeerProcess::error() const
{
    // A start failure wins; otherwise the captured standard error, which stays empty in Forward
    // mode.
    return m_error.isEmpty() ? QString::fromLocal8Bit(m_errBuffer) : m_error;
}

} // namespace pelmora::peer
