// SPDX-License-Identifier: MIT
#include "xml/xmlattr.h"

#include "xml/xmlblocks_p.h"
#include "xml/xmltext.h"

namespace pelmora {

TqxXMLAttr::TqxXMLAttr(const QString &AName, const QString &AValue) : FName(AName)
{
    // The value goes through SetValue rather than being stored directly, the same path a later
    // change takes.
    SetValue(AValue);
}

TqxXMLAttr::~TqxXMLAttr() = default;

void *TqxXMLAttr::operator new(std::size_t size)
{
    // Only blocks of exactly sizeof(TqxXMLAttr) come from the per-thread cache; any other size
    // goes to the global allocator.
    return xmldetail::AllocateBlock<TqxXMLAttr>(size);
}

void TqxXMLAttr::operator delete(void *block, std::size_t size) noexcept
{
    // The sized form is needed: the size decides whether the block returns to the cache.
    xmldetail::FreeBlock<TqxXMLAttr>(block, size);
}

TqxXMLAttrs::~TqxXMLAttrs() = default;

void TqxXMLAttrs::Add(std::unique_ptr<TqxXMLAttr> attr)
{
    // A null pointer is ignored rather than stored.
    if (attr)
        FAttrList.push_back(std::move(attr));
}

TqxXMLAttr *TqxXMLAttrs::Append(const QString &AttrName)
{
    // Always appends, even when the name exists; duplicates are reached through AttrNumber. The
    // returned pointer stays valid as the list grows, since the vector moves only the owning
    // pointers.
    auto attr = std::make_unique<TqxXMLAttr>();
    attr->SetName(AttrName);
    TqxXMLAttr *raw = attr.get();
    if (FAttrList.capacity() == 0)
        FAttrList.reserve(4); // a tag usually has a few: skip the first regrowths
    FAttrList.push_back(std::move(attr));
    return raw;
}

TqxXMLAttr *TqxXMLAttrs::Append(const QString &AttrName, const QString &Value)
{
    TqxXMLAttr *attr = Append(AttrName);
    attr->SetValue(Value);
    return attr;
}

TqxXMLAttr *TqxXMLAttrs::Append(const QString &AttrName, bool Value)
{
    TqxXMLAttr *attr = Append(AttrName);
    attr->SetValueBool(Value);
    return attr;
}

TqxXMLAttr *TqxXMLAttrs::Append(const QString &AttrName, long double Value)
{
    TqxXMLAttr *attr = Append(AttrName);
    attr->SetValueExt(Value);
    return attr;
}

TqxXMLAttr *TqxXMLAttrs::Append(const QString &AttrName, qint64 Value)
{
    TqxXMLAttr *attr = Append(AttrName);
    attr->SetValueInt(Value);
    return attr;
}

int TqxXMLAttrs::FindIndex(const QString &AttrName, int AttrNumber) const
{
    // Counts matches by SameXMLName and returns the AttrNumber-th one, from 0: in [a, b, a],
    // FindIndex(a, 1) is 2. A negative AttrNumber or no match gives -1.
    int seen = 0;
    for (std::size_t i = 0; i < FAttrList.size(); ++i) {
        if (!SameXMLName(FAttrList[i]->Name(), AttrName))
            continue;
        if (seen == AttrNumber)
            return int(i);
        ++seen;
    }
    return -1;
}

TqxXMLAttr *TqxXMLAttrs::AttrByIndex(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FAttrList[std::size_t(index)].get();
}

TqxXMLAttr *TqxXMLAttrs::AttrByName(const QString &AttrName, bool CreateIfNotExists)
{
    return AttrByName(AttrName, 0, CreateIfNotExists);
}

TqxXMLAttr *TqxXMLAttrs::AttrByName(const QString &AttrName, int AttrNumber, bool CreateIfNotExists)
{
    if (TqxXMLAttr *attr = AttrByIndex(FindIndex(AttrName, AttrNumber)))
        return attr;
    // The created attribute is appended at the end and so is the next one of that name, not
    // necessarily number AttrNumber: with one "a", asking for number 3 creates number 1.
    return CreateIfNotExists ? Append(AttrName) : nullptr;
}

bool TqxXMLAttrs::AttrValueDf(const QString &AttrName, bool df) const
{
    // Only the first attribute of the name is read; when it is absent the default comes back
    // unchanged.
    const TqxXMLAttr *attr = AttrByIndex(FindIndex(AttrName));
    return attr ? attr->GetValueBoolDf(df) : df;
}

qint64 TqxXMLAttrs::AttrValueDf(const QString &AttrName, qint64 df) const
{
    const TqxXMLAttr *attr = AttrByIndex(FindIndex(AttrName));
    return attr ? attr->GetValueIntDf(df) : df;
}

long double TqxXMLAttrs::AttrValueDf(const QString &AttrName, long double df) const
{
    const TqxXMLAttr *attr = AttrByIndex(FindIndex(AttrName));
    return attr ? attr->GetValueExtDf(df) : df;
}

QString TqxXMLAttrs::AttrValueDf(const QString &AttrName, const QString &df) const
{
    const TqxXMLAttr *attr = AttrByIndex(FindIndex(AttrName));
    // A present but empty value is returned as empty, not replaced by df.
    return attr ? attr->Value() : df;
}

void TqxXMLAttrs::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    // Later attributes move down one index, so indices taken before a Delete are stale after it.
    FAttrList.erase(FAttrList.begin() + index);
}

void TqxXMLAttrs::DeleteByName(const QString &AttrName)
{
    // Removes only the first attribute of that name; a missing name gives -1, which Delete
    // ignores.
    Delete(FindIndex(AttrName, 0));
}

void TqxXMLAttrs::Clear()
{
    FAttrList.clear();
}

} // namespace pelmora
