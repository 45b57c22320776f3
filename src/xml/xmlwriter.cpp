// SPDX-License-Identifier: MIT
#include <utility>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "platform/files.h"
#include "util/ansi.h"
#include "util/errors.h"
#include "xml/xmldocument.h"
#include "xml/xmltext.h"

namespace pelmora {
namespace {

// The message carries the device's errorString, so the cause of a short write reaches the caller.
[[noreturn]] void throwWriteError(const QIODevice &out)
{
    throw Error(QStringLiteral("Błąd zapisu XML: %1").arg(out.errorString()));
}

// Collects text pieces and writes them in the output encoding; raw bytes go out as
// they are, after the text before them.
class Writer final
{
public:
    Writer(QIODevice &out, const TqxXMLBuildConfig &config, const TqxXMLOnSaveNodeData &onSaveNodeData)
        : m_out(out), m_config(config), m_onSaveNodeData(onSaveNodeData)
    {
    }
    ~Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void WriteNode(TqxXMLNode &node, const QString &lineBegin);
    void Bytes(const char *data, qint64 size)
    {
        Flush();
        if (size > 0 && m_out.write(data, size) != size)
            throwWriteError(m_out);
    }
    // Encodes the whole pending text at once: UTF-16 little endian when FUnicode is set, otherwise
    // through NaAnsi. On a little-endian host QString's storage already has that byte order and is
    // written directly; a big-endian host swaps each unit into a temporary array.
    void Flush()
    {
        if (m_pending.isEmpty())
            return;
        if (m_config.FUnicode) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            Bytes2(reinterpret_cast<const char *>(m_pending.utf16()), m_pending.size() * 2);
#else
            QByteArray le(m_pending.size() * 2, Qt::Uninitialized);
            for (qsizetype i = 0; i < m_pending.size(); ++i)
                qToLittleEndian<quint16>(m_pending[i].unicode(), le.data() + 2 * i);
            Bytes2(le.constData(), le.size());
#endif
        } else {
            const QByteArray ansi = NaAnsi(m_pending);
            Bytes2(ansi.constData(), ansi.size());
        }
        m_pending.clear();
    }

private:
    void Bytes2(const char *data, qint64 size)
    {
        if (m_out.write(data, size) != size)
            throwWriteError(m_out);
    }
    void Text(QStringView piece)
    {
        m_pending.append(piece);
        // Text is batched up to 32K units before encoding, so small pieces do not each cost a
        // device write.
        if (m_pending.size() >= kFlushUnits)
            Flush();
    }
    void WriteData(TqxXMLNode &node);

    static constexpr qsizetype kFlushUnits = 32 * 1024;
    QIODevice &m_out;
    const TqxXMLBuildConfig &m_config;
    const TqxXMLOnSaveNodeData &m_onSaveNodeData;
    QString m_pending;
};

// Ordinary nodes write their already escaped ValueRAW. A byte-data node writes a 4-byte
// little-endian length and then its bytes; a raw-output node writes its bytes with no prefix, and
// the stream is left positioned at its end. With an empty stream the callback writes straight to
// the device, so pending text is flushed before it.
void Writer::WriteData(TqxXMLNode &node)
{
    const TqxXMLNodeType type = node.NodeType();
    if (type != TqxXMLNodeType::nByteData && type != TqxXMLNodeType::nOutputXMLRawData) {
        Text(node.ValueRAW());
        return;
    }
    if (node.ByteStreamSize() > 0) {
        QBuffer &stream = node.ByteStream();
        const QByteArray &bytes = stream.data();
        if (type == TqxXMLNodeType::nByteData) {
            char size[4];
            qToLittleEndian<qint32>(qint32(bytes.size()), size);
            Bytes(size, 4);
        }
        Bytes(bytes.constData(), bytes.size());
        stream.seek(bytes.size());
    } else if (m_onSaveNodeData) {
        Flush();
        m_onSaveNodeData(&node, m_out);
    }
}

void Writer::WriteNode(TqxXMLNode &node, const QString &lineBegin)
{
    const TqxXMLNodeType type = node.NodeType();
    const QString &indent = m_config.FIndentStr;
    const QString &newLine = m_config.FNewLineStr;
    const bool hasContent = !node.CData().isEmpty() || node.Count() > 0;
    // An escaped text is empty exactly when its unescaped form is.
    const bool isShort = node.ValueRAW().isEmpty() && !hasContent && m_config.FUseShortNode &&
                         type != TqxXMLNodeType::nByteData && type != TqxXMLNodeType::nOutputXMLRawData;
    const TqxXMLAttrs &attrs = std::as_const(node).Attr(); // saving creates no attribute list
    // A node is dropped only when it would be written short, empty nodes are not saved, empty
    // attributes are not kept for it, and no attribute holds a value: with FSaveEmptyAttr off, <a
    // x=""/> is dropped while <a x="1"/> is kept.
    if (isShort && !m_config.FSaveEmptyNode && !(attrs.Count() > 0 && m_config.FSaveEmptyAttr)) {
        bool anyValue = false;
        for (int i = 0; i < attrs.Count() && !anyValue; ++i)
            anyValue = !attrs.AttrByIndex(i)->ValueRAW().isEmpty();
        if (!anyValue)
            return;
    }

    Text(lineBegin);
    switch (type) {
    case TqxXMLNodeType::nSpec:
        Text(u"<?");
        break;
    case TqxXMLNodeType::nSpecEx:
        Text(u"<!");
        break;
    // Comments write their unescaped text and return at once, so their attributes, CDATA and
    // children are never written.
    case TqxXMLNodeType::nComment:
        Text(u"<!-- ");
        Text(node.Value());
        Text(u" -->");
        Text(newLine);
        return;
    case TqxXMLNodeType::nByteData:
        Text(u"<&");
        break;
    case TqxXMLNodeType::nNormal:
    case TqxXMLNodeType::nOutputXMLRawData:
        Text(u"<");
        break;
    }
    Text(node.Name());
    for (int i = 0; i < attrs.Count(); ++i) {
        const TqxXMLAttr *attr = attrs.AttrByIndex(i);
        if (attr->ValueRAW().isEmpty() && !m_config.FSaveEmptyAttr)
            continue;
        Text(u" ");
        Text(attr->Name());
        Text(u"=\"");
        Text(attr->ValueRAW());
        Text(u"\"");
    }
    // Spec nodes end with "?>" and never get a closing tag; a short node closes itself with "/>".
    Text(type == TqxXMLNodeType::nSpec ? u"?>" : (isShort ? u"/>" : u">"));
    WriteData(node);
    // With content the opening tag ends its line, and CDATA and children follow on lines indented
    // one step deeper.
    if (hasContent)
        Text(newLine);
    if (!node.CData().isEmpty()) {
        // Both markers are neutralised in any case, so CDATA text can neither open a nested
        // section nor end this one early; "x]]>y" is written as "x__>y".
        QString cdata = ReplaceAllIgnoreCase(node.CData(), QStringLiteral("[CDATA["), QStringLiteral("_CDATA_"));
        cdata = ReplaceAllIgnoreCase(cdata, QStringLiteral("]]>"), QStringLiteral("__>"));
        Text(lineBegin + indent + QStringLiteral("<![CDATA[") + cdata + QStringLiteral("]]>") + newLine);
    }
    if (node.Count() > 0) {
        const QString childLineBegin = lineBegin + indent;
        for (int i = 0; i < node.Count(); ++i)
            WriteNode(*node.NodeByIndex(i), childLineBegin);
    }
    // The closing tag then starts on a line of its own at the node's indent.
    if (hasContent)
        Text(lineBegin);
    if (!isShort && type != TqxXMLNodeType::nSpec) {
        Text(u"</");
        Text(node.Name());
        Text(u">");
    }
    Text(newLine);
}

void prepareFolder(const QString &fileName)
{
    try {
        UtworzFolder(QFileInfo(fileName).absolutePath());
    } catch (const Error &) {
        // The file creation that follows reports the problem.
    }
}

// The file is opened with truncation, filled by write and flushed; a failure to open or flush
// throws with the file name, and the QFile closes when it goes out of scope.
void writeFile(const QString &fileName, const std::function<void(QIODevice &)> &write)
{
    prepareFolder(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Nie można utworzyć pliku \"%1\": %2").arg(fileName, file.errorString()));
    write(file);
    if (!file.flush())
        throw Error(QStringLiteral("Błąd zapisu pliku \"%1\": %2").arg(fileName, file.errorString()));
}

} // namespace

QString XMLParserIdentification()
{
    // The maker part can be set through this environment variable; an unset or empty one falls
    // back to the built-in value.
    QString maker = qEnvironmentVariable("PELMORA_MAKER_URL");
    if (maker.isEmpty())
        maker = QStringLiteral("https://pelmora.pl");
    return QStringLiteral("qxXML@") + maker;
}

void TqxXMLNode::SaveToStream(QIODevice &AStream, const TqxXMLBuildConfig &BuildConfig, const QString &LineBegin,
                              const TqxXMLOnSaveNodeData &AOnSaveNodeData)
{
    // A single node is written with the caller's line start; no byte-order mark or info node is
    // added.
    Writer writer(AStream, BuildConfig, AOnSaveNodeData);
    writer.WriteNode(*this, LineBegin);
    writer.Flush();
}

void TqxXML::SaveToStream(QIODevice &AStream, bool BuildWithoutUnicodeID, const TqxXMLOnSaveNodeData &AOnSaveNodeData)
{
    Writer writer(AStream, FBuildConfig, AOnSaveNodeData);
    // The byte-order mark FF FE precedes everything, and is written only in Unicode mode unless
    // BuildWithoutUnicodeID asks to leave it out.
    const bool byteOrderMark = FBuildConfig.FUnicode && !BuildWithoutUnicodeID;
    if (byteOrderMark)
        writer.Bytes("\xFF\xFE", 2);
    if (FBuildConfig.FAddInfoNode) {
        TqxXMLNode *info = AddInfoNode();
        // The info node is moved to the front so it is written first, and its encoding attribute
        // follows whether the mark was written.
        FXML->MoveToIndex(info, 0);
        info->Attr()
            .AttrByName(QStringLiteral("encoding"), true)
            ->SetValue(byteOrderMark ? QStringLiteral("UTF-16") : QStringLiteral("WINDOWS-1250"));
        info->Attr().AttrByName(QStringLiteral("parser"), true)->SetValue(XMLParserIdentification());
    }
    const QString noLineBegin;
    for (int i = 0; i < FXML->Count(); ++i)
        writer.WriteNode(*FXML->NodeByIndex(i), noLineBegin);
    writer.Flush();
}

void TqxXML::SaveToFile(const QString &FileName, bool BuildWithoutUnicodeID,
                        const TqxXMLOnSaveNodeData &AOnSaveNodeData)
{
    writeFile(FileName, [&](QIODevice &file) { SaveToStream(file, BuildWithoutUnicodeID, AOnSaveNodeData); });
}

void TqxXML::SaveToFile_Buffered(const QString &FileName, bool BuildWithoutUnicodeID,
                                 const TqxXMLOnSaveNodeData &AOnSaveNodeData)
{
    // The whole document is built in memory first, so the file is opened and truncated only after
    // serialisation has finished; an exception on the way leaves an existing file as it was.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        SaveToStream(buffer, BuildWithoutUnicodeID, AOnSaveNodeData);
    }
    writeFile(FileName, [&](QIODevice &file) {
        if (file.write(bytes) != bytes.size())
            throwWriteError(file);
    });
}

QString TqxXML::SaveToString(bool BuildWithoutUnicodeID, const TqxXMLOnSaveNodeData &AOnSaveNodeData)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        SaveToStream(buffer, BuildWithoutUnicodeID, AOnSaveNodeData);
    }
    // The bytes are read back as little-endian 16-bit units; a written mark becomes a leading
    // U+FEFF and an odd last byte is dropped.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
    return text;
}

} // namespace pelmora
