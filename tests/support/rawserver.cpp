// SPDX-License-Identifier: MIT
#include "rawserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora::test {

RawServer::RawServer(QByteArray reply) : m_reply(std::move(reply))
{
    // The address is value-initialised, so port 0 lets the system pick a free loopback port, which
    // getsockname then reports. On any failure m_port stays 0 and the thread still runs.
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(m_fd, 16) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

RawServer::~RawServer()
{
    // run rechecks m_stop at least every 20 ms, so join returns quickly.
    m_stop = true;
    m_thread.join();
    // Clients are closed only after join, because only the thread appends to m_clients.
    for (const int c : m_clients)
        ::close(c);
    ::close(m_fd);
}

void RawServer::run()
{
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        m_clients.push_back(c);
        // With an empty reply, the connection is accepted and counted but never read or answered.
        if (!m_reply.isEmpty()) {
            // One recv waits for the first request bytes, and the reply is sent whatever arrived.
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, 0);
            (void)::send(c, m_reply.constData(), size_t(m_reply.size()), MSG_NOSIGNAL);
        }
        ++m_count;
    }
}

} // namespace pelmora::test
