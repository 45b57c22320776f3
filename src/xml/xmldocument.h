// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "xml/xmlnode.h"
#include "xml/xmlobject.h"

class QIODevice;

namespace pelmora {

// An XML document: an invisible main node whose children are the top-level nodes,
// plus the reader and writer settings.
class TqxXML final : public TqxXMLObject
{
public:
    explicit TqxXML(bool SettingsForSmallOutput = false);
    ~TqxXML() override;

    [[nodiscard]] TqxXMLNode *MainNode() const { return FXML.get(); }
    [[nodiscard]] const TqxXMLBuildConfig &BuildConfig() const { return FBuildConfig; }
    void SetBuildConfig(const TqxXMLBuildConfig &config) { FBuildConfig = config; }
    [[nodiscard]] bool AllowNoEndTag() const { return FAllowNoEndTag; }
    void SetAllowNoEndTag(bool value) { FAllowNoEndTag = value; }

    [[nodiscard]] bool Unicode() const { return FBuildConfig.FUnicode; }
    void SetUnicode(bool value) { FBuildConfig.FUnicode = value; }
    [[nodiscard]] const QString &IndentStr() const { return FBuildConfig.FIndentStr; }
    void SetIndentStr(const QString &value) { FBuildConfig.FIndentStr = value; }
    [[nodiscard]] const QString &NewLineStr() const { return FBuildConfig.FNewLineStr; }
    void SetNewLineStr(const QString &value) { FBuildConfig.FNewLineStr = value; }
    [[nodiscard]] bool SaveEmptyNode() const { return FBuildConfig.FSaveEmptyNode; }
    void SetSaveEmptyNode(bool value) { FBuildConfig.FSaveEmptyNode = value; }
    [[nodiscard]] bool SaveEmptyAttr() const { return FBuildConfig.FSaveEmptyAttr; }
    void SetSaveEmptyAttr(bool value) { FBuildConfig.FSaveEmptyAttr = value; }
    [[nodiscard]] bool UseShortNode() const { return FBuildConfig.FUseShortNode; }
    void SetUseShortNode(bool value) { FBuildConfig.FUseShortNode = value; }
    [[nodiscard]] bool TrimData() const { return FBuildConfig.FTrimData; }
    void SetTrimData(bool value) { FBuildConfig.FTrimData = value; }

    // Forwarded to the main node.
    [[nodiscard]] int Count() const { return FXML->Count(); }
    void Add(std::unique_ptr<TqxXMLNode> node) { FXML->Add(std::move(node)); }
    template <typename... Args> TqxXMLNode *Append(Args &&...args) { return FXML->Append(std::forward<Args>(args)...); }
    [[nodiscard]] TqxXMLNode *NodeByIndex(int index) const { return FXML->NodeByIndex(index); }
    TqxXMLNode *NodeByPath(const QString &NodePath, bool CreateIfNotExists = false)
    {
        return FXML->NodeByPath(NodePath, CreateIfNotExists);
    }
    TqxXMLNode *NodeByAttr(const QString &NodeName, const QStringList &AttrNames, const QStringList &AttrValues,
                           bool CreateIfNotExists = false)
    {
        return FXML->NodeByAttr(NodeName, AttrNames, AttrValues, CreateIfNotExists);
    }
    void Delete(int index) { FXML->Delete(index); }
    void DeleteByName(const QString &NodeName) { FXML->DeleteByName(NodeName); }
    void Clear() { FXML->Clear(); }
    [[nodiscard]] int FindIndex(const QString &NodeName) const;
    TqxXMLNode *NodeByName(const QString &NodeName, bool CreateIfNotExists = false,
                           TqxXMLNodeType NewNodeType = TqxXMLNodeType::nNormal);
    TqxXMLNode *NodeByName(const QString &NodeName, int) = delete; // not an occurrence number
    // The top-level node of that name, created when missing.
    TqxXMLNode *Node(const QString &NodeName);
    // The top-level "xml" instruction, appended when missing.
    TqxXMLNode *AddInfoNode();

    // Reader. True when the text parsed to the end without a structural error.
    // Files that exist but cannot be opened throw pelmora::Error with the system's text.
    bool LoadFromFile(const QString &FileName, bool ForceUnicodeWithoutID = false,
                      const TqxXMLOnParseNode &AOnParseNode = {}, bool ParseOnlyInfoNode = false);
    bool LoadFromFile_Buffered(const QString &FileName, bool ForceUnicodeWithoutID = false,
                               const TqxXMLOnParseNode &AOnParseNode = {}, bool ParseOnlyInfoNode = false);
    bool LoadFromStream(QIODevice &AStream, bool ForceUnicodeWithoutID = false,
                        const TqxXMLOnParseNode &AOnParseNode = {}, bool ParseOnlyInfoNode = false);
    bool LoadFromString(const QString &AString, bool ForceUnicodeWithoutID = true,
                        const TqxXMLOnParseNode &AOnParseNode = {}, bool ParseOnlyInfoNode = false);
    TqxXMLNode *LoadInfoFromFile(const QString &FileName);
    TqxXMLNode *LoadInfoFromStream(QIODevice &AStream);
    TqxXMLNode *LoadInfoFromString(const QString &AString);

    // Writer. Errors of the output propagate (pelmora::Error for files).
    void SaveToStream(QIODevice &AStream, bool BuildWithoutUnicodeID = false,
                      const TqxXMLOnSaveNodeData &AOnSaveNodeData = {});
    void SaveToFile(const QString &FileName, bool BuildWithoutUnicodeID = false,
                    const TqxXMLOnSaveNodeData &AOnSaveNodeData = {});
    void SaveToFile_Buffered(const QString &FileName, bool BuildWithoutUnicodeID = false,
                             const TqxXMLOnSaveNodeData &AOnSaveNodeData = {});
    [[nodiscard]] QString SaveToString(bool BuildWithoutUnicodeID = true,
                                       const TqxXMLOnSaveNodeData &AOnSaveNodeData = {});

    // Hard limits for input from outside: larger inputs and deeper nesting load as false.
    static constexpr qint64 kMaxInputBytes = qint64(256) * 1024 * 1024;
    static constexpr int kMaxDepth = 256;

private:
    bool LoadFromBytes(TqxXMLBuf bytes, bool ForceUnicodeWithoutID, const TqxXMLOnParseNode &AOnParseNode,
                       bool ParseOnlyInfoNode);
    TqxXMLNode *InfoNodeAfterLoad(bool loaded);

    std::unique_ptr<TqxXMLNode> FXML;
    TqxXMLBuildConfig FBuildConfig;
    bool FAllowNoEndTag = false;
};

// The writer's "parser" identification: "qxXML@" and the maker's web address
// (installation setting PELMORA_MAKER_URL).
[[nodiscard]] QString XMLParserIdentification();

} // namespace pelmora
