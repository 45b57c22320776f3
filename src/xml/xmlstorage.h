// SPDX-License-Identifier: MIT
#pragma once

#include "xml/xmlobject.h"

namespace pelmora {

class TqxXMLNode;

// A QObject that also derives from this class adds its own data when it is written
// with TqxXMLNode::WriteObject and read with ReadObject.
class TqxXMLStorageObject : public TqxXMLObject
{
public:
    ~TqxXMLStorageObject() override;

    // Whether the Q_PROPERTYs are written and read after the object's own data.
    [[nodiscard]] virtual bool StorePropertiesInXML() const;
    virtual void SaveToXMLNode(TqxXMLNode &Node) = 0;
    virtual void LoadFromXMLNode(TqxXMLNode &Node) = 0;
};

} // namespace pelmora
