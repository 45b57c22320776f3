// SPDX-License-Identifier: MIT
#include "cipher/encryptedxml.h"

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
    // commit() misses errors of the final flush, so flush first: a full disk must not
    // replace the old file with a truncated one.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush() || !file.commit())
        throw fileError(QStringLiteral("Nie można zapisać pliku \"%1\": %2"), FileName, file.errorString());
}

void CzytajXMLSzyfr(TqxXML &document, const QString &FileName, QByteArrayView key)
{
    QFile file(FileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(QStringLiteral("Nie można odczytać pliku \"%1\": %2"), FileName, file.errorString());
    if (file.size() > kMaxEncryptedXmlBytes)
        return;
    WipedBuffer buffer;
    buffer.stream().buffer() = file.read(kMaxEncryptedXmlBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw fileError(QStringLiteral("Nie można odczytać pliku \"%1\": %2"), FileName, file.errorString());
    if (buffer.stream().buffer().size() > kMaxEncryptedXmlBytes)
        return;
    OdszyfrujStrumien(buffer.stream(), key);
    buffer.stream().seek(0);
    (void)document.LoadFromStream(buffer.stream(), false);
}

} // namespace pelmora
