// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes through the XML reader in both encodings, and
// whatever loaded through the writer again.
#include <cstddef>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>

#include "xml/xmldocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool forceUnicode : {false, true}) {
        pelmora::TqxXML xml;
        xml.SetAllowNoEndTag(size > 0 && (data[0] & 1) != 0);
        xml.SetTrimData(size > 1 && (data[1] & 1) == 0);
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        xml.LoadFromStream(in, forceUnicode);
        QByteArray out;
        QBuffer sink(&out);
        sink.open(QIODevice::WriteOnly);
        xml.SaveToStream(sink);
    }
    return 0;
}
