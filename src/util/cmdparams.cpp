// SPDX-License-Identifier: MIT
#include "util/cmdparams.h"

#include <QCoreApplication>

namespace pelmora {

Tpf_ParamAttrs::Tpf_ParamAttrs(bool caseSensitive)
    : FCaseSensitive(caseSensitive)
{
}

Tpf_ParamAttr Tpf_ParamAttrs::GetByInd(int index) const
{
    return IndOK(index) ? FItems.at(index) : Tpf_ParamAttr{};
}

// When the list is not case-sensitive, both sides are upper-cased before comparing. Returns the
// first match or -1; Delete(int) ignores -1, so deleting an unknown id does nothing.
int Tpf_ParamAttrs::Find(const QString &id) const
{
    const QString key = FCaseSensitive ? id : id.toUpper();
    for (int i = 0; i < Count(); ++i) {
        const QString &name = FItems.at(i).ID;
        if ((FCaseSensitive ? name : name.toUpper()) == key)
            return i;
    }
    return -1;
}

// A repeated switch replaces the earlier entry in place. For example, "/a=1 /a=2" leaves one item
// at the first position, with value "2" and the id spelled as in the later switch.
void Tpf_ParamAttrs::Dodaj(const QString &id, const QString &wart)
{
    const int index = Find(id);
    if (index >= 0)
        FItems[index] = {id, wart};
    else
        FItems.append({id, wart});
}

void Tpf_ParamAttrs::Delete(const QString &id)
{
    Delete(Find(id));
}

void Tpf_ParamAttrs::Delete(int index)
{
    if (IndOK(index))
        FItems.removeAt(index);
}

Tpf_Param::Tpf_Param(bool caseSensitive, QChar charPoczParam, QChar charSepWart)
    : Tpf_Param(caseSensitive, charPoczParam, charSepWart, QCoreApplication::arguments())
{
}

Tpf_Param::Tpf_Param(bool caseSensitive, QChar charPoczParam, QChar charSepWart, const QStringList &arguments)
    : Attrs(caseSensitive)
    , FCharPoczParam(charPoczParam)
    , FCharSepWart(charSepWart)
{
    parse(arguments);
}

void Tpf_Param::Clear()
{
    Attrs.Clear();
    Params.clear();
}

QString Tpf_Param::Params_Get(int ind) const
{
    return ind >= 0 && ind < Params_Count() ? Params.at(ind) : QString();
}

void Tpf_Param::parse(const QStringList &arguments)
{
    Clear();
    // Index 0 is skipped as the program's own path, and empty arguments are dropped.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg.isEmpty())
            continue;
        if (arg.front() != FCharPoczParam) {
            Params.append(arg);
            continue;
        }
        const QString rest = arg.mid(1);
        // Only the first separator splits. With '/' and '=', "/x=a=b" gives id "x" and value
        // "a=b", and "/x" gives id "x" with an empty value.
        const qsizetype sep = rest.indexOf(FCharSepWart);
        if (sep >= 0)
            Attrs.Dodaj(rest.left(sep), rest.mid(sep + 1));
        else
            Attrs.Dodaj(rest, QString());
    }
}

} // namespace pelmora
