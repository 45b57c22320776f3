// SPDX-License-Identifier: MIT
#include "finalizer/skrypt.h"

#include <QFile>
#include <QFileInfo>

#include "util/errors.h"

namespace pelmora {

namespace {

QString wCudzyslowie(const QString &path)
{
    QString quoted = path;
    // Each quote becomes '\'' (close, escaped quote, reopen), so a'b is emitted as 'a'\''b'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

QString NazwaSkryptu(const QString &sciezkaFinalizatora)
{
    const QFileInfo fi(sciezkaFinalizatora);
    QString base = sciezkaFinalizatora;
    const QString suffix = fi.suffix();
    // The extension and its dot are removed: /tmp/Temp0.exe becomes /tmp/Temp0. A path without an
    // extension is used whole.
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    for (qint64 n = 0;; ++n) {
        const QString name = base + QString::number(n) + QStringLiteral(".sh");
        // exists() is false for a dangling symlink, so isSymLink also keeps names held by such
        // links from being chosen.
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            return name;
    }
}

QStringList TrescSkryptu(const QString &sciezkaFinalizatora, const QString &sciezkaSkryptu)
{
    const QString S = wCudzyslowie(sciezkaFinalizatora);
    const QString C = wCudzyslowie(sciezkaSkryptu);
    return {
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("while :; do"),
        QStringLiteral("    rm -f -- %1 2>/dev/null").arg(S),
        QStringLiteral("    [ -e %1 ] || break").arg(S),
        QStringLiteral("    sleep 1"),
        QStringLiteral("done"),
        QStringLiteral("rm -f -- %1").arg(C),
    };
}

void ZapiszSkrypt(const QString &sciezkaSkryptu, const QStringList &linie)
{
    QFile f(sciezkaSkryptu);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Nie można zapisać pliku %1").arg(sciezkaSkryptu));
    // Lines are joined with LF, and a final LF ends the last line.
    const QByteArray text = (linie.join(u'\n') + u'\n').toUtf8();
    // A short write or a failed flush counts as failure, just as a failed open does.
    if (f.write(text) != text.size() || !f.flush())
        throw Error(QStringLiteral("Nie można zapisać pliku %1").arg(sciezkaSkryptu));
}

} // namespace pelmora
