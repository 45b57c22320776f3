// SPDX-License-Identifier: MIT
#include "platform/programpath.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "util/textroutines.h"

namespace pelmora {

namespace {

// Folders of installed commands: even root, who may write there, must not get the
// configuration and the patients' confirmations put beside the system's programs.
bool folderSystemowy(const QString &folder)
{
    static const QStringList systemowe{QStringLiteral("/usr/bin/"),       QStringLiteral("/usr/sbin/"),
                                       QStringLiteral("/usr/lib/"),       QStringLiteral("/usr/libexec/"),
                                       QStringLiteral("/usr/local/bin/"), QStringLiteral("/bin/"),
                                       QStringLiteral("/sbin/")};
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString path = ZUkosnikiem(QDir::cleanPath(canonical.isEmpty() ? folder : canonical));
    for (const QString &s : systemowe)
        if (path.startsWith(s))
            return true;
    return false;
}

bool zapisywalny(const QString &folder)
{
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

} // namespace

QString SciezkaProgramu()
{
    QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path;
}

QString FolderProgramu()
{
    const QString home = qEnvironmentVariable("PELMORA_HOME");
    if (!home.isEmpty())
        return ZUkosnikiem(home);
    return FolderProgramuDla(QFileInfo(SciezkaProgramu()).absolutePath());
}

QString FolderProgramuDla(const QString &exeFolder)
{
    if (!folderSystemowy(exeFolder) && zapisywalny(exeFolder))
        return ZUkosnikiem(exeFolder);
    return FolderDanychUzytkownika();
}

QString FolderDanychUzytkownika()
{
    // AppDataLocation is GenericDataLocation/<organisation>/<application>; the organisation is
    // never set, and the application is named here because the tool's own name differs.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/pelmora");
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return ZUkosnikiem(folder);
}

} // namespace pelmora
