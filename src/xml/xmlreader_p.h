// SPDX-License-Identifier: MIT
// Internal to the XML library: the scanner behind TqxXML's Load... operations.
#pragma once

#include <array>
#include <cstring>
#include <optional>

#include <QString>
#include <QtEndian>

#include "xml/xmlnode.h"
#include "xml/xmlobject.h"

namespace pelmora::xmldetail {

struct ParseSettings
{
    bool trimData = true;
    bool allowNoEndTag = false;
    bool parseOnlyInfoNode = false;
    int maxDepth = 256;
    const TqxXMLOnParseNode *onParseNode = nullptr;
};

// Single-pass recursive-descent scanner over UTF-16LE code units. Positions are byte
// offsets: byte data may leave the position odd, and the text after it is then read
// from that odd offset.
class Parser final
{
public:
    // data[start, limit) is the text, limit - start even; size is what the buffer
    // holds (an odd last byte beyond the limit still completes a code unit that
    // begins before the limit).
    Parser(const uchar *data, qint64 size, qint64 start, qint64 limit, const ParseSettings &settings);

    // Parses node's content up to and including its end tag. An end tag that does
    // not match is reported upper-cased in unmatched.
    bool ParseContent(TqxXMLNode &node, std::optional<QString> &unmatched, int depth);
    [[nodiscard]] bool Stopped() const { return m_stop; }

private:
    enum class TagKind { Failed, Open, Closed, CData };

    TagKind ParseTag(TqxXMLNode &node, TqxXMLNode &parent);
    TagKind ParseAttributes(TqxXMLNode &node, bool closed);
    void ParseTagData(TqxXMLNode &node);

    [[nodiscard]] char16_t UnitAt(qint64 pos) const
    {
        quint16 unit;
        std::memcpy(&unit, m_data + pos, 2); // one load, whatever the alignment
        return qFromLittleEndian(unit);
    }
    [[nodiscard]] bool HasUnit(qint64 pos) const { return pos < m_unitEnd; }
    char16_t Read();
    void StepBack();
    void SkipBlanks();
    void EndText();
    template <typename Stop> qint64 SkipUntil(Stop stop);
    template <typename Stop> QString ReadUntil(Stop stop);
    QString ReadUpTo(char16_t ch);
    // ReadUpTo with TrimControl applied before the text is copied out.
    QString ReadUpToTrimmed(char16_t ch);
    QString ReadUpToTerminator(QStringView terminator);
    [[nodiscard]] QString Text(qint64 from, qint64 to) const;
    // Names repeat throughout a document: equal names share one string.
    QString Name(qint64 from, qint64 to);
    [[nodiscard]] bool RangeIsName(qint64 from, qint64 to, const QString &name) const;

    const uchar *m_data;
    qint64 m_size;
    qint64 m_start;
    qint64 m_limit;
    qint64 m_pos;
    qint64 m_unitEnd; // a code unit can be read at every position before this
    bool m_end = false;
    bool m_stop = false;  // the callback asked to stop
    bool m_abort = false; // nesting deeper than the limit
    ParseSettings m_settings;
    std::array<QString, 256> m_names;
};

// Moves the children of elements without an end tag behind them (tolerant mode).
struct Repair
{
    static void Run(TqxXMLNode &node);
};

[[nodiscard]] QString TrimControl(const QString &text);

} // namespace pelmora::xmldetail
