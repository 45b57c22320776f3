// SPDX-License-Identifier: MIT
#include "xml/xmlnode.h"

#include <climits>
#include <utility>

#include <QBuffer>

#include "xml/xmlblocks_p.h"
#include "xml/xmltext.h"

namespace pelmora {

TqxXMLNode::TqxXMLNode() = default;

TqxXMLNode::TqxXMLNode(const QString &AName, TqxXMLNodeType ANodeType) : FName(AName), FNodeType(ANodeType) {}

TqxXMLNode::~TqxXMLNode() = default;

// Allocation goes through AllocateBlock for this type, and the sized delete hands the same size
// back to FreeBlock.
void *TqxXMLNode::operator new(std::size_t size)
{
    return xmldetail::AllocateBlock<TqxXMLNode>(size);
}

void TqxXMLNode::operator delete(void *block, std::size_t size) noexcept
{
    xmldetail::FreeBlock<TqxXMLNode>(block, size);
}

// Creates the list on the first call, so nodes that are never given attributes don't hold one.
TqxXMLAttrs &TqxXMLNode::Attr()
{
    if (!FqxXMLAttrs)
        FqxXMLAttrs = std::make_unique<TqxXMLAttrs>();
    return *FqxXMLAttrs;
}

const TqxXMLAttrs &TqxXMLNode::Attr() const
{
    // Returns one shared empty list when the node has none, so reading attributes never allocates.
    static const TqxXMLAttrs none;
    return FqxXMLAttrs ? *FqxXMLAttrs : none;
}

// Created on first demand; the const readers check FRare themselves so that reading allocates
// nothing.
TqxXMLNode::Rare &TqxXMLNode::rare()
{
    if (!FRare)
        FRare = std::make_unique<Rare>();
    return *FRare;
}

const QString &TqxXMLNode::CData() const
{
    static const QString empty;
    return FRare ? FRare->cdata : empty;
}

void TqxXMLNode::SetCData(const QString &value)
{
    // A null value on a node with no Rare part is ignored, so clearing CData doesn't allocate; an
    // empty but non-null string still creates it.
    if (FRare || !value.isNull())
        rare().cdata = value;
}

void TqxXMLNode::SetCData(QString &&value)
{
    if (FRare || !value.isNull())
        rare().cdata = std::move(value);
}

// Created and opened ReadWrite on the first call; later calls return the same buffer with its
// position wherever the last use left it.
QBuffer &TqxXMLNode::ByteStream()
{
    Rare &r = rare();
    if (!r.byteStream) {
        r.byteStream = std::make_unique<QBuffer>();
        r.byteStream->open(QIODevice::ReadWrite);
    }
    return *r.byteStream;
}

qint64 TqxXMLNode::ByteStreamSize() const
{
    return FRare && FRare->byteStream ? FRare->byteStream->size() : 0;
}

// A null pointer is ignored.
void TqxXMLNode::Add(std::unique_ptr<TqxXMLNode> node)
{
    if (node)
        FChildNodeList.push_back(std::move(node));
}

// The list owns the node; the returned pointer stays valid when the list grows, because only the
// owning pointer moves, and stops being valid when the child is deleted or the list is cleared.
TqxXMLNode *TqxXMLNode::Append(const QString &NodeName, TqxXMLNodeType NodeType)
{
    auto node = std::make_unique<TqxXMLNode>(NodeName, NodeType);
    TqxXMLNode *raw = node.get();
    FChildNodeList.push_back(std::move(node));
    return raw;
}

TqxXMLNode *TqxXMLNode::Append(const QString &NodeName, const QString &Value, TqxXMLNodeType NodeType)
{
    TqxXMLNode *node = Append(NodeName, NodeType);
    node->SetValue(Value);
    return node;
}

TqxXMLNode *TqxXMLNode::Append(const QString &NodeName, const char16_t *Value, TqxXMLNodeType NodeType)
{
    return Append(NodeName, QString::fromUtf16(Value), NodeType);
}

TqxXMLNode *TqxXMLNode::Append(const QString &NodeName, bool Value, TqxXMLNodeType NodeType)
{
    TqxXMLNode *node = Append(NodeName, NodeType);
    node->SetValueBool(Value);
    return node;
}

TqxXMLNode *TqxXMLNode::Append(const QString &NodeName, long double Value, TqxXMLNodeType NodeType)
{
    TqxXMLNode *node = Append(NodeName, NodeType);
    node->SetValueExt(Value);
    return node;
}

// Widened to long double so that one overload sets every floating value; the int overload below
// does the same with qint64.
TqxXMLNode *TqxXMLNode::Append(const QString &NodeName, double Value, TqxXMLNodeType NodeType)
{
    return Append(NodeName, static_cast<long double>(Value), NodeType);
}

TqxXMLNode *TqxXMLNode::Append(const QString &NodeName, qint64 Value, TqxXMLNodeType NodeType)
{
    TqxXMLNode *node = Append(NodeName, NodeType);
    node->SetValueInt(Value);
    return node;
}

TqxXMLNode *TqxXMLNode::Append(const QString &NodeName, int Value, TqxXMLNodeType NodeType)
{
    return Append(NodeName, qint64(Value), NodeType);
}

// Counts matching children in order and returns the index of the match numbered NodeNumber from 0;
// e.g. children a, b, a with name a and number 1 give 2. It returns -1 when there are too few
// matches, and also for a negative number.
int TqxXMLNode::FindIndex(const QString &NodeName, int NodeNumber, TqxXMLNodeType NodeType, bool CheckNodeType) const
{
    int seen = 0;
    for (std::size_t i = 0; i < FChildNodeList.size(); ++i) {
        const TqxXMLNode &child = *FChildNodeList[i];
        if (CheckNodeType && child.FNodeType != NodeType)
            continue;
        if (!SameXMLName(child.FName, NodeName))
            continue;
        if (seen == NodeNumber)
            return int(i);
        ++seen;
    }
    return -1;
}

// Matches by pointer identity, not by name.
int TqxXMLNode::FindIndex(const TqxXMLNode *Node) const
{
    for (std::size_t i = 0; i < FChildNodeList.size(); ++i) {
        if (FChildNodeList[i].get() == Node)
            return int(i);
    }
    return -1;
}

// Any out-of-range index, including the -1 from FindIndex, gives nullptr.
TqxXMLNode *TqxXMLNode::NodeByIndex(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FChildNodeList[std::size_t(index)].get();
}

TqxXMLNode *TqxXMLNode::NodeByName(const QString &NodeName, bool CreateIfNotExists, TqxXMLNodeType NodeType,
                                   bool CheckNodeType)
{
    return NodeByName(NodeName, 0, CreateIfNotExists, NodeType, CheckNodeType);
}

// A new node is appended once with NodeType whatever NodeNumber asked; e.g. asking for occurrence
// 3 of a when there is no a creates just one a.
TqxXMLNode *TqxXMLNode::NodeByName(const QString &NodeName, int NodeNumber, bool CreateIfNotExists,
                                   TqxXMLNodeType NodeType, bool CheckNodeType)
{
    if (TqxXMLNode *node = NodeByIndex(FindIndex(NodeName, NodeNumber, NodeType, CheckNodeType)))
        return node;
    return CreateIfNotExists ? Append(NodeName, NodeType) : nullptr;
}

// Segments are separated by backslashes, and a segment name>n picks occurrence n, counted from 0;
// e.g. a\b>1\c gives child a, then the second b inside it, then c in that.
TqxXMLNode *TqxXMLNode::NodeByPath(const QString &NodePath, bool CreateIfNotExists)
{
    // Iterative descent: one path segment per level.
    TqxXMLNode *current = this;
    QStringView rest(NodePath);
    // An empty path gives nullptr rather than this node.
    if (rest.isEmpty())
        return nullptr;
    for (;;) {
        qsizetype end = 0;
        while (end < rest.size() && rest[end] != u'\\' && rest[end] != u'>')
            ++end;
        const QString name = rest.left(end).toString();
        int occurrence = 0;
        if (end < rest.size() && rest[end] == u'>') {
            qsizetype numEnd = end + 1;
            while (numEnd < rest.size() && rest[numEnd] != u'\\')
                ++numEnd;
            // A number that doesn't parse or doesn't fit in int falls back to occurrence 0.
            const auto number = xmlvalue::toInt(rest.mid(end + 1, numEnd - end - 1));
            occurrence = (number && *number >= INT_MIN && *number <= INT_MAX) ? int(*number) : 0;
            end = numEnd;
        }
        TqxXMLNode *child = current->NodeByName(name, occurrence, CreateIfNotExists, TqxXMLNodeType::nNormal, false);
        if (!child || end + 1 >= rest.size())
            return child;
        current = child;
        rest = rest.mid(end + 1);
    }
}

namespace {

// Names compare through SameXMLName and values after UpperXMLName; the wanted value comes already
// upper-cased.
bool hasAttrMatching(const TqxXMLAttrs &attrs, const QString &name, const QString &upperValue)
{
    for (int i = 0; i < attrs.Count(); ++i) {
        const TqxXMLAttr *attr = attrs.AttrByIndex(i);
        if (SameXMLName(attr->Name(), name) && UpperXMLName(attr->Value()) == upperValue)
            return true;
    }
    return false;
}

} // namespace

TqxXMLNode *TqxXMLNode::NodeByAttr(const QString &NodeName, const QStringList &AttrNames, const QStringList &AttrValues,
                                   bool CreateIfNotExists)
{
    // Lists of different lengths give nullptr, even when creation is asked for.
    if (AttrNames.size() != AttrValues.size())
        return nullptr;
    if (AttrNames.isEmpty())
        return NodeByName(NodeName, CreateIfNotExists, TqxXMLNodeType::nNormal, false);
    // Each wanted value is upper-cased once here rather than once per child.
    QStringList upperValues;
    upperValues.reserve(AttrValues.size());
    for (const QString &v : AttrValues)
        upperValues.append(UpperXMLName(v));
    for (const auto &child : FChildNodeList) {
        if (!SameXMLName(child->FName, NodeName))
            continue;
        bool all = true;
        // A child matches only if every name and value pair is found among its attributes; the
        // const Attr avoids creating empty lists on children that have none.
        for (qsizetype i = 0; i < AttrNames.size() && all; ++i)
            all = hasAttrMatching(std::as_const(*child).Attr(), AttrNames[i], upperValues[i]);
        if (all)
            return child.get();
    }
    if (!CreateIfNotExists)
        return nullptr;
    // The new node gets the values exactly as given, not upper-cased, and is appended at the end.
    auto node = std::make_unique<TqxXMLNode>(NodeName);
    for (qsizetype i = 0; i < AttrNames.size(); ++i)
        node->Attr().AttrByName(AttrNames[i], true)->SetValue(AttrValues[i]);
    TqxXMLNode *raw = node.get();
    FChildNodeList.push_back(std::move(node));
    return raw;
}

// This node's direct children are searched first, then each child's subtree in order; the first
// match wins and nothing is created.
TqxXMLNode *TqxXMLNode::FindNode(const QString &NodeName, const QStringList &AttrNames, const QStringList &AttrValues,
                                 bool Recursive)
{
    if (TqxXMLNode *found = NodeByAttr(NodeName, AttrNames, AttrValues, false))
        return found;
    if (!Recursive)
        return nullptr;
    for (const auto &child : FChildNodeList) {
        if (TqxXMLNode *found = child->FindNode(NodeName, AttrNames, AttrValues, true))
            return found;
    }
    return nullptr;
}

const TqxXMLNode *TqxXMLNode::FirstChildNamed(const QString &NodeName) const
{
    return NodeByIndex(FindIndex(NodeName, 0, TqxXMLNodeType::nNormal, false));
}

// A missing child gives df; a child that exists passes df on to GetValueBoolDf.
bool TqxXMLNode::NodeValueDf(const QString &NodeName, bool df) const
{
    const TqxXMLNode *node = FirstChildNamed(NodeName);
    return node ? node->GetValueBoolDf(df) : df;
}

qint64 TqxXMLNode::NodeValueDf(const QString &NodeName, qint64 df) const
{
    const TqxXMLNode *node = FirstChildNamed(NodeName);
    return node ? node->GetValueIntDf(df) : df;
}

long double TqxXMLNode::NodeValueDf(const QString &NodeName, long double df) const
{
    const TqxXMLNode *node = FirstChildNamed(NodeName);
    return node ? node->GetValueExtDf(df) : df;
}

QString TqxXMLNode::NodeValueDf(const QString &NodeName, const QString &df) const
{
    const TqxXMLNode *node = FirstChildNamed(NodeName);
    // A child that exists gives its Value as it is, even when empty.
    return node ? node->Value() : df;
}

// The index must be in range; MoveToIndex checks it before calling.
std::unique_ptr<TqxXMLNode> TqxXMLNode::TakeAt(int index)
{
    auto node = std::move(FChildNodeList[std::size_t(index)]);
    FChildNodeList.erase(FChildNodeList.begin() + index);
    return node;
}

void TqxXMLNode::InsertAt(int index, std::unique_ptr<TqxXMLNode> node)
{
    FChildNodeList.insert(FChildNodeList.begin() + index, std::move(node));
}

// Removing and then inserting leaves the child exactly at DestIndex in the final list; e.g. moving
// index 0 to 2 in a, b, c gives b, c, a.
void TqxXMLNode::MoveToIndex(TqxXMLNode *nChild, int DestIndex)
{
    if (DestIndex < 0 || DestIndex >= Count())
        return;
    const int from = FindIndex(nChild);
    if (from < 0 || from == DestIndex)
        return;
    InsertAt(DestIndex, TakeAt(from));
}

// An index out of range, including -1, does nothing, which DeleteByName relies on when there is no
// match.
void TqxXMLNode::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    FChildNodeList.erase(FChildNodeList.begin() + index);
}

// Only the first child of that name is removed.
void TqxXMLNode::DeleteByName(const QString &NodeName)
{
    Delete(FindIndex(NodeName, 0, TqxXMLNodeType::nNormal, false));
}

void TqxXMLNode::Clear()
{
    FChildNodeList.clear();
    FValueRAW.clear();
    // The attribute list object is kept and only emptied.
    if (FqxXMLAttrs)
        FqxXMLAttrs->Clear();
}

} // namespace pelmora
