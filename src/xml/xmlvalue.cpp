// SPDX-License-Identifier: MIT
#include "xml/xmlvalue.h"

#include "xml/xmltext.h"

namespace pelmora {

TqxXMLObject::~TqxXMLObject() = default;

TqxXMLValueHolder::~TqxXMLValueHolder() = default;

QString TqxXMLValueHolder::Value() const
{
    // FValueRAW keeps the escaped form, so Value and SetValue round-trip any text: SetValue("a<b")
    // stores "a&lt;b" and Value returns "a<b".
    return UnescapeXMLText(FValueRAW);
}

void TqxXMLValueHolder::SetValue(const QString &value)
{
    FValueRAW = EscapeXMLText(value);
}

void TqxXMLValueHolder::SetValueBool(bool value)
{
    FValueRAW = xmlvalue::fromBool(value);
}

void TqxXMLValueHolder::SetValueInt(qint64 value)
{
    FValueRAW = xmlvalue::fromInt(value);
}

void TqxXMLValueHolder::SetValueExt(long double value)
{
    FValueRAW = xmlvalue::fromExt(value);
}

bool TqxXMLValueHolder::GetValueBoolDf(bool df) const
{
    // A text that does not parse, such as "yes" or an empty value, gives df rather than an error.
    return xmlvalue::toBool(FValueRAW).value_or(df);
}

qint64 TqxXMLValueHolder::GetValueIntDf(qint64 df) const
{
    return xmlvalue::toInt(FValueRAW).value_or(df);
}

long double TqxXMLValueHolder::GetValueExtDf(long double df) const
{
    return xmlvalue::toExt(FValueRAW).value_or(df);
}

} // namespace pelmora
