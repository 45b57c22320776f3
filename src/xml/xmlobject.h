// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>

class QIODevice;

namespace pelmora {

class TqxXMLNode;

// Root of the XML library's classes.
class TqxXMLObject
{
public:
    TqxXMLObject() = default;
    virtual ~TqxXMLObject();
    TqxXMLObject(const TqxXMLObject &) = delete;
    TqxXMLObject &operator=(const TqxXMLObject &) = delete;

    std::int32_t Tag = 0; // free for the library's user; never touched by the library
};

// The ordinal is the byte a node type is stored as.
enum class TqxXMLNodeType : std::uint8_t {
    nNormal = 0,
    nSpec = 1,
    nSpecEx = 2,
    nComment = 3,
    nByteData = 4,
    nOutputXMLRawData = 5,
};

struct TqxXMLBuildConfig
{
    bool FUnicode = true;
    QString FIndentStr = QStringLiteral("\t");
    QString FNewLineStr = QStringLiteral("\r\n");
    bool FSaveEmptyNode = false;
    bool FSaveEmptyAttr = false;
    bool FUseShortNode = true;
    bool FTrimData = true;
    bool FAddInfoNode = true;
};

// The raw document text the reader parses.
using TqxXMLBuf = QByteArray;

// Reader callback: called for every completed node before it joins its parent.
using TqxXMLOnParseNode = std::function<void(TqxXMLNode *node, bool &Skip, bool &Stop)>;
// Writer callback: writes the data of a byte node whose byte stream is empty.
using TqxXMLOnSaveNodeData = std::function<void(TqxXMLNode *node, QIODevice &stream)>;

} // namespace pelmora
