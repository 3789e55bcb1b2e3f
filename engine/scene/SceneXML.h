#pragma once

#include <tinyxml.h>

namespace QXE
{

class SceneHandler;

// Walks a scene XML document: nothing applies until the top-level "XZB_SCENE_SETTINGS"
// element is entered; from then on every element visited is one setting.
class SceneXML : public TiXmlVisitor
{
public:
    explicit SceneXML(SceneHandler* target) : handler(target) {}

    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* firstAttribute) override;

    SceneHandler* handler;
    int state = -1;
};

} // namespace QXE
