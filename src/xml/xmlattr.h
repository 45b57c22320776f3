// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <QString>

#include "xml/xmlobject.h"
#include "xml/xmlvalue.h"

namespace pelmora {

// One named attribute; its value and its conversions come from TqxXMLValueHolder.
class TqxXMLAttr final : public TqxXMLValueHolder
{
public:
    TqxXMLAttr() = default;
    TqxXMLAttr(const QString &AName, const QString &AValue);
    ~TqxXMLAttr() override;

    // Freed attributes are recycled per thread (see xmlblocks_p.h).
    static void *operator new(std::size_t size);
    static void operator delete(void *block, std::size_t size) noexcept;

    [[nodiscard]] const QString &Name() const { return FName; }
    void SetName(const QString &name) { FName = name; }

private:
    QString FName;
};

// Owns its attributes in insertion order and allows several with the same name; the pointers it
// returns belong to it and die with Delete, Clear or the list itself.
class TqxXMLAttrs final : public TqxXMLObject
{
public:
    TqxXMLAttrs() = default;
    ~TqxXMLAttrs() override;

    [[nodiscard]] int Count() const { return int(FAttrList.size()); }
    void Add(std::unique_ptr<TqxXMLAttr> attr);
    TqxXMLAttr *Append(const QString &AttrName);
    TqxXMLAttr *Append(const QString &AttrName, const QString &Value);
    // u"" literals are UTF-16 text.
    TqxXMLAttr *Append(const QString &AttrName, const char16_t *Value)
    {
        return Append(AttrName, QString::fromUtf16(Value));
    }
    // A narrow literal or char pointer is UTF-8 text; without this it would convert to bool.
    TqxXMLAttr *Append(const QString &AttrName, const char *Value)
    {
        return Append(AttrName, QString::fromUtf8(Value));
    }
    // Any other pointer (u8"", L"", an object) would silently become a Boolean value.
    template <typename T> TqxXMLAttr *Append(const QString &AttrName, const T *Value) = delete;
    TqxXMLAttr *Append(const QString &AttrName, bool Value);
    TqxXMLAttr *Append(const QString &AttrName, long double Value);
    TqxXMLAttr *Append(const QString &AttrName, qint64 Value);
    // Without this, an int argument would be ambiguous: its conversions to bool, qint64 and long
    // double all rank the same.
    TqxXMLAttr *Append(const QString &AttrName, int Value) { return Append(AttrName, qint64(Value)); }
    // Likewise double to long double is a conversion, not a promotion, so it would tie with bool
    // and qint64.
    TqxXMLAttr *Append(const QString &AttrName, double Value)
    {
        return Append(AttrName, static_cast<long double>(Value));
    }

    // AttrNumber counts from 0 among attributes of the same name; -1 when there is no such one.
    [[nodiscard]] int FindIndex(const QString &AttrName, int AttrNumber = 0) const;
    // Null for any index outside 0..Count()-1, including the -1 from FindIndex.
    [[nodiscard]] TqxXMLAttr *AttrByIndex(int index) const;
    TqxXMLAttr *AttrByName(const QString &AttrName, bool CreateIfNotExists = false);
    TqxXMLAttr *AttrByName(const QString &AttrName, int AttrNumber, bool CreateIfNotExists);

    // The type of df picks the conversion, and df is returned when the attribute is absent.
    [[nodiscard]] bool AttrValueDf(const QString &AttrName, bool df) const;
    [[nodiscard]] qint64 AttrValueDf(const QString &AttrName, qint64 df) const;
    [[nodiscard]] long double AttrValueDf(const QString &AttrName, long double df) const;
    [[nodiscard]] QString AttrValueDf(const QString &AttrName, const QString &df) const;
    // int and double defaults resolve here for the same ranking reason as in Append.
    [[nodiscard]] qint64 AttrValueDf(const QString &AttrName, int df) const
    {
        return AttrValueDf(AttrName, qint64(df));
    }
    [[nodiscard]] long double AttrValueDf(const QString &AttrName, double df) const
    {
        return AttrValueDf(AttrName, static_cast<long double>(df));
    }
    [[nodiscard]] QString AttrValueDf(const QString &AttrName, const char16_t *df) const
    {
        return AttrValueDf(AttrName, QString::fromUtf16(df));
    }
    // A narrow default is UTF-8 text, as in Append.
    [[nodiscard]] QString AttrValueDf(const QString &AttrName, const char *df) const
    {
        return AttrValueDf(AttrName, QString::fromUtf8(df));
    }
    template <typename T> QString AttrValueDf(const QString &AttrName, const T *df) const = delete;

    void Delete(int index);
    void DeleteByName(const QString &AttrName);
    void Clear();

private:
    // Held through unique_ptr so each attribute keeps its address while the vector grows.
    std::vector<std::unique_ptr<TqxXMLAttr>> FAttrList;
};

} // namespace pelmora
