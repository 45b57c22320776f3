// SPDX-License-Identifier: MIT
#include "entitlement/uploadtransfer.h"

#include <QFileInfo>

#include "net/httpupload.h"
#include "net/neterror.h"
#include "platform/fileidentity.h"
#include "platform/files.h"

namespace pelmora {
namespace {

bool taken(const QStringList &serverNames, const QString &name)
{
    return serverNames.contains(name, Qt::CaseInsensitive);
}

// What is about to be sent: a regular file with content. An empty file is what a failed write
// leaves; like anything that is not a regular file it is neither sent nor deleted.
std::optional<FileIdentity> sendable(const QString &path)
{
    std::optional<FileIdentity> id = regularFileIdentity(path);
    if (id && id->size == 0)
        return std::nullopt;
    return id;
}

// Deletes the local copy only when it is still the file that was sent: a newer confirmation
// renamed over it meanwhile stays for the next start.
void deleteSent(const QString &path, const FileIdentity &sent)
{
    if (regularFileIdentity(path) == sent)
        (void)UsunPlik(path);
}

} // namespace

std::optional<QString> NazwaNaSerwerzeFtp(const QString &fileName, const QStringList &serverNames)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? fileName.left(dot) : fileName;
    const QString ext = dot >= 0 ? fileName.mid(dot) : QString();
    QString name = fileName;
    for (int n = 1; n <= 9 && taken(serverNames, name); ++n)
        name = QStringLiteral("%1_%2%3").arg(base, QString::number(n), ext);
    if (taken(serverNames, name))
        return std::nullopt;
    return name;
}

int WyslijPlikiFtp(const FtpSettings &settings, const QStringList &files)
{
    int sent = 0;
    try {
        FtpClient ftp(settings);
        ftp.connect();
        QStringList serverNames = ftp.listNames().value_or(QStringList());
        for (const QString &path : files) {
            const std::optional<FileIdentity> id = sendable(path);
            if (!id)
                continue;
            const std::optional<QString> remote = NazwaNaSerwerzeFtp(QFileInfo(path).fileName(), serverNames);
            if (!remote)
                continue;
            ftp.store(path, *remote);
            serverNames.append(*remote);
            ++sent;
            // A file that cannot be deleted goes again next time, under a new name.
            deleteSent(path, *id);
        }
    } catch (const Error &) {
        // Unsent files stay for the next start; the user is never bothered.
    }
    return sent;
}

int WyslijPlikiHttp(const QString &url, const QString &caFile, const QStringList &files, TransferDeadline deadline)
{
    int sent = 0;
    try {
        HttpFileUploader http(url, caFile, deadline);
        for (const QString &path : files) {
            const std::optional<FileIdentity> id = sendable(path);
            if (!id)
                continue;
            http.postFile(path);
            ++sent;
            deleteSent(path, *id);
        }
    } catch (const Error &) {
    }
    return sent;
}

} // namespace pelmora
