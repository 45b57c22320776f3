// SPDX-License-Identifier: MIT
// Internal to the XML library: the scanner behind TqxXML's Load... operations.
#pragma once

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

    static constexpr bool IsBlank(char16_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }
    [[nodiscard]] char16_t UnitAt(qint64 pos) const
    {
        quint16 unit;
        std::memcpy(&unit, m_data + pos, 2); // one load, whatever the alignment
        return qFromLittleEndian(unit);
    }
    [[nodiscard]] bool HasUnit(qint64 pos) const { return pos < m_unitEnd; }
    // Where a scan that starts at from and finds nothing stops: the first code unit
    // boundary at or after the end of the readable units.
    [[nodiscard]] qint64 ScanEnd(qint64 from) const
    {
        return from >= m_unitEnd ? from : from + ((m_unitEnd - from + 1) & ~qint64(1));
    }
    // The first code unit ch starting in [from, end), on from's unit boundaries; -1 when
    // there is none.
    [[nodiscard]] qint64 FindUnit(qint64 from, qint64 end, char16_t ch) const;
    // The same up to the end of the text; ScanEnd(from) when there is none.
    [[nodiscard]] qint64 FindUnit(qint64 from, char16_t ch) const;
    // Once the end was reached every read gives 0, so a truncated text cannot make the
    // scanner run backwards over what it has already read.
    char16_t Read()
    {
        if (m_end || !HasUnit(m_pos)) {
            m_end = true;
            return 0;
        }
        const char16_t c = UnitAt(m_pos);
        m_pos += 2;
        return c;
    }
    void StepBack()
    {
        if (!m_end && m_pos - 2 >= m_start)
            m_pos -= 2;
    }
    // Most calls find no blank: that case stays inline.
    void SkipBlanks()
    {
        if (m_end || !HasUnit(m_pos) || IsBlank(UnitAt(m_pos)))
            SkipBlanksSlow();
    }
    void SkipBlanksSlow();
    void EndText();
    template <typename Stop> qint64 SkipUntil(Stop stop);
    QString ReadUpTo(char16_t ch);
    // Reads until the first double quote or apostrophe.
    QString ReadUpToQuote();
    // ReadUpTo with TrimControl applied before the text is copied out; ch is above 32.
    QString ReadUpToTrimmed(char16_t ch);
    QString ReadUpToTerminator(QStringView terminator);
    [[nodiscard]] QString Text(qint64 from, qint64 to) const;
    // Names repeat throughout a document and across documents: equal names share one string.
    [[nodiscard]] QString Name(qint64 from, qint64 to) const;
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
};

// Moves the children of elements without an end tag behind them (tolerant mode).
struct Repair
{
    static void Run(TqxXMLNode &node);
};

[[nodiscard]] QString TrimControl(const QString &text);

} // namespace pelmora::xmldetail
