// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

class QBuffer;

namespace pelmora {

class TqxXML;

// Whole-content stream encryption of an in-memory stream, in place: the size stays, the
// position ends at the end. An empty stream is left as it is.
void SzyfrujStrumien(QBuffer &stream, QByteArrayView key);
void OdszyfrujStrumien(QBuffer &stream, QByteArrayView key);

// Writes the document as the writer's bytes (byte-order mark and info node included),
// encrypted, with no header. The file is written under a temporary name and renamed
// over the old one; throws pelmora::Error naming the file and the OS reason. A new file
// is owner-only (it holds passwords); a replaced one keeps its permissions.
void ZapiszXMLSzyfr(TqxXML &document, const QString &FileName, QByteArrayView key);

// Loads the document from an encrypted file. A missing file, or one larger than
// kMaxEncryptedXmlBytes, leaves the document as it is. A wrong key is not detected:
// the document then lacks the nodes the caller expects. Returns true when the file's
// text parsed to the end as a whole document (false for a missing, oversized, cut or
// otherwise damaged file). An existing file that cannot be read, or that is not a
// regular file (a FIFO would block), throws pelmora::Error.
bool CzytajXMLSzyfr(TqxXML &document, const QString &FileName, QByteArrayView key);

// Encrypted files hold settings; anything larger is not one of ours.
inline constexpr qint64 kMaxEncryptedXmlBytes = qint64(16) * 1024 * 1024;

} // namespace pelmora
