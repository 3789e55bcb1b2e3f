/*
 * Builds a light as a LIGHT node that also remembers its first name.
 */
#include "engine/graph/Light.h"

namespace QXE
{

Light::Light(const std::string& lightNodeName, Node* parentNode, Object* owningActor)
    : Node(lightNodeName, LIGHT, parentNode, owningActor), lightName(lightNodeName)
{
}

Light::~Light()
{
    intensityTrack.reset();
}

} // namespace QXE
