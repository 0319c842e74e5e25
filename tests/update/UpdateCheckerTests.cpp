// The update check against a server of the test's own on 127.0.0.1: what counts as a newer
// version, what is no answer at all, and the limits of the request (time, size, redirects).
#include "update/UpdateChecker.h"
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>

namespace
{
using kestrune::test::LocalHttpServer;

// Drives the JUCE message loop for the given time. The tests pump between polls so that answers
// delivered through that loop can reach their callbacks.
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

TEST(UpdateChecker, VersionsAreDigitsSeparatedByDots)
{
    // Leading zeros are accepted ("000001.0"). A component of seven digits ("1234567.0") or
    // sixteen components are rejected, as is any sign, space, letter or non-ASCII digit.
    for (const auto* text : { "0.9.6", "1", "0.10", "0.9.5.1", "10.0.0", "2025.1.2", "000001.0" })
        EXPECT_TRUE(UpdateChecker::isVersion(text)) << text;
    for (const auto* text : { "", "1.", ".1", "1..2", "v1.0", "1.0 beta", "1.0-rc1", "-1", "+1", "1,0", " 1",
                              "1234567.0", "no digits here", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16", "\xd9\xa1" })
        EXPECT_FALSE(UpdateChecker::isVersion(juce::String::fromUTF8(text))) << text;
}

TEST(UpdateChecker, NewerComparesComponentsFromTheLeft)
{
    struct Case
    {
        const char* remote;
        bool newer;
    };
    for (const auto& c : { Case { "0.9.6", true }, Case { "1", true }, Case { "0.10", true }, Case { "0.9.5.1", true },
                           Case { "0.9.5", false }, Case { "0.9.5.0", false }, Case { "0.9.4", false }, Case { "0.9", false },
                           Case { "0.8.99", false }, Case { "00.009.006", true } })
        EXPECT_EQ(UpdateChecker::isNewer(c.remote, "0.9.5"), c.newer) << c.remote;
}

TEST(UpdateChecker, AddressesAreTheMakersPaths)
{
    EXPECT_TRUE(UpdateChecker::latestVersionAddress().endsWith("/kestrune/latest_version.txt"));
    EXPECT_TRUE(UpdateChecker::releasesPageAddress().endsWith("/kestrune/releases"));
    // Test builds ask this computer, never the maker's server.
    EXPECT_TRUE(UpdateChecker::latestVersionAddress().startsWith("http://127.0.0.1:"));
}

// The check runs only where the libcurl JUCE would open has every function JUCE takes from it.
TEST(UpdateChecker, NetworkLibraryIsTheFirstToOpenWithEveryFunction)
{
    struct Case
    {
        std::initializer_list<const char*> libraries;
        std::initializer_list<const char*> functions;
        bool usable;
    };
    // Libraries are tried in the listed order, and the case is usable only if the first one that
    // opens exports every listed function.
    const Case cases[] = {
        { { "libcurl.so.4" }, { "curl_easy_init", "curl_multi_init", "curl_version_info" }, true },
        { { "libkestrune-no-such-library.so.1", "libcurl.so.4" }, { "curl_easy_init" }, true },
        { { "libkestrune-no-such-library.so.1" }, { "curl_easy_init" }, false },
        { {}, { "curl_easy_init" }, false },
        { { "libcurl.so.4" }, { "curl_easy_init", "curl_no_such_function" }, false },
        // the first that opens is the one taken, even when a later one would have it all
        { { "libm.so.6", "libcurl.so.4" }, { "curl_easy_init" }, false },
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(UpdateChecker::firstToOpenHasAll(cases[i].libraries, cases[i].functions), cases[i].usable)
            << "case " << i;
}

// What the server answers, by the path it is asked on.
void respond(const juce::String& target, juce::StreamingSocket& client)
{
    // The query is cut off first, so the random "?r=" part never changes the case.
    // "/case/patch/latest_version.txt?r=5" gives "patch".
    const auto path = target.upToFirstOccurrenceOf("?", false, false);
    const auto name = path.fromFirstOccurrenceOf("/case/", false, false).upToFirstOccurrenceOf("/", false, false);
    if (name == "huge")
    {
        // A version, then far more than a version's worth of blanks: only reading it all would
        // find "0.9.6" after trimming.
        const std::string blanks(65536, ' ');
        // 305 blocks of 65536 blanks are 19,988,480 bytes, and Content-Length counts the five
        // bytes of "0.9.6" as well.
        constexpr int blocks = 305;
        const auto head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                        + juce::String(5 + blocks * static_cast<int>(blanks.size())) + "\r\n\r\n0.9.6";
        client.write(head.toRawUTF8(), static_cast<int>(head.getNumBytesAsUTF8()));
        // A failed write means the client has gone, so the rest is not sent.
        for (int i = 0; i < blocks; ++i)
            if (client.write(blanks.data(), static_cast<int>(blanks.size())) < 0)
                return;
        return;
    }
    if (name == "slow")
    {
        // The server answers only if the client has not hung up within ten seconds.
        if (! LocalHttpServer::waitForHangUp(client, 10000))
            LocalHttpServer::answer(client, 200, "9.9.9");
        return;
    }
    if (name == "loop")
    {
        // Redirects to its own path, so every redirect the client follows arrives back here.
        LocalHttpServer::answer(client, 302, "9.9.9", "Location: " + path + "\r\n");
        return;
    }
    if (name == "moved")
    {
        // One redirect, to a case that holds a newer version, so following it should yield
        // "0.9.7".
        LocalHttpServer::answer(client, 301, "", "Location: /case/plain-0.9.7/latest_version.txt\r\n");
        return;
    }
    const std::map<juce::String, juce::String> bodies {
        { "empty", "" },           { "same-newline", "0.9.5\n" },    { "patch", "0.9.6" },      { "major", "1" },
        { "minor", "0.10" },       { "fourth", "0.9.5.1" },         { "older", "0.9.4" },      { "shorter", "0.9" },
        { "words", "no digits here" }, { "beta", "1.0 beta" },       { "padded", "  \r\n1.2.0 \n\n" },
        { "binary", juce::String::fromUTF8("\xef\xbb\xbf" "1.0") },  { "plain-0.9.7", "0.9.7" },
    };
    const auto body = bodies.find(name);
    // An unknown name gets a 404 whose body, "1.0", is itself a newer version. A wrong path
    // therefore shows up as an answer if the status is ignored.
    LocalHttpServer::answer(client, body != bodies.end() ? 200 : 404, body != bodies.end() ? body->second : "1.0");
}

TEST(UpdateChecker, OnlyAWellFormedNewerVersionIsAnAnswer)
{
    LocalHttpServer server(respond);
    ASSERT_TRUE(server.isListening());
    struct Case
    {
        const char* name;
        std::optional<juce::String> version;
    };
    // "padded" shows that blanks and CR/LF around the version are trimmed. "binary" shows that a
    // UTF-8 byte order mark makes the body no version, and "huge" that a body over the size limit
    // is no answer.
    const Case cases[] {
        { "empty", std::nullopt },   { "same-newline", std::nullopt }, { "patch", "0.9.6" },       { "major", "1" },
        { "minor", "0.10" },         { "fourth", "0.9.5.1" },          { "older", std::nullopt },  { "shorter", std::nullopt },
        { "words", std::nullopt },   { "beta", std::nullopt },         { "padded", "1.2.0" },      { "binary", std::nullopt },
        { "huge", std::nullopt },    { "loop", std::nullopt },         { "moved", "0.9.7" },
    };

    // All at once, each with its own checker, as several editors would.
    std::vector<std::unique_ptr<UpdateChecker>> checkers;
    // A vector per name, so a callback that ran twice shows as two entries.
    std::map<juce::String, std::vector<juce::String>> answers;
    for (const auto& c : cases)
    {
        checkers.push_back(std::make_unique<UpdateChecker>(server.address("/case/" + juce::String(c.name) + "/latest_version.txt")));
        // Every call must report true. A check that finds no newer version is expected never to
        // call back, which the absent entries verify below.
        checkers.back()->checkForUpdate([&answers, name = juce::String(c.name)](bool available, juce::String version) {
            EXPECT_TRUE(available);
            answers[name].push_back(version);
        });
    }

    // Every connection served (the loop's six among them), then time for the results to arrive.
    const int expectedConnections = static_cast<int>(std::size(cases)) - 2 + 6 + 2;
    // 15 cases, minus the loop and the move, plus six connections for the loop (the first request
    // and five redirects) and two for the move, give 21. The test waits up to 20 s for them.
    for (int waited = 0; waited < 20000 && server.finished() < expectedConnections; waited += 50)
        pump(50);
    EXPECT_EQ(server.finished(), expectedConnections);
    // Connections can finish before the checker has handed its result to the message loop, hence
    // this extra pump.
    pump(500);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto found = answers.find(c.name);
        // A named version must arrive exactly once. Every other case must produce no entry at all.
        if (c.version.has_value())
        {
            ASSERT_NE(found, answers.end());
            EXPECT_EQ(found->second, std::vector<juce::String> { *c.version });
        }
        else
        {
            EXPECT_EQ(found, answers.end());
        }
    }

    // GET, with a random number in "r" to get past caches; a redirect loop is left after five.
    const auto requests = server.requests();
    int loopRequests = 0;
    for (const auto& request : requests)
    {
        EXPECT_TRUE(request.startsWith("GET /case/")) << request;
        if (request.contains("/case/loop/"))
            ++loopRequests;
        // Only requests with a query are checked, since a followed Location may carry none. The
        // number may be negative, so leading minus signs are trimmed before the digit check.
        if (request.contains("latest_version.txt?"))
        {
            const auto r = request.fromFirstOccurrenceOf("?r=", false, false);
            EXPECT_TRUE(r.isNotEmpty() && r.trimCharactersAtStart("-").containsOnly("0123456789")) << request;
        }
    }
    // The first request plus one per followed redirect.
    EXPECT_EQ(loopRequests, 1 + UpdateChecker::maxRedirects);
}

TEST(UpdateChecker, EachCheckAsksWithANewRandomNumber)
{
    LocalHttpServer server(respond);
    std::vector<std::unique_ptr<UpdateChecker>> checkers;
    for (int i = 0; i < 4; ++i)
    {
        checkers.push_back(std::make_unique<UpdateChecker>(server.address("/case/older/latest_version.txt")));
        // "older" is not newer, so this callback must never run.
        checkers.back()->checkForUpdate([](bool, juce::String) { ADD_FAILURE() << "no newer version here"; });
    }
    for (int waited = 0; waited < 10000 && server.finished() < 4; waited += 50)
        pump(50);
    juce::StringArray numbers;
    for (const auto& request : server.requests())
        numbers.addIfNotAlreadyThere(request.fromFirstOccurrenceOf("?r=", false, false));
    EXPECT_EQ(numbers.size(), 4);
}

TEST(UpdateChecker, ASlowServerIsGivenUpOn)
{
    LocalHttpServer server(respond);
    UpdateChecker checker(server.address("/case/slow/latest_version.txt"));
    bool answered = false;
    const auto start = juce::Time::getMillisecondCounter();
    checker.checkForUpdate([&](bool, juce::String) { answered = true; });

    // The server answers only after ten seconds unless the client hangs up first.
    while (server.finished() < 1 && juce::Time::getMillisecondCounter() - start < 15000)
        pump(50);
    // Measured from just before the check started, so connecting is included.
    const auto gaveUpAfter = juce::Time::getMillisecondCounter() - start;
    EXPECT_EQ(server.finished(), 1);
    // The time limit plus 500 ms of slack for polling and scheduling.
    EXPECT_LE(gaveUpAfter, static_cast<juce::uint32>(UpdateChecker::checkTimeLimitMs + 500));
    // Pumps on after the hang-up to show that no late callback arrives.
    pump(300);
    EXPECT_FALSE(answered);
}

// Faster than a stalled transfer, too slow to finish within the time limit: a good answer that
// would arrive whole only after it is given up as well.
TEST(UpdateChecker, AnAnswerTricklingInIsGivenUpOnAtTheTimeLimit)
{
    std::atomic<juce::uint32> hungUpAfter { 0 };
    LocalHttpServer server([&](const juce::String&, juce::StreamingSocket& client) {
        const auto start = juce::Time::getMillisecondCounter();
        // The body is exactly maxBodyBytes long, "0.9.6" then blanks, so only the time limit, not
        // the size limit, can stop it.
        const auto body = "0.9.6" + juce::String::repeatedString(" ", UpdateChecker::maxBodyBytes - 5);
        const auto head = "HTTP/1.1 200 OK\r\nContent-Length: " + juce::String(body.length()) + "\r\n\r\n";
        client.write(head.toRawUTF8(), static_cast<int>(head.length()));
        // Each 23-byte chunk is followed by a 200 ms wait, giving 115 bytes a second. The wait
        // also notices the client leaving.
        for (int sent = 0; sent < body.length(); sent += 23)   // 115 bytes a second
        {
            const int size = std::min(23, body.length() - sent);
            if (client.write(body.toRawUTF8() + sent, size) < 0 || LocalHttpServer::waitForHangUp(client, 200))
            {
                // Set only when the client leaves before the whole body is sent, which the check
                // that it is above zero relies on.
                hungUpAfter = juce::Time::getMillisecondCounter() - start;
                return;
            }
        }
        // After the full body, the connection is held open for up to 3 s, unless the client hangs
        // up first.
        LocalHttpServer::waitForHangUp(client, 3000);
    });
    UpdateChecker checker(server.address("/kestrune/latest_version.txt"));
    bool answered = false;
    checker.checkForUpdate([&](bool, juce::String) { answered = true; });
    for (int waited = 0; waited < 15000 && server.finished() < 1; waited += 50)
        pump(50);
    pump(300);
    EXPECT_FALSE(answered);
    EXPECT_GT(hungUpAfter.load(), 0u);
    // The limit plus a second of slack for the 200 ms steps between chunks.
    EXPECT_LE(hungUpAfter.load(), static_cast<juce::uint32>(UpdateChecker::checkTimeLimitMs + 1000));
}

TEST(UpdateChecker, NoServerIsNoAnswer)
{
    juce::String address;
    {
        // The server lives only in this scope, so by the time the checker runs, nothing listens at
        // the address.
        LocalHttpServer closed(respond);
        address = closed.address("/case/patch/latest_version.txt");
    }
    UpdateChecker checker(address);
    bool answered = false;
    checker.checkForUpdate([&](bool, juce::String) { answered = true; });
    // 1.5 s is enough for a refused connection to fail and for any callback to have run.
    pump(1500);
    EXPECT_FALSE(answered);
}

// A checker closed while its request is under way: it returns at once, its callback never runs,
// and the connection is closed rather than left to finish.
TEST(UpdateChecker, ClosingTheCheckerDropsTheAnswerAndHangsUp)
{
    std::atomic<bool> hungUp { false };
    LocalHttpServer server([&](const juce::String&, juce::StreamingSocket& client) {
        // A hang-up within 3 s sets hungUp. Otherwise the server sends a newer version, which must
        // still never reach the callback.
        if (LocalHttpServer::waitForHangUp(client, 3000))
            hungUp = true;
        else
            LocalHttpServer::answer(client, 200, "9.9.9");
    });
    bool answered = false;
    auto checker = std::make_unique<UpdateChecker>(server.address("/kestrune/latest_version.txt"));
    checker->checkForUpdate([&](bool, juce::String) { answered = true; });
    // Waits until the connection is accepted, so the checker is closed while its request is open.
    for (int waited = 0; waited < 5000 && server.accepted() < 1; waited += 10)
        pump(10);
    ASSERT_EQ(server.accepted(), 1);
    const auto closing = juce::Time::getMillisecondCounter();
    // The server would hold the request for 3 s, so returning within 200 ms shows that closing
    // does not wait for the answer.
    checker.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - closing, 200u);

    // Gives the server's handler time to see the hang-up and finish.
    for (int waited = 0; waited < 5000 && server.finished() < 1; waited += 50)
        pump(50);
    EXPECT_TRUE(hungUp);
    pump(300);
    EXPECT_FALSE(answered);
}
} // namespace
