#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kestrune::test
{
// The first component in the tree under root (root included) with this component ID.
inline juce::Component* findComponent(juce::Component& root, const juce::String& componentId)
{
    if (root.getComponentID() == componentId)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findComponent(*child, componentId))
            return found;
    return nullptr;
}
} // namespace kestrune::test
