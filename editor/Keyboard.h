#pragma once

#include "editor/KestruneTheme.h"
#include "processor/KestruneProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The on-screen keyboard, playing into the processor's keyboardState: keys outside the selected
// layer's range shaded, its root key marked. Message thread only.
class KestruneKeyboard : public juce::MidiKeyboardComponent
{
public:
    KestruneKeyboard(KestruneProcessor& processor, const KestruneTheme& theme);
    ~KestruneKeyboard() override;

    int layer = 0;   // the selected layer, whose range and root are shown

private:
    void drawWhiteNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote(int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                       juce::Colour noteFillColour) override;
    // Shades a key outside the range and puts the bar on the root key.
    void drawRangeMarks(int note, juce::Graphics& g, juce::Rectangle<float> area) const;

    KestruneProcessor& processor;
    const KestruneTheme& theme;
};

// The strip above the keyboard: the LOW, ROOT and HIGH markers of both layers, the selected one
// draggable onto a key; dragging to an edge scrolls the keyboard. It shares the keyboard's x origin
// and width and listens to the keyboard's scrolling from construction to destruction. Message
// thread only.
class KestruneKeyboardMapping : public juce::Component,
                                public juce::SettableTooltipClient,
                                public juce::ChangeListener,
                                private juce::Timer
{
public:
    KestruneKeyboardMapping(KestruneProcessor& processor, KestruneKeyboard& keyboard, const KestruneTheme& theme);
    ~KestruneKeyboardMapping() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

    // Selecting another layer: a drag in progress ends as a release would end it, its gesture on
    // the old layer's parameter.
    void setLayer(int newLayer);
    int getLayer() const noexcept { return layer; }
    int getDragMarker() const noexcept { return dragMarker; }

    static const char* const keys[3];     // "keyhi", "root", "keylo"
    static const char* const labels[3];   // "HIGH", "ROOT", "LOW"

private:
    void timerCallback() override;
    float keyCentre(int key) const;
    float markerPosition(int key) const;
    int keyValue(int layerIndex, int marker) const;
    int nearestVisibleKey(float x) const;
    void moveDraggedMarker();
    juce::AudioProcessorParameter* markerParameter(int marker) const;
    void endDrag();

    KestruneProcessor& processor;
    KestruneKeyboard& keyboard;
    const KestruneTheme& theme;
    int layer = 0;
    int dragMarker = -1;
    float lastMouseX = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KestruneKeyboardMapping)
};
