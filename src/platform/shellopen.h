// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace pelmora {

// Splits a parameter string the way a POSIX shell splits words, without running one:
// blanks separate words, '...' keeps everything literally, "..." keeps everything but
// lets a backslash escape ", \, $ and `, and a backslash outside quotes escapes the next
// character. Nothing is expanded. An unterminated quote or a trailing lone backslash
// gives no result.
[[nodiscard]] std::optional<QStringList> PodzielParametry(const QString &params);

// One parameter written so that PodzielParametry gives it back unchanged: as it is when
// it holds only characters no shell treats specially, else in single quotes.
[[nodiscard]] QString CytujParametr(const QString &param);

// The shell's "open" on this platform. A regular executable file is started detached
// with its parameters split by PodzielParametry; anything else (a document, a folder, an
// address) is handed to xdg-open. The verb must be "open" or empty (letter case
// ignored); the window show state has no meaning here. Returns whether a process started.
bool OtworzWPowloce(const QString &oper, const QString &fileName, const QString &params);

} // namespace pelmora
