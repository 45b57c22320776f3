// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace pelmora {

// Ed25519 signatures of update manifests and SHA-256 hashes of update files. Making keys and
// signatures (GenerujKlucz, Podpisz, KluczPublicznyZPrywatnego) is in pelmora_update_sign.

// The raw 32-byte public key the build trusts (PELMORA_UPDATE_PUBKEY).
[[nodiscard]] QByteArray WbudowanyKluczPubliczny();
// Decodes base64 of a raw 32-byte key; empty when it is not one.
[[nodiscard]] QByteArray KluczZBase64(const QString &text);

// Writes a new private key as PKCS#8 PEM with mode 0600 (refusing to replace a file)
// and returns the raw public key. Throws pelmora::Error.
[[nodiscard]] QByteArray GenerujKlucz(const QString &privatePemPath);
// The 64-byte signature of the bytes with the PEM private key. Throws pelmora::Error.
[[nodiscard]] QByteArray Podpisz(const QByteArray &data, const QString &privatePemPath);
// The raw public key of a PEM private key. Throws pelmora::Error.
[[nodiscard]] QByteArray KluczPublicznyZPrywatnego(const QString &privatePemPath);
// True only for a valid 64-byte signature of the bytes under the 32-byte key. Throws
// pelmora::Error when the signature library (libcrypto) cannot be loaded.
[[nodiscard]] bool PodpisPoprawny(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);
// Lower-case hex SHA-256.
[[nodiscard]] QString Sha256Hex(const QByteArray &data);

} // namespace pelmora
