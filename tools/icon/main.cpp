// kestrune-icon SVG FOLDER SIZE...: the application icon for a freedesktop icon theme. Copies the
// SVG to FOLDER/scalable/apps/kestrune.svg and draws it with JUCE's SVG renderer into
// FOLDER/<N>x<N>/apps/kestrune.png for every SIZE. Errors are one sentence, exit code 2.
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
int fail(const juce::String& message)
{
    std::cerr << "kestrune-icon: " << message << std::endl;
    return 2;
}
} // namespace

int main(int argc, char* argv[])
{
    // The argument count is checked before JUCE is initialised, so a usage error costs nothing.
    if (argc < 4)
        return fail("usage: kestrune-icon SVG FOLDER SIZE...");
    // In place before any SVG is parsed or drawn, and kept until main returns.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File svgFile = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]);

    const auto svg = juce::parseXML(svgFile);
    // A file that is missing or not XML, and XML that JUCE cannot turn into a Drawable, end the
    // same way with one message.
    auto drawable = svg != nullptr ? juce::Drawable::createFromSVG(*svg) : nullptr;
    if (drawable == nullptr)
        return fail("cannot read " + svgFile.getFullPathName() + " as SVG.");

    const auto scalable = folder.getChildFile("scalable/apps/kestrune.svg");
    // The SVG is copied byte for byte, not re-serialised, and before any size is checked, so a bad
    // size later still leaves this copy on disk.
    if (!scalable.getParentDirectory().createDirectory() || !svgFile.copyFileTo(scalable))
        return fail("cannot write " + scalable.getFullPathName() + ".");

    for (int i = 3; i < argc; ++i)
    {
        // A non-numeric argument reads as 0 and is refused by the range check; sizes 1 to 4096
        // pass.
        const int size = juce::String(argv[i]).getIntValue();
        if (size < 1 || size > 4096)
            return fail("bad size " + juce::String(argv[i]) + ".");
        // Cleared to transparent, so whatever the drawing leaves uncovered stays see-through in
        // the PNG.
        juce::Image image(juce::Image::ARGB, size, size, true);
        {
            // Scoped so the Graphics is destroyed, with its drawing done, before the image is
            // encoded.
            juce::Graphics g(image);
            // centred keeps the aspect ratio: a drawing that is not square is scaled to fit the
            // square and centred in it.
            drawable->drawWithin(g, { 0.0f, 0.0f, static_cast<float>(size), static_cast<float>(size) },
                                 juce::RectanglePlacement::centred, 1.0f);
        }
        const auto png = folder.getChildFile(juce::String(size) + "x" + juce::String(size) + "/apps/kestrune.png");
        juce::MemoryOutputStream bytes;
        // Each size is written as soon as it is drawn, so a failure stops the loop with the
        // earlier sizes already on disk.
        if (!juce::PNGImageFormat().writeImageToStream(image, bytes) || !png.getParentDirectory().createDirectory()
            || !png.replaceWithData(bytes.getData(), bytes.getDataSize()))
            return fail("cannot write " + png.getFullPathName() + ".");
    }
    return 0;
}
