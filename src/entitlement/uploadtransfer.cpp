// SPDX-License-Identifier: MIT
#include "entitlement/uploadtransfer.h"

#include <QFileInfo>

#include "net/httpupload.h"
#include "net/neterror.h"
#include "platform/files.h"

namespace pelmora {
namespace {

bool taken(const QStringList &serverNames, const QString &name)
{
    return serverNames.contains(name, Qt::CaseInsensitive);
}

// An empty file is what a failed write leaves; it is neither sent nor deleted.
bool sendable(const QString &path)
{
    const QFileInfo info(path);
    return info.size() > 0;
}

} // namespace

std::optional<QString> NazwaNaSerwerzeFtp(const QString &fileName, const QStringList &serverNames)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? fileName.left(dot) : fileName;
    const QString ext = dot >= 0 ? fileName.mid(dot) : QString();
    QString name = fileName;
    for (int n = 1; n <= 9 && taken(serverNames, name); ++n)
        name = QStringLiteral("%1_%2%3").arg(base).arg(n).arg(ext);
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
            if (!sendable(path))
                continue;
            const std::optional<QString> remote = NazwaNaSerwerzeFtp(QFileInfo(path).fileName(), serverNames);
            if (!remote)
                continue;
            ftp.store(path, *remote);
            serverNames.append(*remote);
            ++sent;
            // A file that cannot be deleted goes again next time, under a new name.
            (void)UsunPlik(path);
        }
    } catch (const Error &) {
        // Unsent files stay for the next start; the user is never bothered.
    }
    return sent;
}

int WyslijPlikiHttp(const QString &url, const QString &caFile, const QStringList &files)
{
    int sent = 0;
    try {
        HttpFileUploader http(url, caFile);
        for (const QString &path : files) {
            if (!sendable(path))
                continue;
            http.postFile(path);
            ++sent;
            (void)UsunPlik(path);
        }
    } catch (const Error &) {
    }
    return sent;
}

} // namespace pelmora
