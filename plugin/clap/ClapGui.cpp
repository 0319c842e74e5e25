// JUCE's X11 classes are declared only for code that asks for the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "plugin/clap/ClapGui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstring>

namespace kestrune::clap
{
namespace
{
std::uint32_t toPhysical(int logical, double scale) noexcept
{
    return static_cast<std::uint32_t>(std::max(0, juce::roundToInt(logical * scale)));
}

int toLogical(std::uint32_t physical, double scale) noexcept
{
    return juce::roundToInt(static_cast<double>(physical) / scale);
}

// JUCE leaves map and unmap requests in Xlib's buffer until its connection next has traffic;
// a window the host shows or hides must change now, busy or not.
void sendPendingRequests()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = windowSystem->getDisplay())
            juce::X11Symbols::getInstance()->xFlush(display);
}
} // namespace

bool Gui::isApiSupported(const char* api, bool floating) noexcept
{
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && ! floating;
}

std::unique_ptr<Gui> Gui::create(juce::AudioProcessor& processor, const HostAccess& host)
{
    // Without a display there is nowhere to put a window (and JUCE would crash trying).
    if (! processor.hasEditor() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return nullptr;

    auto* editor = processor.createEditorIfNeeded();
    if (editor == nullptr)
        return nullptr;
    return std::unique_ptr<Gui>(new Gui(processor, editor, host));
}

Gui::Gui(juce::AudioProcessor& owner, juce::AudioProcessorEditor* created, const HostAccess& hostAccess)
    : processor(owner), editor(created), host(hostAccess)
{
    editor->setOpaque(true);
    editor->addComponentListener(this);
}

// The editor goes with its window still there (JUCE's VST3 wrapper does the same): whatever it
// ends on its way out, a mouse press held on it above all, still reaches it through the window.
Gui::~Gui()
{
    editor->removeComponentListener(this);
    processor.editorBeingDeleted(editor.get());
    editor.reset();
}

double Gui::systemScale() const
{
    double factor = 1.0;
    if (auto* peer = editor->getPeer())
    {
        factor = peer->getPlatformScaleFactor();
    }
    else
    {
        auto& desktop = juce::Desktop::getInstance();
        if (const auto* display = desktop.getDisplays().getPrimaryDisplay())
            factor = display->scale / static_cast<double>(desktop.getGlobalScaleFactor());
    }
    return std::isfinite(factor) && factor > 0.0 ? factor : 1.0;
}

double Gui::scale() const
{
    return hostScale > 0.0 ? hostScale : systemScale();
}

// JUCE scales the window by the system's factor itself; the editor's own transform makes up the
// difference to the host's.
void Gui::applyScale()
{
    if (hostScale <= 0.0)
        return;
    const juce::ScopedValueSetter<bool> forHost(resizingForHost, true);
    editor->setScaleFactor(static_cast<float>(hostScale / systemScale()));
}

bool Gui::setScale(double newScale)
{
    if (! std::isfinite(newScale) || newScale <= 0.0)
        return false;
    hostScale = newScale;
    applyScale();
    return true;
}

void Gui::getSize(std::uint32_t& width, std::uint32_t& height) const
{
    width = toPhysical(editor->getWidth(), scale());
    height = toPhysical(editor->getHeight(), scale());
}

bool Gui::canResize() const
{
    return editor->isResizable();
}

void Gui::getResizeHints(clap_gui_resize_hints_t& hints) const
{
    hints = {};
    hints.can_resize_horizontally = canResize();
    hints.can_resize_vertically = canResize();
    if (const auto* constrainer = editor->getConstrainer(); constrainer != nullptr && canResize())
    {
        const double ratio = constrainer->getFixedAspectRatio();
        if (ratio > 0.0)
        {
            // The simplest fraction that comes closest, so that 4:3 reads as 4:3.
            std::uint32_t bestHeight = 1;
            for (std::uint32_t height = 1; height <= 1000; ++height)
                if (std::abs(ratio * height - std::round(ratio * height))
                    < std::abs(ratio * bestHeight - std::round(ratio * bestHeight)) - 1e-9)
                    bestHeight = height;
            hints.preserve_aspect_ratio = true;
            hints.aspect_ratio_width = static_cast<std::uint32_t>(std::max(1.0, std::round(ratio * bestHeight)));
            hints.aspect_ratio_height = bestHeight;
        }
    }
}

// The size the editor's constrainer allows nearest to the one asked for (logical pixels).
juce::Rectangle<int> Gui::constrained(juce::Rectangle<int> logical) const
{
    const auto* constrainer = editor->getConstrainer();
    if (constrainer == nullptr)
        return logical;

    double width = juce::jlimit(constrainer->getMinimumWidth(), constrainer->getMaximumWidth(), logical.getWidth());
    double height = juce::jlimit(constrainer->getMinimumHeight(), constrainer->getMaximumHeight(), logical.getHeight());
    const double ratio = constrainer->getFixedAspectRatio();
    if (ratio > 0.0)
    {
        if (width / height > ratio)
            width = height * ratio;
        else
            height = width / ratio;
    }
    return { juce::roundToInt(width), juce::roundToInt(height) };
}

bool Gui::adjustSize(std::uint32_t& width, std::uint32_t& height) const
{
    if (! canResize())
        return false;

    const double factor = scale();
    const auto logical = constrained({ toLogical(width, factor), toLogical(height, factor) });
    width = toPhysical(logical.getWidth(), factor);
    height = toPhysical(logical.getHeight(), factor);
    return true;
}

bool Gui::setSize(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t currentWidth = 0, currentHeight = 0;
    getSize(currentWidth, currentHeight);
    if (! canResize())
        return width == currentWidth && height == currentHeight;

    const double factor = scale();
    const auto logical = constrained({ toLogical(width, factor), toLogical(height, factor) });
    const juce::ScopedValueSetter<bool> forHost(resizingForHost, true);
    editor->setSize(logical.getWidth(), logical.getHeight());
    return true;
}

bool Gui::setParent(const clap_window_t& window)
{
    if (window.api == nullptr || std::strcmp(window.api, CLAP_WINDOW_API_X11) != 0 || window.x11 == 0)
        return false;

    if (editor->isOnDesktop())
        editor->removeFromDesktop();
    editor->addToDesktop(0, reinterpret_cast<void*>(window.x11));
    applyScale();
    sendPendingRequests();
    return editor->isOnDesktop();
}

void Gui::setVisible(bool shouldBeVisible)
{
    editor->setVisible(shouldBeVisible);
    sendPendingRequests();
}

// The editor resized itself: ask the host for a window to match.
void Gui::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (! wasResized || resizingForHost)
        return;
    std::uint32_t width = 0, height = 0;
    getSize(width, height);
    host.requestResize(width, height);
}
} // namespace kestrune::clap
