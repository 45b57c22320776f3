// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include <QByteArray>

namespace pelmora::test {

// A TCP server on 127.0.0.1 that takes every connection and answers it with one fixed reply
// after the first bytes of the request, or never when the reply is empty (a server that hangs).
// Connections stay open until the object goes.
class RawServer final
{
public:
    explicit RawServer(QByteArray reply = {});
    ~RawServer();
    RawServer(const RawServer &) = delete;
    RawServer &operator=(const RawServer &) = delete;

    // 0 when the server could not listen.
    [[nodiscard]] int port() const { return m_port; }
    // Connections taken so far.
    [[nodiscard]] int connections() const { return m_count.load(); }

private:
    void run();

    QByteArray m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::vector<int> m_clients;
    std::thread m_thread;
};

} // namespace pelmora::test
