// SPDX-License-Identifier: MIT
#include "update/updsign.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>

#include "util/errors.h"

#ifndef PELMORA_UPDATE_PUBKEY
#define PELMORA_UPDATE_PUBKEY ""
#endif

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// The few libcrypto functions a signature check needs, resolved from libcrypto.so.3 on the first
// check. The program does not link libcrypto: loading and relocating it at every start cost more
// than the rest of the window's set-up, for an update check that runs half an hour later, if ever.
struct Ed25519Lib
{
    decltype(&::EVP_PKEY_new_raw_public_key) pkey_new_raw_public_key = nullptr;
    decltype(&::EVP_PKEY_free) pkey_free = nullptr;
    decltype(&::EVP_MD_CTX_new) md_ctx_new = nullptr;
    decltype(&::EVP_MD_CTX_free) md_ctx_free = nullptr;
    decltype(&::EVP_DigestVerifyInit) digest_verify_init = nullptr;
    decltype(&::EVP_DigestVerify) digest_verify = nullptr;
};

constexpr const char *kLibcrypto = "libcrypto.so.3"; // named so in the messages too

std::mutex g_mutex;
Ed25519Lib g_lib; // filled in once; the library stays loaded

template <typename Fn> void rozwiaz(void *lib, Fn &cel, const char *nazwa)
{
    cel = reinterpret_cast<Fn>(dlsym(lib, nazwa));
    if (!cel)
        throw Error(u"Biblioteka libcrypto.so.3 nie ma funkcji %1."_s.arg(QString::fromLatin1(nazwa)));
}

Ed25519Lib biblioteka()
{
    std::lock_guard lock(g_mutex);
    if (g_lib.digest_verify)
        return g_lib;
    (void)dlerror();
    void *lib = dlopen(kLibcrypto, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *tekst = dlerror();
        throw Error(u"Nie można załadować biblioteki libcrypto.so.3 (pakiet libssl3): %1"_s.arg(
            tekst ? QString::fromLocal8Bit(tekst) : QString()));
    }
    Ed25519Lib l;
    rozwiaz(lib, l.pkey_new_raw_public_key, "EVP_PKEY_new_raw_public_key");
    rozwiaz(lib, l.pkey_free, "EVP_PKEY_free");
    rozwiaz(lib, l.md_ctx_new, "EVP_MD_CTX_new");
    rozwiaz(lib, l.md_ctx_free, "EVP_MD_CTX_free");
    rozwiaz(lib, l.digest_verify_init, "EVP_DigestVerifyInit");
    rozwiaz(lib, l.digest_verify, "EVP_DigestVerify");
    g_lib = l;
    return g_lib;
}

} // namespace

QByteArray KluczZBase64(const QString &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return {};
    return decoded.decoded;
}

QByteArray WbudowanyKluczPubliczny()
{
    return KluczZBase64(QString::fromLatin1(PELMORA_UPDATE_PUBKEY));
}

bool PodpisPoprawny(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    if (signature.size() != 64 || publicKey.size() != 32)
        return false;
    const Ed25519Lib lib = biblioteka();
    std::unique_ptr<EVP_PKEY, decltype(lib.pkey_free)> key(
        lib.pkey_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), 32),
        lib.pkey_free);
    std::unique_ptr<EVP_MD_CTX, decltype(lib.md_ctx_free)> ctx(lib.md_ctx_new(), lib.md_ctx_free);
    if (!key || !ctx || lib.digest_verify_init(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return lib.digest_verify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()), 64,
                             reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) == 1;
}

QString Sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

} // namespace pelmora
