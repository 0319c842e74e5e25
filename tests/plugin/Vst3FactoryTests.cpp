// What a VST3 host sees when it scans the module: the factory and its classes.
#include "plugin/Identity.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace Steinberg;

// Turns the 16 bytes of a class id into 32 upper-case hex digits, high nibble first, so that ids
// compare as plain strings; for example, byte 0xAB becomes "AB".
std::string uidBytes(const TUID uid)
{
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (int i = 0; i < 16; ++i)
    {
        // The cast keeps a byte above 127 from going negative where char is signed, since a
        // negative value would index before digits.
        const auto byte = static_cast<unsigned char>(uid[i]);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

class Vst3Module : public testing::Test
{
protected:
    // Loads the bundle's Linux binary in the order a host does: dlopen, then ModuleEntry with the
    // handle, then GetPluginFactory. A failing ASSERT stops SetUp early, and whatever was already
    // acquired is left for TearDown to undo.
    void SetUp() override
    {
        const auto bundle = kestrune::test::findBuiltArtefact("Kestrune.vst3");
        ASSERT_TRUE(bundle.isDirectory());
        const auto binary = bundle.getChildFile("Contents/x86_64-linux/Kestrune.so");
        // RTLD_NOW resolves every symbol at load time, so a missing one fails here with dlerror's
        // message rather than partway through a test.
        handle = dlopen(binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();

        using Entry = bool (*)(void*);
        auto* entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry(handle));

        using GetFactory = IPluginFactory* (*)();
        auto* getFactory = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory"));
        ASSERT_NE(getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE(factory, nullptr);
    }

    // Undoes SetUp in reverse order: the factory reference is released while the module's code is
    // still mapped, then ModuleExit runs, then dlclose. Each step is guarded because SetUp may
    // have stopped partway.
    void TearDown() override
    {
        if (factory != nullptr)
            factory->release();
        if (handle != nullptr)
        {
            using Exit = bool (*)();
            if (auto* exit = reinterpret_cast<Exit>(dlsym(handle, "ModuleExit")))
                exit();
            dlclose(handle);
        }
    }

    // The class id of the factory's class in this category.
    bool findClass(const char* category, TUID cid) const
    {
        // Takes the first class whose category matches exactly and skips classes whose info cannot
        // be read. A false result means no class matched and leaves cid untouched.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo(i, &info) == kResultOk && std::strcmp(info.category, category) == 0)
            {
                std::memcpy(cid, info.cid, sizeof(TUID));
                return true;
            }
        }
        return false;
    }

    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
};

// Takes an interface of a VST3 object and releases it with the scope.
template <typename Interface>
struct Held
{
    Interface* object = nullptr;

    // Left empty so that createInstance can write straight into object; the destructor then
    // releases that reference as well.
    Held() = default;
    // A successful query adds a reference of its own, which the destructor releases, while the
    // source keeps its own reference. A null source leaves object null.
    explicit Held(FUnknown* from)
    {
        if (from != nullptr)
            from->queryInterface(Interface::iid, reinterpret_cast<void**>(&object));
    }
    ~Held()
    {
        if (object != nullptr)
            object->release();
    }
    // Copying is disabled because each copy would release the same single reference.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Interface* operator->() const { return object; }
};

TEST_F(Vst3Module, FactoryNamesTheMaker)
{
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Quenmoor Audio");
    EXPECT_STREQ(info.url, "");
    EXPECT_STREQ(info.email, "");
    // Exactly the Unicode flag is expected, with no other bits set.
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
}

TEST_F(Vst3Module, ClassesCarryTheProductsIdentifiers)
{
    // Four big-endian words: two fixed ones, then 'Qnmr' and 'Kst1'.
    struct Expected
    {
        const char* category;
        const char* uid;
    };
    // No "Plugin Compatibility Class": Kestrune replaces no earlier plug-in, and an empty list of
    // replaced plug-ins is invalid (Steinberg's validator rejects it).
    const std::vector<Expected> expected = {
        { "Audio Module Class", "ABCDEF019182FAEB516E6D724B737431" },
        { "Component Controller Class", "ABCDEF011234ABCD516E6D724B737431" },
    };

    // The query goes through FUnknown, the factory's base, and the extra reference it adds is
    // released after the loop.
    FUnknown* unknown = factory;
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(unknown->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)), kResultOk);

    // The count is checked first, because indexing expected below would otherwise run past its
    // end.
    ASSERT_EQ(factory->countClasses(), static_cast<int32>(expected.size()));
    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        const auto& wanted = expected[static_cast<size_t>(i)];
        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(i, &info), kResultOk);
        EXPECT_STREQ(info.category, wanted.category);
        // Comparing as hex text makes a mismatch print both ids in readable form.
        EXPECT_EQ(uidBytes(info.cid), wanted.uid);
        EXPECT_STREQ(info.name, "Kestrune");

        PClassInfo2 info2;
        ASSERT_EQ(factory2->getClassInfo2(i, &info2), kResultOk);
        EXPECT_STREQ(info2.vendor, "Quenmoor Audio");
        EXPECT_STREQ(info2.version, kestrune::identity::versionString);
        EXPECT_STREQ(info2.sdkVersion, kVstVersionString);
        // Only the audio module's subcategories are checked; the controller's are not.
        if (std::strcmp(wanted.category, "Audio Module Class") == 0)
        {
            EXPECT_STREQ(info2.subCategories, "Instrument|Synth");
        }
    }
    factory2->release();
}

TEST_F(Vst3Module, ModuleInfoDeclaresNoCompatibilityEither)
{
    // Hosts prefer the bundle's moduleinfo.json (written by JUCE 8, not by 7.0.5) to the factory;
    // the two must agree, so the file has no compatibility entry either.
    const auto info =
        kestrune::test::findBuiltArtefact("Kestrune.vst3").getChildFile("Contents/Resources/moduleinfo.json");
#if JUCE_MAJOR_VERSION >= 8
    ASSERT_TRUE(info.existsAsFile());
#endif
    // When the bundle has no moduleinfo.json, the test passes with nothing to compare.
    if (! info.existsAsFile())
        return;
    const auto document = juce::JSON::parse(info.loadFileAsString());
    ASSERT_TRUE(document.isObject());
    EXPECT_TRUE(document.hasProperty("Classes"));
    EXPECT_FALSE(document.hasProperty("Compatibility"));
}

TEST_F(Vst3Module, EveryProgramInTheControllersListsHasAName)
{
    // As a host or the SDK's validator reads the program menu: component and edit controller made
    // by the factory and connected, then the controller's program lists.
    TUID componentId {}, controllerId {};
    // These SDK category constants name the same two categories that the previous test checks by
    // literal.
    ASSERT_TRUE(findClass(kVstAudioEffectClass, componentId));
    ASSERT_TRUE(findClass(kVstComponentControllerClass, controllerId));

    Held<Vst::IComponent> component;
    Held<Vst::IEditController> controller;
    ASSERT_EQ(factory->createInstance(componentId, Vst::IComponent::iid, reinterpret_cast<void**>(&component.object)), kResultOk);
    ASSERT_EQ(factory->createInstance(controllerId, Vst::IEditController::iid, reinterpret_cast<void**>(&controller.object)), kResultOk);
    // Both objects must initialise with a null host context.
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    ASSERT_EQ(controller->initialize(nullptr), kResultOk);

    const Held<Vst::IConnectionPoint> componentPoint(component.object), controllerPoint(controller.object);
    ASSERT_NE(componentPoint.object, nullptr);
    ASSERT_NE(controllerPoint.object, nullptr);
    // The connection runs in both directions, one call for each side.
    ASSERT_EQ(componentPoint->connect(controllerPoint.object), kResultOk);
    ASSERT_EQ(controllerPoint->connect(componentPoint.object), kResultOk);

    {
        // The inner scope releases the unit-info reference before disconnecting and terminating.
        const Held<Vst::IUnitInfo> units(controller.object);
        ASSERT_NE(units.object, nullptr);
        ASSERT_EQ(units->getProgramListCount(), 1);
        for (int32 list = 0; list < units->getProgramListCount(); ++list)
        {
            Vst::ProgramListInfo info {};
            ASSERT_EQ(units->getProgramListInfo(list, info), kResultOk);
            // A list name counts as non-empty when its first UTF-16 unit is not zero.
            EXPECT_NE(info.name[0], 0);
            ASSERT_EQ(info.programCount, 1);
            for (int32 program = 0; program < info.programCount; ++program)
            {
                Vst::String128 name {};
                ASSERT_EQ(units->getProgramName(info.id, program, name), kResultOk);
                // String128 is null-terminated, so the u16string stops at the terminator.
                EXPECT_EQ(std::u16string(name), u"Kestrune");
            }
        }
    }

    // Teardown runs in reverse: disconnect both directions, then terminate the controller and the
    // component. The Held wrappers release their references afterwards, when the test body ends.
    controllerPoint->disconnect(componentPoint.object);
    componentPoint->disconnect(controllerPoint.object);
    controller->terminate();
    component->terminate();
}
} // namespace
