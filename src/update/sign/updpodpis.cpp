// SPDX-License-Identifier: MIT
// Making keys and signatures: the publishing side (pelmora-tool and the tests). The program only
// verifies (updsign.cpp) and does not link this.
#include "update/updsign.h"

#include <memory>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "util/errors.h"

namespace pelmora {

namespace {

// Deleters that let std::unique_ptr free the OpenSSL objects on every path, including when an
// Error is thrown midway.
struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Loads the whole PEM file into a memory BIO and parses it as a private key. It throws Error when
// the file cannot be opened or parsed, or when it holds a key of any type other than Ed25519, so
// callers only ever receive an Ed25519 key.
Pkey czytajPrywatny(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Nie można odczytać klucza \"%1\": %2").arg(path, f.errorString()));
    const QByteArray pem = f.readAll();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        throw Error(QStringLiteral("Plik \"%1\" nie zawiera klucza prywatnego Ed25519.").arg(path));
    return key;
}

// An Ed25519 public key is 32 raw bytes, so the buffer is sized for that and any other length
// OpenSSL reports is treated as a failure.
QByteArray surowyPubliczny(EVP_PKEY *key)
{
    QByteArray raw(32, '\0');
    size_t len = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &len) != 1 || len != 32)
        throw Error(QStringLiteral("Nie można odczytać klucza publicznego."));
    return raw;
}

} // namespace

QByteArray GenerujKlucz(const QString &privatePemPath)
{
    Pkey key;
    {
        EVP_PKEY *raw = nullptr;
        // The context lives only in this block, so it is freed before the PEM is written. The
        // generated key is handed to the owning pointer at once.
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
            throw Error(QStringLiteral("Nie można utworzyć klucza."));
        key.reset(raw);
    }
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // Written as unencrypted PKCS#8 (no cipher, no passphrase) into a memory BIO. Its buffer is
    // then written out by hand so the file can be opened with O_EXCL.
    if (PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw Error(QStringLiteral("Nie można zapisać klucza."));
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    // Created with 0600 from the start, never replacing an existing key.
    const QByteArray name = QFile::encodeName(privatePemPath);
    // O_EXCL makes open fail if the path already exists, so an existing key is never overwritten.
    // The umask can strip bits from the open mode; the fchmod that follows sets exactly 0600
    // regardless.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("Nie można utworzyć pliku \"%1\": %2")
                        .arg(privatePemPath, QString::fromLocal8Bit(strerror(errno))));
    // A short write counts as a failure, just as an error does.
    const bool ok = ::write(fd, data, size_t(len)) == len;
    ::fchmod(fd, 0600);
    // The descriptor is closed before the result is checked, so it is released either way. On a
    // write or close failure the partly written file is removed, so no truncated key is left
    // behind.
    if (::close(fd) != 0 || !ok) {
        ::unlink(name.constData());
        throw Error(QStringLiteral("Nie można zapisać pliku \"%1\".").arg(privatePemPath));
    }
    // The public key is taken from the in-memory key, not read back from the file.
    return surowyPubliczny(key.get());
}

QByteArray KluczPublicznyZPrywatnego(const QString &privatePemPath)
{
    return surowyPubliczny(czytajPrywatny(privatePemPath).get());
}

QByteArray Podpisz(const QByteArray &data, const QString &privatePemPath)
{
    const Pkey key = czytajPrywatny(privatePemPath);
    std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
    QByteArray sig(64, '\0');
    size_t len = size_t(sig.size());
    // Ed25519 signs the message in one pass, so the init call gets no digest and the one-shot
    // EVP_DigestSign is used. A signature of any length other than 64 is rejected.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) != 1 ||
        len != 64)
        throw Error(QStringLiteral("Nie można podpisać danych."));
    return sig;
}

} // namespace pelmora
