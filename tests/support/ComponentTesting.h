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

// A mouse event at `position` on `component`, as JUCE would deliver it to the component's own
// handlers (its mouse listeners are not told; a desktop window's peer does that).
inline juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position,
                                juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier,
                                bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             1,
             dragged };
}
} // namespace kestrune::test
