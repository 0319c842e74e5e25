/*
 * Defines the parameter set and translates identifiers. A table of per-layer specs is expanded for
 * each layer into float parameters such as "1root" and "2root", followed by the quality choice and
 * the mute, reverse and exit-loop switches. Under LV2 the tree holds each parameter under its
 * lv2Symbol, and treeId and documentId convert between the two forms. buildLayerMaps runs once in
 * the constructor: it resolves each layer's raw atomic values by short name into layerParameters,
 * then into the fixed LayerValues fields that the audio thread reads. param and setParam read and
 * write by layer and short name.
 */
#include "processor/KestruneProcessor.h"

namespace
{
// One row per per-layer parameter. It is expanded once for each layer, so a new row adds a
// parameter to both layers.
struct LayerParameterSpec
{
    const char* name;
    const char* group;   // prefix of the display name after the layer number
    const char* label;
    // An interval of 1 makes the parameter step in whole numbers (keys, modes, polyphony); 0 makes
    // it continuous.
    float minimum, maximum, interval, defaultValue;
};

// Host order. Identifiers, names, ranges and defaults are stored in projects and presets.
constexpr LayerParameterSpec layerParameterSpecs[] = {
    { "root", "", "Root", 0, 127, 1, 60 },
    { "loop", "", "Loop", 0, 1, 1, 0 },
    { "start", "", "Loop start", 0, 1, 0, 0 },
    { "end", "", "Loop end", 0, 1, 0, 1 },
    { "attack", "", "Attack", 0.001f, 5, 0, 0.01f },
    { "decay", "", "Decay", 0.001f, 5, 0, 0.2f },
    { "sustain", "", "Sustain", 0, 1, 0, 1 },
    { "release", "", "Release", 0.005f, 10, 0, 0.3f },
    { "level", "", "Level", 0, 1, 0, 0.7f },
    { "pan", "", "Pan", -1, 1, 0, 0 },
    { "keylo", "", "Low key", 0, 127, 1, 0 },
    { "keyhi", "", "High key", 0, 127, 1, 127 },
    { "vello", "", "Low velocity", 1, 127, 1, 1 },
    { "velhi", "", "High velocity", 1, 127, 1, 127 },
    { "tune", "", "Tune", -24, 24, 0.01f, 0 },
    { "keytrack", "", "Keyboard tracking", 0, 200, 1, 100 },
    { "poly", "", "Polyphony", 1, 32, 1, 16 },
    { "playstart", "", "Sample start", 0, 1, 0, 0 },
    { "playend", "", "Sample end", 0, 1, 0, 1 },
    { "crossfade", "", "Loop crossfade", 0, 2000, 1, 0 },
    { "loopmode", "", "Loop direction", 0, 2, 1, 0 },
    { "filter", "", "Filter mode", 0, 3, 1, 0 },
    { "cutoff", "", "Cutoff", 20, 20000, 0, 18000 },
    { "reso", "", "Resonance", 0, 1, 0, 0 },
    { "fvelo", "", "Filter velocity", -4, 4, 0, 0 },
    { "fkey", "", "Filter key tracking", -2, 2, 0, 0 },
    { "fwheel", "", "Filter wheel", -4, 4, 0, 0 },
    { "ampvelo", "", "Amp velocity", 0, 1, 0, 1 },
    { "ampdepth", "", "Amp envelope depth", 0, 1, 0, 1 },
    { "pitchattack", "pitch ", "attack", 0.001f, 5, 0, 0.01f },
    { "pitchdecay", "pitch ", "decay", 0.001f, 5, 0, 0.2f },
    { "pitchsustain", "pitch ", "sustain", 0, 1, 0, 1 },
    { "pitchrelease", "pitch ", "release", 0.005f, 10, 0, 0.3f },
    { "pitchdepth", "pitch ", "depth", -48, 48, 0, 0 },
    { "pitchvelo", "pitch ", "velocity", 0, 1, 0, 0 },
    { "filterattack", "filter ", "attack", 0.001f, 5, 0, 0.01f },
    { "filterdecay", "filter ", "decay", 0.001f, 5, 0, 0.2f },
    { "filtersustain", "filter ", "sustain", 0, 1, 0, 1 },
    { "filterrelease", "filter ", "release", 0.005f, 10, 0, 0.3f },
    { "filterdepth", "filter ", "depth", -8, 8, 0, 0 },
    { "filtervelo", "filter ", "velocity", 0, 1, 0, 0 },
    { "plforate", "p LFO ", "rate", 0.05f, 20, 0, 1 },
    { "plfodepth", "p LFO ", "depth", 0, 24, 0, 0 },
    { "plfovelo", "p LFO ", "velocity", 0, 1, 0, 0 },
    { "plfokey", "p LFO ", "key tracking", -2, 2, 0, 0 },
    { "plfowheel", "p LFO ", "wheel", 0, 1, 0, 0 },
    { "flforate", "f LFO ", "rate", 0.05f, 20, 0, 1 },
    { "flfodepth", "f LFO ", "depth", 0, 8, 0, 0 },
    { "flfovelo", "f LFO ", "velocity", 0, 1, 0, 0 },
    { "flfokey", "f LFO ", "key tracking", -2, 2, 0, 0 },
    { "flfowheel", "f LFO ", "wheel", 0, 1, 0, 0 },
    { "alforate", "a LFO ", "rate", 0.05f, 20, 0, 1 },
    { "alfodepth", "a LFO ", "depth", 0, 1, 0, 0 },
    { "alfovelo", "a LFO ", "velocity", 0, 1, 0, 0 },
    { "alfokey", "a LFO ", "key tracking", -2, 2, 0, 0 },
    { "alfowheel", "a LFO ", "wheel", 0, 1, 0, 0 },
};

// Used by both lv2Symbol and documentId, so that each stays the other's inverse.
constexpr const char* lv2LayerPrefix = "layer";

// The identifier as the tree holds it: the LV2 form gives each parameter its LV2 symbol.
juce::ParameterID idFor(const juce::String& identifier, bool lv2)
{
    // Every parameter carries version hint 1.
    return { lv2 ? KestruneProcessor::lv2Symbol(identifier) : identifier, 1 };
}
} // namespace

juce::String KestruneProcessor::lv2Symbol(const juce::String& id)
{
    // A symbol may not start with a digit, and JUCE's LV2 client would turn "1tune" and "2tune"
    // alike into "_tune": the layer digit moves behind a word. "1tune" -> "layer1_tune",
    // "playbackQuality" stays. LV2 hosts store these in their projects: never change them.
    const auto digit = id.substring(0, 1).getIntValue();
    // getIntValue of a non-digit gives 0, so only ids that start with 1 or 2 and have more
    // characters are renamed; "playbackQuality" yields 0 and is kept.
    if (id.length() < 2 || (digit != 1 && digit != 2))
        return id;
    // "2mute" -> "layer" + "2" + "_" + "mute" = "layer2_mute".
    return lv2LayerPrefix + id.substring(0, 1) + "_" + id.substring(1);
}

juce::String KestruneProcessor::treeId(const juce::String& id) const
{
    return wrapperType == wrapperType_LV2 ? lv2Symbol(id) : id;
}

juce::String KestruneProcessor::documentId(const juce::String& treeIdentifier) const
{
    // "layer1_tune" -> "1tune"; every other id is its own.
    const juce::String prefix(lv2LayerPrefix);
    const auto digitAt = prefix.length();
    // Outside LV2, or when the character after the layer digit is not '_', the identifier passes
    // through unchanged. For "layer1_tune", digitAt is 5, [5] is '1' and [6] is '_'.
    if (wrapperType != wrapperType_LV2 || ! treeIdentifier.startsWith(prefix) || treeIdentifier[digitAt + 1] != '_')
        return treeIdentifier;
    // substring(5, 6) is "1" and substring(7) is "tune", giving "1tune".
    return treeIdentifier.substring(digitAt, digitAt + 1) + treeIdentifier.substring(digitAt + 2);
}

void KestruneProcessor::announceParameterValuesToLv2Host()
{
    // JUCE's LV2 client sends a parameter's value (a patch:Set on the out port, in the next run)
    // only when the processor reports a change, and does not answer patch:Get: hosts would show
    // every parameter at 0 until it moved. Reporting each current value, unchanged, has it send
    // them all; its out port's declared minimum size holds one message per parameter. Listeners
    // that keep values (the tree's adapters, editor attachments) see their own value again and
    // do nothing.
    if (wrapperType != wrapperType_LV2)
        return;
    // Reports the normalised value the parameter already holds, so no value changes, yet the LV2
    // client queues a message for each parameter.
    for (auto* each : getParameters())
        each->sendValueChangedMessageToListeners(each->getValue());
}

// Takes a document identifier and looks it up under its tree form. A name that matches no
// parameter gives nullptr.
juce::RangedAudioParameter* KestruneProcessor::parameter(const juce::String& id) const
{
    return parameters.getParameter(treeId(id));
}

juce::AudioProcessorValueTreeState::ParameterLayout KestruneProcessor::layout()
{
    return layout(false);
}

// Parameters are added in host order: layer 1's whole table, then layer 2's, then the quality
// choice, then the six switches in the order listed.
juce::AudioProcessorValueTreeState::ParameterLayout KestruneProcessor::layout(bool lv2)
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    const auto switchParameter = [lv2](const char* identifier, const char* name)
    { return std::make_unique<juce::AudioParameterBool>(idFor(identifier, lv2), name, false); };

    for (int layer = 0; layer < kestrune::numLayers; ++layer)
    {
        // Layers are numbered from 1 in identifiers and names, while layer indices start at 0.
        const juce::String digit(layer + 1);
        // For example, the row "pitchattack" becomes id "1pitchattack" and display name "1 pitch
        // attack".
        for (const auto& spec : layerParameterSpecs)
            result.add(std::make_unique<juce::AudioParameterFloat>(
                idFor(digit + spec.name, lv2),
                digit + " " + spec.group + spec.label,
                juce::NormalisableRange<float>(spec.minimum, spec.maximum, spec.interval),
                spec.defaultValue));
    }

    // Index 0 is "Fast", and the raw value is 0 or 1; isHighQuality tests it against 0.5.
    result.add(std::make_unique<juce::AudioParameterChoice>(
        idFor("playbackQuality", lv2), "Playback quality", juce::StringArray { "Fast", "High quality" }, 0));
    result.add(switchParameter("1mute", "1 Mute"));
    result.add(switchParameter("2mute", "2 Mute"));
    result.add(switchParameter("1reverse", "1 Reverse playback"));
    result.add(switchParameter("1exitloop", "1 Exit loop on release"));
    result.add(switchParameter("2reverse", "2 Reverse playback"));
    result.add(switchParameter("2exitloop", "2 Exit loop on release"));
    return result;
}

void KestruneProcessor::buildLayerMaps()
{
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        if (withId == nullptr)
            continue;

        // Translated back to the document form, so the keys below are the same in every format.
        const auto identifier = documentId(withId->paramID);
        if (identifier.length() < 2)
            continue;

        // Ids that do not start with a layer digit (such as "playbackQuality") give 0 and are
        // skipped.
        const int digit = identifier.substring(0, 1).getIntValue();
        if (digit != 1 && digit != 2)
            continue;

        // Keyed by short name: "2exitloop" goes to layerParameters[1]["exitloop"].
        layerParameters[digit - 1][identifier.substring(1).toStdString()] =
            parameters.getRawParameterValue(withId->paramID);
    }

    for (int layer = 0; layer < kestrune::numLayers; ++layer)
    {
        auto& v = layerValues[layer];
        const auto& map = layerParameters[layer];
        // map.at throws when a name is missing, so construction fails rather than leaving a
        // LayerValues field null.
        const auto at = [&map](const char* name) -> LayerValues::Value { return map.at(name); };
        // Aggregate initialisation: the order of these names must match the order of the fields in
        // LayerValues.
        v = { at("root"), at("loop"), at("start"), at("end"), at("attack"), at("decay"),
              at("sustain"), at("release"), at("level"), at("pan"), at("keylo"), at("keyhi"),
              at("vello"), at("velhi"), at("tune"), at("keytrack"), at("poly"), at("playstart"),
              at("playend"), at("crossfade"), at("loopmode"), at("filter"), at("cutoff"),
              at("reso"), at("fvelo"), at("fkey"), at("fwheel"), at("ampvelo"), at("ampdepth"),
              at("pitchattack"), at("pitchdecay"), at("pitchsustain"), at("pitchrelease"),
              at("pitchdepth"), at("pitchvelo"), at("filterattack"), at("filterdecay"),
              at("filtersustain"), at("filterrelease"), at("filterdepth"), at("filtervelo"),
              at("plforate"), at("plfodepth"), at("plfovelo"), at("plfokey"), at("plfowheel"),
              at("flforate"), at("flfodepth"), at("flfovelo"), at("flfokey"), at("flfowheel"),
              at("alforate"), at("alfodepth"), at("alfovelo"), at("alfokey"), at("alfowheel"),
              at("mute"), at("reverse"), at("exitloop") };
    }
}

// Returns the parameter's plain value (such as 60 for root), not its normalised one. An
// out-of-range layer or an unknown name gives 0.
float KestruneProcessor::param(int layer, const char* name) const
{
    if (layer < 0 || layer >= kestrune::numLayers)
        return 0.0f;

    const auto& map = layerParameters[layer];
    const auto found = map.find(name);
    return found != map.end() ? found->second->load() : 0.0f;
}

void KestruneProcessor::setParam(int layer, const char* name, float value)
{
    // Builds the document id from layer + 1 and converts the plain value to 0..1 for the host. A
    // name that matches no parameter is ignored.
    if (auto* target = parameter(juce::String(layer + 1) + name))
        target->setValueNotifyingHost(target->convertTo0to1(value));
}

bool KestruneProcessor::isHighQuality() const
{
    // Null until the constructor has resolved the quality parameter, and then reported as not high
    // quality.
    return playbackQuality != nullptr && playbackQuality->load() >= 0.5f;
}

void KestruneProcessor::setHighQuality(bool on)
{
    if (auto* quality = parameter("playbackQuality"))
    {
        // The begin and end gestures make the host record the switch as one edit.
        quality->beginChangeGesture();
        quality->setValueNotifyingHost(on ? 1.0f : 0.0f);
        quality->endChangeGesture();
    }
}
