// SPDX-License-Identifier: MIT
#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora {

// One command-line switch: its name and its value (empty when none was given).
struct Tpf_ParamAttr {
    QString ID;
    QString Wart;
};

class Tpf_ParamAttrs final
{
public:
    Tpf_ParamAttrs() = default;
    explicit Tpf_ParamAttrs(bool caseSensitive);

    void Clear() { FItems.clear(); }
    [[nodiscard]] int Count() const { return static_cast<int>(FItems.size()); }
    [[nodiscard]] bool IndOK(int index) const { return index >= 0 && index < Count(); }
    [[nodiscard]] Tpf_ParamAttr GetByInd(int index) const;
    [[nodiscard]] int Find(const QString &id) const;
    [[nodiscard]] bool Jest(const QString &id) const { return Find(id) >= 0; }
    void Dodaj(const QString &id, const QString &wart);
    void Delete(const QString &id);
    void Delete(int index);

    [[nodiscard]] bool CaseSensitive() const { return FCaseSensitive; }
    void setCaseSensitive(bool value) { FCaseSensitive = value; }

private:
    QList<Tpf_ParamAttr> FItems;
    bool FCaseSensitive = false;
};

// Splits a command line into switches (start character, name, optional separator
// and value) and plain parameters. The first argument is the program's own path.
class Tpf_Param final
{
public:
    // Parses QCoreApplication::arguments().
    Tpf_Param(bool caseSensitive, QChar charPoczParam, QChar charSepWart);
    Tpf_Param(bool caseSensitive, QChar charPoczParam, QChar charSepWart, const QStringList &arguments);

    void Clear();
    [[nodiscard]] int Params_Count() const { return static_cast<int>(Params.size()); }
    [[nodiscard]] QString Params_Get(int ind) const;

    Tpf_ParamAttrs Attrs;
    QStringList Params;

private:
    void parse(const QStringList &arguments);

    QChar FCharPoczParam;
    QChar FCharSepWart;
};

} // namespace pelmora
