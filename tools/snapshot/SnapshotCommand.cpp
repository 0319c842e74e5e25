/*
 * Parses kestrune-snapshot's command line, renders the editor to an image, and writes it as a PNG.
 * The parser keeps the layout options (-o, --at, --size, --scheme, --layer, --scale) and passes
 * the preset, sample, --set and MIDI options to kestrune-render's own parser. renderSnapshot
 * builds the configured processor, optionally plays the MIDI file up to the requested time, then
 * draws a freshly made editor. runSnapshotCommand ties these together and maps RenderError to exit
 * code 2 and any other std::exception to 1.
 */
#include "tools/snapshot/SnapshotCommand.h"

#include "editor/KestruneEditor.h"
#include "plugin/Identity.h"
#include "tools/render/MidiSchedule.h"
#include "tools/render/ProcessorSetup.h"
#include "tools/render/RenderError.h"

#include <cmath>
#include <set>

namespace kestrune::snapshot
{
using render::RenderError;

namespace
{
// MIDI is always played at this fixed rate and block size, whatever the options say, as the help
// text promises.
constexpr int playSampleRate = 48000;
constexpr int playBlockSize = 512;

// The options kestrune-render also takes, read by its own parser so that they mean the same.
const std::set<juce::String> inputOptions { "--preset", "--sample1", "--sample2", "--set", "--midi" };

// Only digits with at most one dot pass. Signs, exponents and spaces are refused, so negative
// values never get through and callers only check upper bounds. A lone "." is refused.
std::optional<double> parseDecimal(const juce::String& text)
{
    if (text.isEmpty() || ! text.containsOnly("0123456789.") || text.indexOfChar('.') != text.lastIndexOfChar('.')
        || text == ".")
        return std::nullopt;
    const double value = text.getDoubleValue();
    // A long enough digit string can overflow to infinity, so it is refused here.
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Capping the text at five digits keeps getIntValue from overflowing. Then, for example, "99999"
// passes that check but fails the maxSide bound.
std::optional<int> parseSide(const juce::String& text)
{
    if (text.isEmpty() || text.length() > 5 || ! text.containsOnly("0123456789"))
        return std::nullopt;
    const int value = text.getIntValue();
    return value >= 1 && value <= maxSide ? std::optional<int>(value) : std::nullopt;
}

juce::String helpText()
{
    return R"(kestrune-snapshot: writes a PNG picture of the Kestrune editor, as a host would show it.

Usage: kestrune-snapshot [options] -o OUT.png

  -o OUT.png               the picture to write; it is replaced only once it has been made
  --preset FILE            start from a preset or exported state file (.kestrune)
  --sample1 FILE           load a sample into layer 1 as a user load would
  --sample2 FILE           the same for layer 2
  --set ID=VALUE           set a parameter by identifier to a plain value; repeatable
  --midi FILE.mid          play this MIDI file first (48 kHz, blocks of 512), so that playheads
                           and the keyboard show what is sounding
  --at SECONDS             how much of the MIDI file to play before the picture, default 0
  --size WxH               the window size in units, default 1100x729; any size from 1x1 to
                           8192x8192, letterboxed as a host shows it
  --scheme dark|light      the colour scheme, default light
  --layer 1|2              the layer the editor shows as selected, default 1
  --scale FACTOR           device pixels per unit, above 0 and up to 4, default 1
  --help                   this text
  --version                the program's version

The picture needs no display. Errors: one sentence on standard error, exit code 2, no output file.
)";
}
} // namespace

SnapshotOptions parseSnapshotOptions(const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    SnapshotOptions options;
    juce::StringArray forwarded;
    std::set<juce::String> seen;
    // Each of these may be given only once. The input options are forwarded in order and may
    // repeat; checking their repeats and values is left to render::parseOptions.
    static const std::set<juce::String> own { "-o", "--at", "--size", "--scheme", "--layer", "--scale" };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];
        if (option == "--help")
        {
            options.showHelp = true;
            continue;
        }
        if (option == "--version")
        {
            options.showVersion = true;
            continue;
        }
        const bool isOwn = own.count(option) != 0;
        if (! isOwn && inputOptions.count(option) == 0)
        {
            if (option.startsWith("-"))
                throw RenderError("unknown option " + option + " (see --help).");
            throw RenderError("unexpected argument \"" + option + "\" (options come as --name value; see --help).");
        }
        // Every option other than --help and --version consumes the next argument as its value,
        // even if that argument starts with "-".
        if (i + 1 >= arguments.size())
            throw RenderError("option " + option + " needs a value (see --help).");
        const auto value = arguments[++i];
        if (! isOwn)
        {
            forwarded.add(option);
            forwarded.add(value);
            continue;
        }
        if (! seen.insert(option).second)
            throw RenderError("option " + option + " is given more than once.");

        if (option == "-o")
        {
            if (value.isEmpty())
                throw RenderError("option -o needs a file name.");
            options.output = workingDirectory.getChildFile(value);
        }
        else if (option == "--at")
        {
            const auto seconds = parseDecimal(value);
            if (! seconds || *seconds > maxAtSeconds)
                throw RenderError("--at " + value + ": the time must be a number of seconds from 0 to 3600.");
            options.atSeconds = *seconds;
        }
        else if (option == "--size")
        {
            // Take "1100x729": x is 4, giving 1100 and 729. If there is no 'x', x is -1, and a
            // leading 'x' gives 0; x <= 0 refuses both.
            const auto x = value.indexOfChar('x');
            const auto width = parseSide(value.substring(0, x));
            const auto height = parseSide(value.substring(x + 1));
            if (x <= 0 || ! width || ! height)
                throw RenderError("--size " + value + ": expected WIDTHxHEIGHT, each from 1 to 8192, such as 1100x729.");
            options.width = *width;
            options.height = *height;
        }
        else if (option == "--scheme")
        {
            if (value != "dark" && value != "light")
                throw RenderError("--scheme " + value + ": the scheme must be dark or light.");
            options.dark = value == "dark";
        }
        else if (option == "--layer")
        {
            if (value != "1" && value != "2")
                throw RenderError("--layer " + value + ": the layer must be 1 or 2.");
            // "1" and "2" become layer indices 0 and 1.
            options.layer = value.getIntValue() - 1;
        }
        else if (option == "--scale")
        {
            const auto scale = parseDecimal(value);
            if (! scale || *scale <= 0.0 || *scale > maxScale)
                throw RenderError("--scale " + value + ": the scale must be a number above 0 and up to 4.");
            options.scale = static_cast<float>(*scale);
        }
    }

    // Help and version need no -o, and they skip parsing the forwarded options, so bad input
    // options go unreported in this case.
    if (options.showHelp || options.showVersion)
        return options;
    if (options.output == juce::File())
        throw RenderError("no output file: give one with -o OUT.png (see --help).");

    // The forwarded list gains the same output as an absolute path, and its file names are
    // resolved against the same working directory.
    forwarded.add("-o");
    forwarded.add(options.output.getFullPathName());
    options.inputs = render::parseOptions(forwarded, workingDirectory);
    return options;
}

juce::Image renderSnapshot(const SnapshotOptions& options)
{
    render::ScratchFolder scratch;
    auto processor = render::createConfiguredProcessor(options.inputs, scratch.folder());

    if (options.inputs.midi != juce::File())
    {
        const auto schedule = render::readMidiFile(options.inputs.midi, playSampleRate);
        // For example, --at 1.5 gives 72000 samples: 140 full blocks of 512, then a final block of
        // 320. With --at 0 the processor is prepared but receives no blocks.
        const auto total = static_cast<juce::int64>(std::llround(options.atSeconds * playSampleRate));
        processor->setRateAndBufferSizeDetails(playSampleRate, playBlockSize);
        processor->prepareToPlay(playSampleRate, playBlockSize);
        juce::AudioBuffer<float> buffer(2, playBlockSize);
        juce::MidiBuffer midi;
        size_t next = 0;
        for (juce::int64 start = 0; start < total; start += playBlockSize)
        {
            const int length = static_cast<int>(std::min<juce::int64>(playBlockSize, total - start));
            midi.clear();
            // next only moves forward, so each event goes out once, with its offset inside the
            // block that holds its sample, provided the schedule is in sample order. Events at or
            // after the total are never sent.
            for (; next < schedule.events.size() && schedule.events[next].sample < start + length; ++next)
                midi.addEvent(schedule.events[next].message, static_cast<int>(schedule.events[next].sample - start));
            // The final, shorter block resizes without reallocating, and clearing the buffer gives
            // the processor silence as input on every block.
            buffer.setSize(2, length, false, false, true);
            buffer.clear();
            processor->processBlock(buffer, midi);
        }
    }

    // No appearance file: the scheme is the one asked for, and nothing of the user's is read.
    KestruneEditor editor(*processor, juce::File(), false);
    editor.applyTheme(options.dark);
    editor.selectLayer(options.layer);
    editor.setBounds(0, 0, options.width, options.height);   // as a host sizes its window, constrained or not
    // The image is width × scale by height × scale pixels, since scale multiplies the local
    // bounds.
    auto image = editor.createComponentSnapshot(editor.getLocalBounds(), true, options.scale);
    return image;
}

int runSnapshotCommand(const juce::StringArray& arguments, std::FILE* out, std::FILE* err)
{
    try
    {
        const auto options = parseSnapshotOptions(arguments, juce::File::getCurrentWorkingDirectory());
        if (options.showHelp)
        {
            std::fputs(helpText().toRawUTF8(), out);
            return 0;
        }
        if (options.showVersion)
        {
            std::fprintf(out, "kestrune-snapshot %s\n", identity::versionString);
            return 0;
        }

        const auto image = renderSnapshot(options);
        // The PNG goes to a temporary file and replaces the output only after the whole write
        // succeeds. If anything throws, the temporary object removes its file, so no partial
        // picture is left.
        juce::TemporaryFile temporary(options.output);
        {
            juce::FileOutputStream stream(temporary.getFile());
            juce::PNGImageFormat png;
            // Writing is attempted only when the stream opened. The status check after flush also
            // catches errors that appear only when the buffered data is written.
            const bool written = stream.openedOk() && png.writeImageToStream(image, stream);
            stream.flush();
            if (! written || stream.getStatus().failed())
                throw RenderError(options.output.getFullPathName() + ": the picture could not be written.");
        }
        // The inner block has closed the stream, so the finished file is complete before it is
        // moved over the target.
        if (! temporary.overwriteTargetFileWithTemporary())
            throw RenderError(options.output.getFullPathName() + ": the picture could not be written.");

        std::fprintf(out, "%s: %d x %d pixels\n", options.output.getFullPathName().toRawUTF8(), image.getWidth(),
                     image.getHeight());
        return 0;
    }
    catch (const RenderError& error)
    {
        // Errors the user can act on print one sentence and exit with 2. Unexpected exceptions are
        // reported as internal errors and exit with 1.
        std::fprintf(err, "kestrune-snapshot: %s\n", error.sentence().toRawUTF8());
        return 2;
    }
    catch (const std::exception& error)
    {
        std::fprintf(err, "kestrune-snapshot: internal error: %s\n", error.what());
        return 1;
    }
}
} // namespace kestrune::snapshot
