// SPDX-License-Identifier: MIT
#include "platform/programpath.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "util/textroutines.h"

namespace pelmora {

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
    return ZUkosnikiem(QFileInfo(SciezkaProgramu()).absolutePath());
}

} // namespace pelmora
