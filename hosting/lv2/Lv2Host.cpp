/*
 * Hosts LV2 plug-ins through lilv. UridMap hands out URIDs counting up from 1 and keeps each
 * string, so unmap can return it. Bundle owns a lilv world loaded with the specification path and
 * one bundle folder, and lists that bundle's plug-ins, ports and writable parameters. HostedPlugin
 * offers the map, unmap, options and bounded-block-length features, then connects control ports to
 * its own floats and atom ports to its own sequence buffers. process writes queued patch:Set
 * objects and MIDI into the first atom input, runs the plug-in, and reads float patch:Set replies
 * from the first atom output.
 */
#include "hosting/lv2/Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrune::lv2
{
namespace
{
// Debian installs the LV2 specifications here (package lv2-dev, with liblilv-dev).
constexpr const char* specificationPath = "/usr/lib/lv2";
// Room for the events of one block in each direction; more than JUCE's minimum (about 16 KB).
constexpr std::uint32_t sequenceBytes = 1 << 16;
// This is the room reserved for queued and received parameter changes. In process, received
// changes beyond it are dropped.
constexpr std::size_t maxParameterChanges = 4096;
// The subject URI of the state documents that saveState and stateDocument write.
constexpr const char* stateSubject = "urn:kestrune-host:state";

// Owns a LilvNode and frees it when it leaves scope. Copying is deleted so the node is freed only
// once.
struct Node
{
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    LilvNode* node;
};

// Integer nodes count as numbers too. A missing or non-numeric node gives the fallback, which is
// NaN for parameter bounds.
float floatOf(const LilvNode* node, float fallback)
{
    return node != nullptr && (lilv_node_is_float(node) || lilv_node_is_int(node)) ? lilv_node_as_float(node) : fallback;
}
} // namespace

UridMap::UridMap()
{
    // Each handle points at this object so the C callbacks can reach it. The feature structs
    // therefore hold this address, and the map must outlive any plug-in given them.
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); };
    unmapData.handle = this;
    unmapData.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<const UridMap*>(handle)->unmap(urid); };
}

LV2_URID UridMap::map(const char* uri)
{
    const std::lock_guard<std::mutex> guard(lock);
    // try_emplace inserts the next id only when the URI is new. The ids start at 1 because 0 is
    // not a valid URID: the first URI gets 1, the second gets 2, and mapping the first again
    // returns 1.
    const auto [found, added] = ids.try_emplace(uri, static_cast<LV2_URID>(uris.size() + 1));
    // Each string is held through a unique_ptr, so the c_str pointers handed out by unmap stay put
    // when the vector grows.
    if (added)
        uris.push_back(std::make_unique<std::string>(uri));
    return found->second;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    const std::lock_guard<std::mutex> guard(lock);
    // URID 0, or one never handed out, gives null.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

//==============================================================================
std::unique_ptr<Bundle> Bundle::load(const juce::File& folder, juce::String& error)
{
    if (! folder.isDirectory() || ! folder.getChildFile("manifest.ttl").existsAsFile())
    {
        error = "it is not an LV2 bundle (a folder with a manifest.ttl)";
        return nullptr;
    }

    // LV2_PATH is set before load_all, so lilv loads the bundles on the specification path
    // alongside the one requested below.
    auto* world = lilv_world_new();
    {
        const Node path(lilv_new_string(world, specificationPath));
        lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path.node);
    }
    lilv_world_load_all(world);

    // The trailing slash makes this a directory URI. plugins() compares this same text with each
    // plug-in's bundle URI.
    const auto folderPath = folder.getFullPathName() + "/";
    auto* uri = lilv_new_file_uri(world, nullptr, folderPath.toRawUTF8());
    const juce::String uriText(lilv_node_as_uri(uri));
    lilv_world_load_bundle(world, uri);
    lilv_node_free(uri);

    // The world is owned by the bundle from here on, so returning null on failure frees it through
    // the unique_ptr.
    std::unique_ptr<Bundle> bundle(new Bundle(world, uriText));
    if (bundle->plugins().empty())
    {
        error = "the bundle holds no LV2 plug-in";
        return nullptr;
    }
    return bundle;
}

Bundle::Bundle(LilvWorld* world, juce::String uri) : lilvWorld(world), bundleUri(std::move(uri)) {}

Bundle::~Bundle()
{
    lilv_world_free(lilvWorld);
}

// The world also holds whatever was found on the specification path, so only plug-ins whose bundle
// URI matches this bundle's are listed.
std::vector<const LilvPlugin*> Bundle::plugins() const
{
    std::vector<const LilvPlugin*> result;
    const auto* all = lilv_world_get_all_plugins(lilvWorld);
    LILV_FOREACH (plugins, i, all)
    {
        const auto* plugin = lilv_plugins_get(all, i);
        if (juce::String(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin))) == bundleUri)
            result.push_back(plugin);
    }
    return result;
}

const LilvPlugin* Bundle::find(const juce::String& uri) const
{
    for (const auto* plugin : plugins())
        if (juce::String(lilv_node_as_uri(lilv_plugin_get_uri(plugin))) == uri)
            return plugin;
    return nullptr;
}

// Gives the first value lilv finds for the predicate, or an empty string when there is none.
juce::String Bundle::string(const LilvNode* subject, const char* predicate) const
{
    const Node p(lilv_new_uri(lilvWorld, predicate));
    const Node value(lilv_world_get(lilvWorld, subject, p.node, nullptr));
    return value.node != nullptr ? juce::String::fromUTF8(lilv_node_as_string(value.node)) : juce::String();
}

std::vector<Port> Bundle::ports(const LilvPlugin* plugin) const
{
    const Node audio(lilv_new_uri(lilvWorld, LV2_CORE__AudioPort));
    const Node control(lilv_new_uri(lilvWorld, LV2_CORE__ControlPort));
    const Node atom(lilv_new_uri(lilvWorld, LV2_ATOM__AtomPort));
    const Node input(lilv_new_uri(lilvWorld, LV2_CORE__InputPort));
    const Node midi(lilv_new_uri(lilvWorld, LV2_MIDI__MidiEvent));

    std::vector<Port> result;
    for (std::uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index(plugin, i);
        Port entry;
        entry.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        // Port classes other than audio, control and atom leave kind as Port sets it by default.
        entry.input = lilv_port_is_a(plugin, port, input.node);
        if (lilv_port_is_a(plugin, port, audio.node))
            entry.kind = Port::Kind::audio;
        else if (lilv_port_is_a(plugin, port, control.node))
            entry.kind = Port::Kind::control;
        else if (lilv_port_is_a(plugin, port, atom.node))
            entry.kind = Port::Kind::atom;
        // The midi flag is set only for atom ports that declare support for MIDI events.
        entry.midi = entry.kind == Port::Kind::atom && lilv_port_supports_event(plugin, port, midi.node);

        LilvNode* defaultNode = nullptr;
        // Only the default is fetched; a port without one gets 0.
        lilv_port_get_range(plugin, port, &defaultNode, nullptr, nullptr);
        entry.defaultValue = floatOf(defaultNode, 0.0f);
        lilv_node_free(defaultNode);
        result.push_back(entry);
    }
    return result;
}

std::vector<Parameter> Bundle::parameters(const LilvPlugin* plugin) const
{
    lilv_plugin_get_num_ports(plugin);   // makes lilv read the plug-in's data files
    const Node writable(lilv_new_uri(lilvWorld, LV2_PATCH__writable));
    const Node minimum(lilv_new_uri(lilvWorld, LV2_CORE__minimum));
    const Node maximum(lilv_new_uri(lilvWorld, LV2_CORE__maximum));
    const Node defaultValue(lilv_new_uri(lilvWorld, LV2_CORE__default));

    std::vector<Parameter> result;
    // Parameters are the nodes the plug-in lists as patch:writable. Each one's label, minimum,
    // maximum and default are read from the world, and missing numbers become NaN.
    auto* nodes = lilv_world_find_nodes(lilvWorld, lilv_plugin_get_uri(plugin), writable.node, nullptr);
    LILV_FOREACH (nodes, i, nodes)
    {
        const auto* node = lilv_nodes_get(nodes, i);
        const auto number = [this, node](const Node& predicate)
        {
            const Node value(lilv_world_get(lilvWorld, node, predicate.node, nullptr));
            return floatOf(value.node, NAN);
        };
        result.push_back({ lilv_node_as_uri(node), string(node, "http://www.w3.org/2000/01/rdf-schema#label"),
                           number(minimum), number(maximum), number(defaultValue) });
    }
    lilv_nodes_free(nodes);
    // Sorting by URI gives a fixed order that does not depend on lilv's iteration order.
    std::sort(result.begin(), result.end(), [](const Parameter& a, const Parameter& b) { return a.uri < b.uri; });
    return result;
}

std::unique_ptr<HostedPlugin> Bundle::create(const LilvPlugin* plugin, double sampleRate, std::uint32_t maxBlockLength,
                                             juce::String& error)
{
    // The constructor does the instantiation; a null lilvInstance is how it reports failure.
    std::unique_ptr<HostedPlugin> hosted(new HostedPlugin(*this, plugin, sampleRate, maxBlockLength));
    if (hosted->lilvInstance == nullptr)
    {
        error = "the plug-in could not be instantiated";
        return nullptr;
    }
    return hosted;
}

//==============================================================================
HostedPlugin::HostedPlugin(Bundle& owner, const LilvPlugin* plugin, double sampleRate, std::uint32_t maxBlockLength)
    : bundle(owner), lilvPlugin(plugin), blockLength(maxBlockLength)
{
    // URIDs are mapped once here, so process and the state callbacks compare plain integers.
    auto& urids = bundle.urids();
    midiEvent = urids.map(LV2_MIDI__MidiEvent);
    patchSet = urids.map(LV2_PATCH__Set);
    patchProperty = urids.map(LV2_PATCH__property);
    patchValue = urids.map(LV2_PATCH__value);
    atomFloat = urids.map(LV2_ATOM__Float);
    atomChunk = urids.map(LV2_ATOM__Chunk);
    atomSequence = urids.map(LV2_ATOM__Sequence);
    atomString = urids.map(LV2_ATOM__String);
    atomObject = urids.map(LV2_ATOM__Object);
    atomBlank = urids.map(LV2_ATOM__Blank);
    const auto atomInt = urids.map(LV2_ATOM__Int);
    // The forge uses the same map, so the URIDs it writes match those compared in process.
    lv2_atom_forge_init(&forge, urids.mapFeature());

    // The block sizes, sequence size and rate are members because the options below hold pointers
    // to them; they must live as long as the instance.
    maxBlock = nominalBlock = static_cast<std::int32_t>(maxBlockLength);
    sequenceSize = static_cast<std::int32_t>(sequenceBytes);
    rate = static_cast<float>(sampleRate);
    const auto option = [&](const char* key, LV2_URID type, const void* value)
    {
        return LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, urids.map(key), sizeof(std::int32_t), type, value };
    };
    // The list ends with an all-zero option, the terminator the LV2 options feature expects.
    options = { option(LV2_BUF_SIZE__minBlockLength, atomInt, &minBlock),
                option(LV2_BUF_SIZE__maxBlockLength, atomInt, &maxBlock),
                option(LV2_BUF_SIZE__nominalBlockLength, atomInt, &nominalBlock),
                option(LV2_BUF_SIZE__sequenceSize, atomInt, &sequenceSize),
                option(LV2_PARAMETERS__sampleRate, atomFloat, &rate),
                LV2_Options_Option { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
    // featureList points into featureStorage, and the options feature points into options, so
    // neither vector may change after instantiation. boundedBlockLength carries no data; offering
    // it promises that blocks never exceed the maximum.
    featureStorage = { { LV2_URID__map, urids.mapFeature() },
                       { LV2_URID__unmap, urids.unmapFeature() },
                       { LV2_OPTIONS__options, options.data() },
                       { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
    for (const auto& feature : featureStorage)
        featureList.push_back(&feature);
    // The feature array handed to lilv must be null-terminated.
    featureList.push_back(nullptr);

    // Parameter URIs are mapped ahead of time, so setParameter only has to look them up.
    for (const auto& parameter : bundle.parameters(plugin))
        parameterUrids[parameter.uri] = urids.map(parameter.uri.toRawUTF8());
    pending.reserve(maxParameterChanges);
    changes.reserve(maxParameterChanges);

    lilvInstance = lilv_plugin_instantiate(plugin, sampleRate, featureList.data());
    // On failure no ports are connected; the destructor and create both check for a null instance.
    if (lilvInstance == nullptr)
        return;

    portList = bundle.ports(plugin);
    controls.resize(portList.size());
    for (std::uint32_t i = 0; i < portList.size(); ++i)
    {
        const auto& port = portList[i];
        if (port.kind == Port::Kind::control)
        {
            // Each control starts at its default and is connected by address. controls was sized
            // before this loop and must not be resized afterwards.
            controls[i] = port.defaultValue;
            lilv_instance_connect_port(lilvInstance, i, &controls[i]);
        }
        else if (port.kind == Port::Kind::audio && ! port.input)
            audioOutputs.push_back(i);
        else if (port.kind == Port::Kind::atom)
            (port.input ? atomInputs : atomOutputs).push_back(i);
    }
    // One sequence buffer per atom port, inputs first; events go to the first input.
    atomIn.assign(atomInputs.size() * sequenceBytes / sizeof(std::uint64_t), 0);
    // Each atom port gets sequenceBytes of 64-bit words in one contiguous vector per direction,
    // and port i's buffer starts i * words in.
    atomOut.assign(atomOutputs.size() * sequenceBytes / sizeof(std::uint64_t), 0);
    // With 1 << 16 bytes this is 65536 / 8 = 8192 words per port.
    const auto words = sequenceBytes / sizeof(std::uint64_t);
    for (std::size_t i = 0; i < atomInputs.size(); ++i)
        lilv_instance_connect_port(lilvInstance, atomInputs[i], atomIn.data() + i * words);
    for (std::size_t i = 0; i < atomOutputs.size(); ++i)
        lilv_instance_connect_port(lilvInstance, atomOutputs[i], atomOut.data() + i * words);
}

HostedPlugin::~HostedPlugin()
{
    // A failed instantiation leaves nothing to deactivate or free.
    if (lilvInstance == nullptr)
        return;
    // The instance is deactivated before it is freed, as LV2 requires.
    deactivate();
    lilv_instance_free(lilvInstance);
}

void HostedPlugin::activate()
{
    // Calling activate twice activates the instance only once; deactivate works the same way.
    if (! active)
        lilv_instance_activate(lilvInstance);
    active = true;
}

void HostedPlugin::deactivate()
{
    if (active)
        lilv_instance_deactivate(lilvInstance);
    active = false;
}

bool HostedPlugin::setParameter(const juce::String& uri, float value)
{
    const auto found = parameterUrids.find(uri);
    if (found == parameterUrids.end())
        return false;
    // Unknown URIs are refused. Known ones wait until the next process call.
    pending.push_back({ found->second, value });
    return true;
}

juce::String HostedPlugin::uriOf(LV2_URID urid) const
{
    const auto* uri = bundle.urids().unmap(urid);
    return uri != nullptr ? juce::String::fromUTF8(uri) : juce::String();
}

void HostedPlugin::process(juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi)
{
    // Frames are clipped to the block length given at creation: a 1024-sample buffer with a
    // 512-frame block renders 512 frames.
    const auto frames = static_cast<std::uint32_t>(std::min(output.getNumSamples(), static_cast<int>(blockLength)));
    const auto words = sequenceBytes / sizeof(std::uint64_t);

    for (std::size_t i = 0; i < atomInputs.size(); ++i)
    {
        // Every atom input is rebuilt each block as a fresh sequence; only the first receives
        // events, and the others stay empty.
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(atomIn.data() + i * words), sequenceBytes);
        LV2_Atom_Forge_Frame sequence;
        // A unit of 0 makes event times frame offsets.
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (i == 0)
        {
            // All queued changes go first, at frame 0, as patch:Set objects with float values, so
            // they come before any MIDI in the same block.
            for (const auto& change : pending)
            {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_frame_time(&forge, 0);
                lv2_atom_forge_object(&forge, &object, 0, patchSet);
                lv2_atom_forge_key(&forge, patchProperty);
                lv2_atom_forge_urid(&forge, change.property);
                lv2_atom_forge_key(&forge, patchValue);
                lv2_atom_forge_float(&forge, change.value);
                lv2_atom_forge_pop(&forge, &object);
            }
            for (const auto event : midi)
            {
                if (frames == 0)
                    break;
                // MIDI positions are clamped into the block: position 600 in a 512-frame block
                // lands on frame 511. With zero frames no MIDI is written. JUCE keeps a MidiBuffer
                // in time order, which keeps the sequence ordered.
                const auto frame = juce::jlimit(0, static_cast<int>(frames) - 1, event.samplePosition);
                lv2_atom_forge_frame_time(&forge, frame);
                lv2_atom_forge_atom(&forge, static_cast<std::uint32_t>(event.numBytes), midiEvent);
                lv2_atom_forge_write(&forge, event.data, static_cast<std::uint32_t>(event.numBytes));
            }
        }
        lv2_atom_forge_pop(&forge, &sequence);
    }
    // The queue is cleared even when the plug-in has no atom input, in which case the queued
    // changes are dropped.
    pending.clear();

    for (std::size_t i = 0; i < atomOutputs.size(); ++i)
    {
        auto* atom = reinterpret_cast<LV2_Atom*>(atomOut.data() + i * words);
        // Each output buffer is marked as an empty Chunk covering the buffer, the LV2 convention
        // for telling the plug-in how much room it may write into.
        atom->type = atomChunk;
        atom->size = sequenceBytes - sizeof(LV2_Atom);
    }
    for (std::size_t i = 0; i < audioOutputs.size(); ++i)
        lilv_instance_connect_port(lilvInstance, audioOutputs[i],
                                   output.getWritePointer(std::min(static_cast<int>(i), output.getNumChannels() - 1)));

    lilv_instance_run(lilvInstance, frames);

    // changes describes only the latest block.
    changes.clear();
    if (atomOutputs.empty())
        return;
    // Only the first atom output is read. If the plug-in left something other than a sequence
    // there, nothing is collected.
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(atomOut.data());
    if (sequence->atom.type != atomSequence)
        return;
    LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
    {
        // Only object atoms are examined; once changes reaches its reserved capacity, the
        // remaining events are skipped.
        if ((event->body.type != atomObject && event->body.type != atomBlank) || changes.size() == changes.capacity())
            continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        if (object->body.otype != patchSet)
            continue;
        lv2_atom_object_get(object, patchProperty, &property, patchValue, &value, 0);
        // A change is recorded only when both property and value are present and the value is a
        // float; the property's body is read as a URID.
        if (property != nullptr && value != nullptr && value->type == atomFloat)
            changes.push_back({ reinterpret_cast<const LV2_Atom_URID*>(property)->body,
                                reinterpret_cast<const LV2_Atom_Float*>(value)->body });
    }
}

//==============================================================================
const void* HostedPlugin::portValue(const char* symbol, void* self, std::uint32_t* size, std::uint32_t* type)
{
    // lilv calls this with self set to the HostedPlugin. It returns the address of the matching
    // input control's float, or null with size and type set to 0.
    auto& host = *static_cast<HostedPlugin*>(self);
    for (std::size_t i = 0; i < host.portList.size(); ++i)
        if (host.portList[i].kind == Port::Kind::control && host.portList[i].input && host.portList[i].symbol == symbol)
        {
            *size = sizeof(float);
            *type = host.atomFloat;
            return &host.controls[i];
        }
    *size = 0;
    *type = 0;
    return nullptr;
}

void HostedPlugin::setPortValue(const char* symbol, void* self, const void* value, std::uint32_t size, std::uint32_t type)
{
    auto& host = *static_cast<HostedPlugin*>(self);
    // Only float values are accepted. They are copied into controls, which the plug-in reads on
    // its next run.
    if (size != sizeof(float) || type != host.atomFloat)
        return;
    for (std::size_t i = 0; i < host.portList.size(); ++i)
        if (host.portList[i].kind == Port::Kind::control && host.portList[i].input && host.portList[i].symbol == symbol)
            std::memcpy(&host.controls[i], value, sizeof(float));
}

juce::String HostedPlugin::saveState()
{
    auto& urids = bundle.urids();
    // Input control values are captured through portValue, and the flags allow only plain,
    // portable data.
    auto* state = lilv_state_new_from_instance(lilvPlugin, lilvInstance, urids.mapFeature(), nullptr, nullptr,
                                               nullptr, nullptr, portValue, this,
                                               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features());
    if (state == nullptr)
        return {};
    // The state is written as Turtle with stateSubject as its subject.
    char* text = lilv_state_to_string(bundle.world(), urids.mapFeature(), urids.unmapFeature(), state, stateSubject,
                                      nullptr);
    const auto result = text != nullptr ? juce::String::fromUTF8(text) : juce::String();
    // lilv allocated the text, so it is freed with lilv_free once it has been copied into the
    // juce::String.
    lilv_free(text);
    lilv_state_free(state);
    return result;
}

bool HostedPlugin::restoreState(const juce::String& turtle)
{
    auto* state = lilv_state_new_from_string(bundle.world(), bundle.urids().mapFeature(), turtle.toRawUTF8());
    if (state == nullptr)
        return false;
    // A state made for another plug-in is not applied, and the call returns false.
    const bool ours = lilv_node_equals(lilv_state_get_plugin_uri(state), lilv_plugin_get_uri(lilvPlugin));
    if (ours)
        lilv_state_restore(state, lilvInstance, setPortValue, this, 0, features());
    lilv_state_free(state);
    return ours;
}

juce::String HostedPlugin::stateDocument(const juce::String& key, const juce::String& value) const
{
    // Backslash, quote, newline and carriage return are escaped so the value fits in a Turtle
    // double-quoted string; key is inserted unescaped between angle brackets.
    const auto escaped = value.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n").replace("\r", "\\r");
    // The result is a preset that applies to this plug-in and has a single state property, in a
    // form restoreState can read back.
    return juce::String("@prefix lv2: <" LV2_CORE_PREFIX "> .\n"
                        "@prefix pset: <" LV2_PRESETS_PREFIX "> .\n"
                        "@prefix state: <" LV2_STATE_PREFIX "> .\n\n")
         + "<" + stateSubject + ">\n"
         + "    a pset:Preset ;\n"
         + "    lv2:appliesTo <" + lilv_node_as_uri(lilv_plugin_get_uri(lilvPlugin)) + "> ;\n"
         + "    state:state [ <" + key + "> \"" + escaped + "\" ] .\n";
}

std::optional<juce::String> HostedPlugin::savedString(const juce::String& key)
{
    // The plug-in's state interface is called directly, without lilv, so that individual saved
    // properties can be inspected.
    const auto* state = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(lilvInstance, LV2_STATE__interface));
    if (state == nullptr || state->save == nullptr)
        return std::nullopt;

    struct Search
    {
        LV2_URID key, string;
        std::optional<juce::String> found;
    } search { bundle.urids().map(key.toRawUTF8()), atomString, std::nullopt };

    // Keeps the last string-typed value the plug-in stores under the key and ignores all others.
    // It always reports success, so the plug-in saves everything.
    const auto store = [](LV2_State_Handle handle, std::uint32_t storedKey, const void* value, std::size_t size,
                          std::uint32_t type, std::uint32_t) -> LV2_State_Status
    {
        auto& s = *static_cast<Search*>(handle);
        if (storedKey == s.key && type == s.string)
        {
            const auto* text = static_cast<const char*>(value);
            // strnlen stops at size, so a value without a terminating null is read only within the
            // bytes the plug-in passed.
            s.found = juce::String::fromUTF8(text, static_cast<int>(strnlen(text, size)));
        }
        return LV2_STATE_SUCCESS;
    };
    state->save(lilv_instance_get_handle(lilvInstance), store, &search, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                features());
    // Stays nullopt when the plug-in stored no string under the key.
    return search.found;
}
} // namespace kestrune::lv2
