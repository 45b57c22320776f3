// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as the configuration file. First byte odd: the rest is taken as
// the file's plain text and encrypted with the configuration key first, so the reader sees
// documents and not only noise.
#include <cstddef>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include "cipher/encryptedxml.h"
#include "config/konfig.h"
#include "util/errors.h"

namespace {

QString g_file;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString base = QStringLiteral("/dev/shm/pelmora-fuzz-konfig-%1").arg(QCoreApplication::applicationPid());
    g_file = base + QStringLiteral(".cfl");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if ((data[0] & 1) != 0) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadWrite);
        pelmora::SzyfrujStrumien(buffer, pelmora::KluczKonfiguracji());
    }
    {
        QFile f(g_file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            __builtin_trap();
    }
    try {
        pelmora::TKonfig k;
        (void)k.CzytajZPliku(g_file);
    } catch (const pelmora::Error &) {
        // A file that cannot be opened is reported as an error: expected.
    }
    return 0;
}
