#pragma once

#include "editor/KestruneTheme.h"
#include "processor/KestruneProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One layer's sample as the editor shows it: the overview, the sample start and end handles, the
// loop points and region, and the playheads of the voices that play it. Dragging a handle edits
// its position parameter; dropping one file on the view asks to load it. Message thread only.
class KestruneWaveform : public juce::Component,
                         public juce::FileDragAndDropTarget,
                         public juce::SettableTooltipClient
{
public:
    KestruneWaveform(KestruneProcessor& processor, int layer, const KestruneTheme& theme);
    ~KestruneWaveform() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // Called on every press and every drop, before anything else: the editor selects the layer.
    std::function<void(int layer)> onSelect;
    // Called with the one dropped file (or folder); the editor asks to load it.
    std::function<void(int layer, const juce::File&)> onFileDropped;

    int getDragHandle() const noexcept { return dragHandle; }

private:
    float positionAt(float mouseX) const;
    juce::AudioProcessorParameter* handleParameter(int handle) const;
    void endDrag();

    KestruneProcessor& processor;
    int layer;
    const KestruneTheme& theme;
    int dragHandle = -1;            // -1 none, 0 loop start, 1 loop end, 2 sample start, 3 sample end
    juce::uint32 dragSampleId = 0;  // the sample under the drag; another one makes the drag inert

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KestruneWaveform)
};
