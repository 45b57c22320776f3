// SPDX-License-Identifier: MIT
#include "testfiles.h"

#include <QFile>

namespace pelmora::test {

QByteArray readWholeFile(const QString &name)
{
    QFile file(name);
    // A missing file and an empty file both give empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeWholeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    // WriteOnly truncates an existing file, and a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace pelmora::test
