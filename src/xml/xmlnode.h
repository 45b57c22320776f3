// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QString>
#include <QStringList>

#include "xml/xmlattr.h"
#include "xml/xmlobject.h"
#include "xml/xmlvalue.h"

class QBuffer;
class QIODevice;
class QObject;

namespace pelmora {

class TqxXML;

namespace xmldetail {
class Parser;
struct Repair;
} // namespace xmldetail

class TqxXMLNode final : public TqxXMLValueHolder
{
public:
    TqxXMLNode();
    explicit TqxXMLNode(const QString &AName, TqxXMLNodeType ANodeType = TqxXMLNodeType::nNormal);
    ~TqxXMLNode() override;

    // Freed nodes are recycled per thread (see xmlblocks_p.h).
    static void *operator new(std::size_t size);
    static void operator delete(void *block, std::size_t size) noexcept;

    [[nodiscard]] const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }
    [[nodiscard]] const QString &CData() const;
    void SetCData(const QString &value);
    void SetCData(QString &&value);
    [[nodiscard]] TqxXMLNodeType NodeType() const { return FNodeType; }
    void SetNodeType(TqxXMLNodeType type) { FNodeType = type; }
    // Most nodes have no attributes: their list is created on first non-const use.
    [[nodiscard]] TqxXMLAttrs &Attr();
    [[nodiscard]] const TqxXMLAttrs &Attr() const;
    // Raw bytes of a byte node; the buffer is open for reading and writing.
    [[nodiscard]] QBuffer &ByteStream();
    [[nodiscard]] qint64 ByteStreamSize() const;
    [[nodiscard]] bool HasEndTag() const { return FHasEndTag; }

    [[nodiscard]] int Count() const { return int(FChildNodeList.size()); }
    void Add(std::unique_ptr<TqxXMLNode> node);
    TqxXMLNode *Append(const QString &NodeName, TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal);
    TqxXMLNode *Append(const QString &NodeName, const QString &Value,
                       TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal);
    TqxXMLNode *Append(const QString &NodeName, const char16_t *Value,
                       TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal);
    // A narrow literal or char pointer is UTF-8 text; without this it would convert to bool.
    TqxXMLNode *Append(const QString &NodeName, const char *Value, TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal)
    {
        return Append(NodeName, QString::fromUtf8(Value), NodeType);
    }
    // Any other pointer (u8"", L"", an object) would silently become a Boolean value.
    template <typename T>
    TqxXMLNode *Append(const QString &NodeName, const T *Value,
                       TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal) = delete;
    TqxXMLNode *Append(const QString &NodeName, bool Value, TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal);
    TqxXMLNode *Append(const QString &NodeName, long double Value, TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal);
    TqxXMLNode *Append(const QString &NodeName, double Value, TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal);
    TqxXMLNode *Append(const QString &NodeName, qint64 Value, TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal);
    TqxXMLNode *Append(const QString &NodeName, int Value, TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal);

    [[nodiscard]] int FindIndex(const QString &NodeName, int NodeNumber = 0,
                                TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal, bool CheckNodeType = false) const;
    [[nodiscard]] int FindIndex(const TqxXMLNode *Node) const;
    [[nodiscard]] TqxXMLNode *NodeByIndex(int index) const;
    TqxXMLNode *NodeByName(const QString &NodeName, bool CreateIfNotExists = false,
                           TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal, bool CheckNodeType = false);
    TqxXMLNode *NodeByName(const QString &NodeName, int NodeNumber, bool CreateIfNotExists,
                           TqxXMLNodeType NodeType = TqxXMLNodeType::nNormal, bool CheckNodeType = false);
    // Guards against an occurrence number silently taken for CreateIfNotExists.
    TqxXMLNode *NodeByName(const QString &NodeName, int NodeNumber) = delete;
    TqxXMLNode *NodeByPath(const QString &NodePath, bool CreateIfNotExists = false);
    TqxXMLNode *NodeByAttr(const QString &NodeName, const QStringList &AttrNames, const QStringList &AttrValues,
                           bool CreateIfNotExists = false);
    TqxXMLNode *FindNode(const QString &NodeName, const QStringList &AttrNames, const QStringList &AttrValues,
                         bool Recursive);

    [[nodiscard]] bool NodeValueDf(const QString &NodeName, bool df) const;
    [[nodiscard]] qint64 NodeValueDf(const QString &NodeName, qint64 df) const;
    [[nodiscard]] qint64 NodeValueDf(const QString &NodeName, int df) const
    {
        return NodeValueDf(NodeName, qint64(df));
    }
    [[nodiscard]] long double NodeValueDf(const QString &NodeName, long double df) const;
    [[nodiscard]] long double NodeValueDf(const QString &NodeName, double df) const
    {
        return NodeValueDf(NodeName, static_cast<long double>(df));
    }
    [[nodiscard]] QString NodeValueDf(const QString &NodeName, const QString &df) const;
    [[nodiscard]] QString NodeValueDf(const QString &NodeName, const char16_t *df) const
    {
        return NodeValueDf(NodeName, QString::fromUtf16(df));
    }
    [[nodiscard]] QString NodeValueDf(const QString &NodeName, const char *df) const
    {
        return NodeValueDf(NodeName, QString::fromUtf8(df));
    }
    template <typename T> QString NodeValueDf(const QString &NodeName, const T *df) const = delete;

    void MoveToIndex(TqxXMLNode *nChild, int DestIndex);
    void Delete(int index);
    void DeleteByName(const QString &NodeName);
    // Frees children and attributes and empties the value; name, type, CDATA and bytes stay.
    void Clear();

    // Published properties of a QObject (Q_PROPERTY) and string lists, as child nodes.
    void WriteObject(QObject *obj);
    void ReadObject(QObject *obj);
    void WriteStrings(const QStringList &ss);
    void ReadStrings(QStringList &ss);

    // Writes this node and its subtree; every line of it starts with LineBegin.
    void SaveToStream(QIODevice &AStream, const TqxXMLBuildConfig &BuildConfig, const QString &LineBegin,
                      const TqxXMLOnSaveNodeData &AOnSaveNodeData = {});

private:
    friend class TqxXML;
    friend class xmldetail::Parser;
    friend struct xmldetail::Repair;

    [[nodiscard]] const TqxXMLNode *FirstChildNamed(const QString &NodeName) const;
    std::unique_ptr<TqxXMLNode> TakeAt(int index);
    void InsertAt(int index, std::unique_ptr<TqxXMLNode> node);

    // What few nodes have (a CDATA text, byte data) lives apart, so that the many nodes
    // of a large document stay small.
    struct Rare
    {
        QString cdata;
        std::unique_ptr<QBuffer> byteStream; // created on first use; empty until then
    };
    Rare &rare();

    std::unique_ptr<TqxXMLAttrs> FqxXMLAttrs;
    QString FName;
    std::unique_ptr<Rare> FRare;
    std::vector<std::unique_ptr<TqxXMLNode>> FChildNodeList;
    TqxXMLNodeType FNodeType = TqxXMLNodeType::nNormal;
    bool FHasEndTag = false;
};

} // namespace pelmora
