// SPDX-License-Identifier: MIT
#include "cipher/encryptedxml.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "cipher/diamond.h"
#include "cipher/securezero.h"
#include "util/errors.h"
#include "xml/xmldocument.h"

namespace pelmora {
namespace {

void crypt(QBuffer &stream, QByteArrayView key, bool encrypt)
{
    QByteArray &data = stream.buffer();
    if (data.isEmpty()) {
        stream.seek(0);
        return;
    }
    TDiamond cipher;
    cipher.SetKey(key);
    if (encrypt)
        cipher.CFBEncrypt(data.size(), data);
    else
        cipher.CFBDecrypt(data.size(), data);
    stream.seek(data.size());
}

// The plain text of a settings file holds passwords; it does not outlive the call.
class WipedBuffer final
{
public:
    WipedBuffer() { m_buffer.open(QIODevice::ReadWrite); }
    ~WipedBuffer()
    {
        QByteArray &data = m_buffer.buffer();
        SecureZero(data.data(), static_cast<std::size_t>(data.size()));
    }
    WipedBuffer(const WipedBuffer &) = delete;
    WipedBuffer &operator=(const WipedBuffer &) = delete;

    QBuffer &stream() { return m_buffer; }

private:
    QBuffer m_buffer;
};

Error fileError(const QString &text, const QString &fileName, const QString &reason)
{
    return Error(text.arg(QFileInfo(fileName).absoluteFilePath(), reason));
}

} // namespace

void SzyfrujStrumien(QBuffer &stream, QByteArrayView key)
{
    crypt(stream, key, true);
}

void OdszyfrujStrumien(QBuffer &stream, QByteArrayView key)
{
    crypt(stream, key, false);
}

void ZapiszXMLSzyfr(TqxXML &document, const QString &FileName, QByteArrayView key)
{
    WipedBuffer buffer;
    document.SaveToStream(buffer.stream(), false);
    SzyfrujStrumien(buffer.stream(), key);

    QSaveFile file(FileName);
    const QByteArray &data = buffer.stream().buffer();
    // A new file is owner-only; a replaced one keeps its exact mode (QSaveFile's own copy
    // widens a read-only mode for a user who may write anyway). Set before any byte is written.
    struct stat old{};
    const mode_t mode = ::stat(QFile::encodeName(FileName).constData(), &old) == 0 ? (old.st_mode & 07777) : 0600;
    // commit() misses errors of the final flush, so flush first: a full disk must not
    // replace the old file with a truncated one.
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), mode) != 0 || file.write(data) != data.size()
        || !file.flush() || !file.commit())
        throw fileError(QStringLiteral("Nie można zapisać pliku \"%1\": %2"), FileName, file.errorString());
}

bool CzytajXMLSzyfr(TqxXML &document, const QString &FileName, QByteArrayView key)
{
    QFile file(FileName);
    if (!file.exists())
        return false;
    // Non-blocking open and a type check on the open descriptor: a FIFO or device in the
    // file's place must not hang the reader.
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw fileError(QStringLiteral("Nie można odczytać pliku \"%1\": %2"), FileName,
                        QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw fileError(QStringLiteral("Nie można odczytać pliku \"%1\": %2"), FileName,
                        QStringLiteral("to nie jest zwykły plik"));
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw fileError(QStringLiteral("Nie można odczytać pliku \"%1\": %2"), FileName, file.errorString());
    }
    if (file.size() > kMaxEncryptedXmlBytes)
        return false;
    WipedBuffer buffer;
    buffer.stream().buffer() = file.read(kMaxEncryptedXmlBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw fileError(QStringLiteral("Nie można odczytać pliku \"%1\": %2"), FileName, file.errorString());
    if (buffer.stream().buffer().size() > kMaxEncryptedXmlBytes)
        return false;
    OdszyfrujStrumien(buffer.stream(), key);
    buffer.stream().seek(0);
    return document.LoadFromStream(buffer.stream(), false);
}

} // namespace pelmora
