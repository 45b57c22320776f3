// SPDX-License-Identifier: MIT
#pragma once

#include <utility>

#include <QString>

#include "xml/xmlobject.h"

namespace pelmora {

// The escaped text of an attribute or node and its typed views. Typed getters parse
// FValueRAW as it is and typed setters store their text without escaping.
class TqxXMLValueHolder : public TqxXMLObject
{
public:
    ~TqxXMLValueHolder() override;

    [[nodiscard]] const QString &ValueRAW() const { return FValueRAW; }
    void SetValueRAW(const QString &value) { FValueRAW = value; }
    void SetValueRAW(QString &&value) { FValueRAW = std::move(value); }

    [[nodiscard]] QString Value() const;
    void SetValue(const QString &value);
    [[nodiscard]] bool ValueBool() const { return GetValueBoolDf(false); }
    void SetValueBool(bool value);
    [[nodiscard]] qint64 ValueInt() const { return GetValueIntDf(0); }
    void SetValueInt(qint64 value);
    [[nodiscard]] long double ValueExt() const { return GetValueExtDf(0.0L); }
    void SetValueExt(long double value);

    [[nodiscard]] bool GetValueBoolDf(bool df) const;
    [[nodiscard]] qint64 GetValueIntDf(qint64 df) const;
    [[nodiscard]] long double GetValueExtDf(long double df) const;
    [[nodiscard]] bool ValueDf(bool df) const { return GetValueBoolDf(df); }
    [[nodiscard]] qint64 ValueDf(qint64 df) const { return GetValueIntDf(df); }
    [[nodiscard]] qint64 ValueDf(int df) const { return GetValueIntDf(df); }
    [[nodiscard]] long double ValueDf(long double df) const { return GetValueExtDf(df); }
    [[nodiscard]] long double ValueDf(double df) const { return GetValueExtDf(df); }
    // There is no text default here: a pointer (a literal included) would be read as bool.
    template <typename T> bool ValueDf(const T *df) const = delete;
    template <typename T> bool GetValueBoolDf(const T *df) const = delete;
    template <typename T> void SetValueBool(const T *value) = delete;

protected:
    TqxXMLValueHolder() = default;

    QString FValueRAW;
};

} // namespace pelmora
