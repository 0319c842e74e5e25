#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrune::test
{
// A small HTTP server on 127.0.0.1, on a free port, for the update check: each connection is
// served on a thread of its own by a handler that writes the whole answer; the connection closes
// when the handler returns. Nothing here reaches beyond this computer.
class LocalHttpServer
{
public:
    // The request target ("/path?query") and the connection to answer on.
    using Handler = std::function<void(const juce::String& target, juce::StreamingSocket& client)>;

    explicit LocalHttpServer(Handler handlerToUse) : handler(std::move(handlerToUse))
    {
        // A client that hangs up makes a write fail instead of ending the test program.
        std::signal(SIGPIPE, SIG_IGN);
        if (listener.createListener(0, "127.0.0.1"))
            acceptor = std::thread([this] { acceptConnections(); });
    }

    ~LocalHttpServer()
    {
        stopping = true;
        listener.close();
        if (acceptor.joinable())
            acceptor.join();
        const std::lock_guard<std::mutex> guard(lock);
        for (auto& connection : connections)
            connection.join();
    }

    bool isListening() const { return acceptor.joinable(); }
    int port() const { return listener.getBoundPort(); }
    juce::String address(const juce::String& path) const { return "http://127.0.0.1:" + juce::String(port()) + path; }

    // Every request so far as its method and target ("GET /path?query"), in order.
    juce::StringArray requests() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return received;
    }
    // Connections accepted and connections whose handler has returned.
    int accepted() const { return acceptedCount; }
    int finished() const { return finishedCount; }

    // Writes a whole answer with a Content-Length.
    static void answer(juce::StreamingSocket& client, int status, const juce::String& body,
                       const juce::String& extraHeaders = {})
    {
        const auto bytes = body.toStdString();
        const auto head = "HTTP/1.1 " + juce::String(status) + " Answer\r\nContent-Type: text/plain\r\nContent-Length: "
                        + juce::String(static_cast<int>(bytes.size())) + "\r\nConnection: close\r\n" + extraHeaders
                        + "\r\n";
        client.write(head.toRawUTF8(), static_cast<int>(head.getNumBytesAsUTF8()));
        if (! bytes.empty())
            client.write(bytes.data(), static_cast<int>(bytes.size()));
    }

    // Waits up to `milliseconds` for the client to hang up; true when it did.
    static bool waitForHangUp(juce::StreamingSocket& client, int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (client.waitUntilReady(true, 50) == 1)
            {
                char byte;
                if (client.read(&byte, 1, false) <= 0)
                    return true;
            }
        }
        return false;
    }

private:
    void acceptConnections()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> client(listener.waitForNextConnection());
            if (client == nullptr || stopping)
                return;
            ++acceptedCount;
            const std::lock_guard<std::mutex> guard(lock);
            connections.emplace_back([this, socket = std::shared_ptr<juce::StreamingSocket>(std::move(client))] {
                serve(*socket);
                ++finishedCount;
            });
        }
    }

    void serve(juce::StreamingSocket& client)
    {
        // The request line and headers; no request here has a body.
        juce::MemoryBlock request;
        char buffer[1024];
        while (request.getSize() < 16384 && ! request.toString().contains("\r\n\r\n"))
        {
            if (client.waitUntilReady(true, 5000) != 1)
                return;
            const int read = client.read(buffer, sizeof(buffer), false);
            if (read <= 0)
                return;
            request.append(buffer, static_cast<size_t>(read));
        }
        const auto line = request.toString().upToFirstOccurrenceOf("\r\n", false, false);
        const auto target = line.fromFirstOccurrenceOf(" ", false, false).upToLastOccurrenceOf(" ", false, false);
        {
            const std::lock_guard<std::mutex> guard(lock);
            received.add(line.upToFirstOccurrenceOf(" ", false, false) + " " + target);
        }
        handler(target, client);
    }

    Handler handler;
    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    std::atomic<int> acceptedCount { 0 };
    std::atomic<int> finishedCount { 0 };
    mutable std::mutex lock;
    juce::StringArray received;
    std::vector<std::thread> connections;
    std::thread acceptor;
};
} // namespace kestrune::test
