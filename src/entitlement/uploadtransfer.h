// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "net/ftpclient.h"

namespace pelmora {

// The name under which a file goes to an FTP folder that already holds serverNames (letter
// case ignored): the plain name, else "base_1.ext" ... "base_9.ext". When all ten are taken
// there is none: the file waits locally rather than replace a file on the server.
[[nodiscard]] std::optional<QString> NazwaNaSerwerzeFtp(const QString &fileName, const QStringList &serverNames);

// Sends the waiting files in order and deletes each local copy once it is on the server.
// Every failure ends the transfer silently; files not yet sent (or not deleted) stay.
// Returns how many files were sent.
int WyslijPlikiFtp(const FtpSettings &settings, const QStringList &files);
int WyslijPlikiHttp(const QString &url, const QString &caFile, const QStringList &files,
                    TransferDeadline deadline = {});

} // namespace pelmora
