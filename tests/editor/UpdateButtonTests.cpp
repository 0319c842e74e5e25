// The editor's update button: shown only for a newer version from the server (here one of the
// test's own on 127.0.0.1), never when the check is off or the window has closed, and opening the
// releases page when clicked.
#include "editor/KestruneEditor.h"
#include "EditorTesting.h"
#include "support/LocalHttpServer.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
using kestrune::test::LocalHttpServer;
using kestrune::test::pump;

class UpdateButton : public kestrune::test::ProcessorFixture, public testing::Test
{
protected:
    std::unique_ptr<KestruneEditor> open(bool check, const juce::String& address)
    {
        return std::make_unique<KestruneEditor>(*processor, temp.file("settings/Appearance.xml"), check, address);
    }

    static juce::Button& button(KestruneEditor& editor)
    {
        return dynamic_cast<juce::Button&>(*kestrune::test::findComponent(editor, "updateAvailable"));
    }

    // Serves the text after the last "/" of the path's folder: "/0.9.6/latest_version.txt" -> "0.9.6".
    LocalHttpServer server { [](const juce::String& target, juce::StreamingSocket& client) {
        const auto folder = target.upToFirstOccurrenceOf("/latest_version.txt", false, false);
        LocalHttpServer::answer(client, 200, folder.fromLastOccurrenceOf("/", false, false));
    } };
};

TEST_F(UpdateButton, ShowsOnlyANewerVersion)
{
    struct Case
    {
        const char* served;
        bool shown;
    };
    for (const auto& c : { Case { "0.9.6", true }, Case { "1.2", true }, Case { "0.9.5", false }, Case { "0.9.4", false } })
    {
        SCOPED_TRACE(c.served);
        const int before = server.finished();
        auto editor = open(true, server.address("/" + juce::String(c.served) + "/latest_version.txt"));
        EXPECT_FALSE(button(*editor).isVisible());
        for (int waited = 0; waited < 5000 && server.finished() == before; waited += 20)
            pump(20);
        for (int waited = 0; waited < 2000 && ! button(*editor).isVisible(); waited += 20)
            pump(20);
        EXPECT_EQ(button(*editor).isVisible(), c.shown);
        if (c.shown)
        {
            EXPECT_EQ(button(*editor).getButtonText(), "UPDATE TO v" + juce::String(c.served));
        }
    }
}

TEST_F(UpdateButton, NoCheckWhenItIsOff)
{
    auto editor = open(false, server.address("/9.9.9/latest_version.txt"));
    pump(500);
    EXPECT_EQ(server.accepted(), 0);
    EXPECT_FALSE(button(*editor).isVisible());
}

TEST_F(UpdateButton, AWindowClosedBeforeTheAnswerIsLeftAloneAndItsRequestHangsUp)
{
    std::atomic<bool> hungUp { false };
    LocalHttpServer slow([&](const juce::String&, juce::StreamingSocket& client) {
        if (LocalHttpServer::waitForHangUp(client, 3000))
            hungUp = true;
        else
            LocalHttpServer::answer(client, 200, "9.9.9");
    });
    auto editor = open(true, slow.address("/kestrune/latest_version.txt"));
    for (int waited = 0; waited < 5000 && slow.accepted() < 1; waited += 10)
        pump(10);
    ASSERT_EQ(slow.accepted(), 1);

    const auto closing = juce::Time::getMillisecondCounter();
    editor.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - closing, 500u);   // the window closes without waiting
    for (int waited = 0; waited < 5000 && slow.finished() < 1; waited += 20)
        pump(20);
    EXPECT_TRUE(hungUp);
    pump(200);
}

// The click hands the releases page to the desktop's opener, here a stand-in found first on the
// PATH that writes down what it was given.
TEST_F(UpdateButton, ClickOpensTheReleasesPage)
{
    const auto bin = temp.file("bin");
    const auto opened = temp.file("opened.txt");
    ASSERT_TRUE(bin.createDirectory());
    ASSERT_TRUE(bin.getChildFile("xdg-open").replaceWithText(
        "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.getFullPathName() + "'\n", false, false, "\n"));
    chmod(bin.getChildFile("xdg-open").getFullPathName().toRawUTF8(), 0755);

    auto editor = open(true, server.address("/0.9.6/latest_version.txt"));
    for (int waited = 0; waited < 5000 && ! button(*editor).isVisible(); waited += 20)
        pump(20);
    ASSERT_TRUE(button(*editor).isVisible());

    {
        // The opener is looked up on this PATH, the test's own, for the length of the click.
        const struct ScopedPath
        {
            explicit ScopedPath(const juce::String& path) { setenv("PATH", path.toRawUTF8(), 1); }
            ~ScopedPath() { setenv("PATH", saved.toRawUTF8(), 1); }
            juce::String saved = juce::SystemStats::getEnvironmentVariable("PATH", {});
        } scopedPath(bin.getFullPathName() + ":/usr/bin:/bin");
        button(*editor).triggerClick();
        for (int waited = 0; waited < 5000 && opened.getSize() == 0; waited += 20)
            pump(20);
    }
    EXPECT_EQ(opened.loadFileAsString(), UpdateChecker::releasesPageAddress());
}
} // namespace
