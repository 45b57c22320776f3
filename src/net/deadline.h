// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>

#include <QtGlobal>

namespace pelmora {

// Longest an eWUŚ exchange (one request and its reply) may take, however steadily data trickles.
inline constexpr std::chrono::milliseconds kExchangeDeadline{60000};

// Longest a file transfer may take: a fixed part for connecting and the server's answers, plus
// the time the file needs at the slowest rate still taken for a working line.
struct TransferDeadline
{
    std::chrono::milliseconds base{60000};
    qint64 minBytesPerSecond = 4 * 1024;

    [[nodiscard]] std::chrono::milliseconds forBytes(qint64 bytes) const
    {
        const qint64 rate = minBytesPerSecond > 0 ? minBytesPerSecond : 1;
        return base + std::chrono::milliseconds(qMax<qint64>(bytes, 0) * 1000 / rate);
    }
};

} // namespace pelmora
