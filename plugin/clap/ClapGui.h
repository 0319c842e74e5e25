#pragma once

#include "plugin/clap/ClapHostAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kestrune::clap
{
// The processor's editor embedded in the host's X11 window. Sizes towards the host are physical
// pixels: the editor's size times the scale, which is the host's (set_scale overrides what the
// system says, as CLAP has it) or else the one JUCE takes from the display. Resizing follows the
// editor: only a resizable editor resizes, within its constrainer's limits and aspect ratio.
//
// Main thread only (JUCE's message thread, or holding its lock).
class Gui final : private juce::ComponentListener
{
public:
    static bool isApiSupported(const char* api, bool floating) noexcept;

    // Null when the processor has no editor or there is no X display to show one on.
    static std::unique_ptr<Gui> create(juce::AudioProcessor& processor, const HostAccess& host);
    ~Gui() override;

    bool setScale(double scale);
    void getSize(std::uint32_t& width, std::uint32_t& height) const;
    bool canResize() const;
    void getResizeHints(clap_gui_resize_hints_t& hints) const;
    bool adjustSize(std::uint32_t& width, std::uint32_t& height) const;
    bool setSize(std::uint32_t width, std::uint32_t height);
    bool setParent(const clap_window_t& window);
    void setVisible(bool shouldBeVisible);

private:
    Gui(juce::AudioProcessor& processor, juce::AudioProcessorEditor* editor, const HostAccess& host);

    double systemScale() const;
    double scale() const;
    void applyScale();
    juce::Rectangle<int> constrained(juce::Rectangle<int> logical) const;
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const HostAccess& host;
    double hostScale = 0.0;   // 0 until the host sets one
    bool resizingForHost = false;
};
} // namespace kestrune::clap
