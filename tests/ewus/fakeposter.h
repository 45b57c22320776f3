// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <variant>

#include <QList>
#include <QString>

#include "ewus/ewusexchange.h"
#include "util/errors.h"

namespace pelmora::test {

// Answers posts from a queue of prepared replies (or errors) and keeps what was sent.
class FakePoster final : public EwusPoster
{
public:
    struct Sent
    {
        QString url;
        QString body;
    };

    struct State
    {
        std::deque<std::variant<HttpReply, QString>> replies; // a QString is thrown as Error
        QList<Sent> sent;
    };

    explicit FakePoster(State *state) : m_state(state) {}

    HttpReply post(const QString &url, const QByteArray &body) override
    {
        m_state->sent << Sent{url, QString::fromUtf8(body)};
        if (m_state->replies.empty())
            throw Error(QStringLiteral("no reply prepared"));
        auto next = m_state->replies.front();
        m_state->replies.pop_front();
        if (const auto *error = std::get_if<QString>(&next))
            throw Error(*error);
        return std::get<HttpReply>(next);
    }

private:
    State *m_state;
};

} // namespace pelmora::test
