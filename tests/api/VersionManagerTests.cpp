#include "PrivateNetwork.h"
#include "TestSupport.h"
#include "plugin/PluginProcessor.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace
{

using cvx::VersionManager;

/** What the test server does with each connection it accepts. */
enum class Behaviour
{
    answer,  // reads the request, sends the current reply and closes
    close,   // closes the connection at once, before reading anything
    hold,    // reads the request and keeps the connection open without a word until released
    endless, // reads the request, answers 200 with the stream's start, then its unit over and
             // over as fast as the client takes it, until the client goes
    trickle, // the same at trickleBytesPerSecond after the start
};

/** Bytes a second of a trickling reply: just above the 100 a second below which the query takes
    a reply for stalled (and gives up after its 3 s time-out). */
constexpr int trickleBytesPerSecond = 160;

/** A one-route HTTP server on 127.0.0.1 with an ephemeral port. It handles each connection as
    its current behaviour says; the request lines it reads are recorded. */
class TinyHttpServer : private juce::Thread
{
public:
    explicit TinyHttpServer (Behaviour initialBehaviour = Behaviour::answer)
        : juce::Thread ("Tiny HTTP server"), behaviour (initialBehaviour)
    {
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~TinyHttpServer() override
    {
        stopThread (5000);
        listener.close();
    }

    bool isListening() const { return isThreadRunning() && listener.getBoundPort() > 0; }
    int getPort() const { return listener.getBoundPort(); }

    /** The address the version manager queries, on this server. */
    juce::String getAddress() const
    {
        return "http://127.0.0.1:" + juce::String (getPort()) + "/product_version";
    }

    void setBehaviour (Behaviour newBehaviour) { behaviour = newBehaviour; }

    void setReply (const juce::String& statusLine, const juce::String& contentType, const juce::String& body)
    {
        const juce::ScopedLock sl (lock);
        reply = "HTTP/1.1 " + statusLine + "\r\n"
                "Content-Type: " + contentType + "\r\n"
                "Content-Length: " + juce::String (body.getNumBytesAsUTF8()) + "\r\n"
                "Connection: close\r\n"
                "\r\n" + body;
    }

    /** What the endless and trickling replies send: the start, then the unit over and over. */
    void setStream (const juce::String& start, const juce::String& unit)
    {
        const juce::ScopedLock sl (lock);
        streamStart = start;
        streamUnit = unit;
    }

    /** Bytes of reply body sent so far by the endless and trickling replies. Any thread. */
    juce::int64 getNumBodyBytesSent() const { return bodyBytesSent.load(); }

    juce::StringArray getRequestLines() const
    {
        const juce::ScopedLock sl (lock);
        return requestLines;
    }

    int getNumRequests() const { return getRequestLines().size(); }
    int getNumConnections() const { return connections.load(); }
    int getNumAnswered() const { return answered.load(); }

    void clearRequests()
    {
        const juce::ScopedLock sl (lock);
        requestLines.clear();
        answered = 0;
        connections = 0;
    }

    /** Sends the current reply on every held connection and closes it. Any thread. */
    void releaseHeldConnections()
    {
        const juce::ScopedLock sl (lock);
        for (auto& client : held)
            respond (*client, reply);
        held.clear();
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            if (listener.waitUntilReady (true, 20) != 1)
                continue;

            std::unique_ptr<juce::StreamingSocket> client { listener.waitForNextConnection() };
            if (client == nullptr)
                continue;

            ++connections;
            switch (behaviour.load())
            {
                case Behaviour::close:
                    client->close();
                    break;

                case Behaviour::answer:
                    answer (*client);
                    break;

                case Behaviour::hold:
                {
                    readRequest (*client);
                    const juce::ScopedLock sl (lock);
                    held.push_back (std::move (client));
                    break;
                }

                case Behaviour::endless:
                case Behaviour::trickle:
                    stream (*client, behaviour.load() == Behaviour::trickle);
                    break;
            }
        }
    }

    /** Answers 200 with a body that has no length and never ends: the stream's start, then its
        unit repeated, at full speed or trickling, until the client closes the connection. */
    void stream (juce::StreamingSocket& client, bool trickling)
    {
        readRequest (client);

        juce::String start, unit;
        {
            const juce::ScopedLock sl (lock);
            start = streamStart;
            unit = streamUnit;
        }

        const juce::String header = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n";
        if (! sendAll (client, header.toRawUTF8(), header.getNumBytesAsUTF8())
            || ! sendAll (client, start.toRawUTF8(), start.getNumBytesAsUTF8()))
            return;
        bodyBytesSent += (juce::int64) start.getNumBytesAsUTF8();

        // Full speed: 1 kB at a time, without a pause; a write counts once it has returned, so
        // chunks well below the reply limit keep the count close to what the client received.
        // Trickling: a tenth of a second's bytes ten times a second.
        const auto unitBytes = unit.getNumBytesAsUTF8();
        const size_t chunkBytes = trickling ? (size_t) trickleBytesPerSecond / 10 : 1024;
        std::string chunk;
        while (chunk.size() + unitBytes <= chunkBytes)
            chunk += unit.toStdString();

        while (! threadShouldExit() && sendAll (client, chunk.data(), chunk.size()))
        {
            bodyBytesSent += (juce::int64) chunk.size();
            if (trickling)
                juce::Thread::sleep (100);
        }
        client.close();
    }

    /** Sends the bytes, waiting while the client's window is full; false once the client has
        gone (or the server stops). No SIGPIPE: the client closing is the expected end. */
    bool sendAll (juce::StreamingSocket& client, const char* data, size_t size)
    {
        while (size > 0)
        {
            if (threadShouldExit())
                return false;

            pollfd ready { client.getRawSocketHandle(), POLLOUT, 0 };
            if (poll (&ready, 1, 20) != 1)
                continue;
            if ((ready.revents & (POLLERR | POLLHUP)) != 0)
                return false;

            const auto sent = ::send (client.getRawSocketHandle(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (sent <= 0)
                return false;
            data += sent;
            size -= (size_t) sent;
        }
        return true;
    }

    void readRequest (juce::StreamingSocket& client)
    {
        juce::MemoryBlock received;
        const auto headerEnd = [&] { return received.toString().contains ("\r\n\r\n"); };

        for (int waited = 0; ! headerEnd() && waited < 100 && ! threadShouldExit(); ++waited)
        {
            if (client.waitUntilReady (true, 50) != 1)
                continue;

            char buffer[1024];
            const auto n = client.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                break;
            received.append (buffer, (size_t) n);
        }

        const juce::ScopedLock sl (lock);
        requestLines.add (received.toString().upToFirstOccurrenceOf ("\r\n", false, false));
    }

    void answer (juce::StreamingSocket& client)
    {
        readRequest (client);

        juce::String response;
        {
            const juce::ScopedLock sl (lock);
            response = reply;
        }

        // Counted before the reply goes out: once the client has read it, the test may look at
        // the count at once, while this thread may not yet have been scheduled again.
        ++answered;
        respond (client, response);
    }

    static void respond (juce::StreamingSocket& client, const juce::String& response)
    {
        client.write (response.toRawUTF8(), (int) response.getNumBytesAsUTF8());
        client.close();
    }

    juce::StreamingSocket listener;
    std::atomic<Behaviour> behaviour;
    juce::CriticalSection lock;
    juce::String reply;
    juce::StringArray requestLines;
    juce::String streamStart, streamUnit;
    std::vector<std::unique_ptr<juce::StreamingSocket>> held;
    std::atomic<int> answered { 0 }, connections { 0 };
    std::atomic<juce::int64> bodyBytesSent { 0 };
};

/** Milliseconds that the call takes, on a steady clock. */
template <typename Function>
double millisecondsTaken (Function&& function)
{
    const auto start = std::chrono::steady_clock::now();
    function();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

/** A destruction that waited for the service would take the request's time-out (seconds);
    an aborted one takes milliseconds. */
constexpr double destructionBoundMs = 1000.0;

void reportTime (const juce::String& what, double ms)
{
    std::cout << "[ time     ] " << what << ": " << juce::String (ms, 2) << " ms" << std::endl;
}

class VersionQueryConcurrent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A proxy from the environment would carry loopback requests off the machine.
        setenv ("no_proxy", "*", 1);
        setenv ("NO_PROXY", "*", 1);
        ASSERT_TRUE (cvx::api::url.startsWith ("http://127.0.0.1")) << cvx::api::url;
    }
};

TEST (VersionManager, ComparesDottedNumbersWithTheBuiltInVersion)
{
    // The version the build gives the product.
    ASSERT_EQ (VersionManager::currentVersion, CVX_PRODUCT_VERSION);
    ASSERT_EQ (VersionManager::productName, "Vyx");

    struct Case { const char* reply; bool newer; };
    const Case cases[] = {
        { "0.8.0",     false },
        { "0.8.1",     true  },
        { "1.0",       true  },
        { "0.7.9",     false },
        { "0.8",       false },
        { "0.8.0.1",   true  },
        { "0.8.0.0",   false },
        { "0.8.0.0.5", false },  // only the first extra component counts
        { "0.10.0",    true  },  // numeric, not text order
        { "0.08.1",    true  },
        { "0.9",       true  },
        { "v0.9",      false },
        { "0.8.1\n",   false },
        { " 0.9",      false },
        { "",          false },
        { "0.9.x",     false },
        { "..",        false },
        { "0..1",      false },  // the empty middle component counts as 0, below 8
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("reply \"") + c.reply + "\"");
        EXPECT_EQ (VersionManager::isNewer (c.reply, "0.8.0"), c.newer);
    }

    // The same rules against the built-in version, whichever it is.
    const auto current = VersionManager::currentVersion;
    const auto nextMajor = juce::String (current.upToFirstOccurrenceOf (".", false, false).getIntValue() + 1);
    struct BuiltInCase { juce::String reply; bool newer; };
    const BuiltInCase builtInCases[] = {
        { current,           false },
        { current + ".1",    true  },
        { current + ".0",    false },
        { nextMajor,         true  },
        { nextMajor + ".0",  true  },
        { "v" + current,     false },
        { current + "\n",    false },
        { " " + current,     false },
    };

    for (const auto& c : builtInCases)
    {
        SCOPED_TRACE ("reply \"" + c.reply + "\"");
        EXPECT_EQ (VersionManager::isNewer (c.reply, current), c.newer);
    }
}

TEST (VersionManager, EndpointIsTheServiceAddressPlusProductVersion)
{
    EXPECT_EQ (cvx::api::product_version, cvx::api::url + "/product_version");
    EXPECT_FALSE (cvx::api::url.endsWithChar ('/'));
    EXPECT_TRUE (cvx::api::url.startsWith ("http://") || cvx::api::url.startsWith ("https://"));
}

TEST_F (VersionQueryConcurrent, QueriesTheServiceOnceAndRaisesTheFlagOnlyForANewerVersion)
{
    TinyHttpServer server;
    ASSERT_TRUE (server.isListening());
    const auto address = server.getAddress();

    struct Case { const char* name; const char* status; const char* type; const char* body; bool flag; };
    const Case cases[] = {
        { "newer",            "200 OK",        "text/plain", "0.9.0",   true  },
        { "equal",            "200 OK",        "text/plain", CVX_PRODUCT_VERSION, false },
        { "trailing newline", "200 OK",        "text/plain", "0.9.0\n", false },
        { "error page",       "404 Not Found", "text/html",
          "<html><body><h1>404 Not Found</h1><p>1.0</p></body></html>", false },
        { "empty body",       "200 OK",        "text/plain", "",        false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.clearRequests();
        server.setReply (c.status, c.type, c.body);

        VersionManager manager (address);
        ASSERT_TRUE (manager.waitForCompletion (20000));

        EXPECT_EQ (server.getNumAnswered(), 1);
        const auto requests = server.getRequestLines();
        ASSERT_EQ (requests.size(), 1);

        juce::StringArray words;
        words.addTokens (requests[0], " ", "");
        ASSERT_EQ (words.size(), 3) << requests[0];
        EXPECT_EQ (words[0], "GET");
        EXPECT_EQ (words[1], "/product_version?product=Vyx");
        EXPECT_TRUE (words[2].startsWith ("HTTP/1."));

        EXPECT_EQ (manager.isNewVersionAvailable(), c.flag);
    }
}

TEST_F (VersionQueryConcurrent, NothingListeningLeavesTheFlagFalse)
{
    // The default address; the test build points it at the closed port 127.0.0.1:9.
    ASSERT_EQ (cvx::api::product_version, "http://127.0.0.1:9/product_version");

    VersionManager manager;
    ASSERT_TRUE (manager.waitForCompletion (20000));
    EXPECT_FALSE (manager.isNewVersionAvailable());
}

TEST_F (VersionQueryConcurrent, ProcessorsAliveTogetherShareOneManager)
{
    std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());

    auto& firstState = dynamic_cast<cvx::AudioProcessor&> (*first).state;
    auto& secondState = dynamic_cast<cvx::AudioProcessor&> (*second).state;

    EXPECT_EQ (&firstState.versionManager.getObject(), &secondState.versionManager.getObject());
    EXPECT_EQ (firstState.versionManager.getReferenceCount(), 2);

    first.reset();
    EXPECT_EQ (secondState.versionManager.getReferenceCount(), 1);

    EXPECT_TRUE (secondState.versionManager->waitForCompletion (20000));
    EXPECT_FALSE (secondState.versionManager->isNewVersionAvailable());
}

TEST_F (VersionQueryConcurrent, DestroyingTheManagerReturnsPromptlyWhateverTheServiceDoes)
{
    struct Case { const char* name; Behaviour behaviour; };
    const Case cases[] = {
        { "answers at once",            Behaviour::answer },
        { "closes at once",             Behaviour::close  },
        { "accepts and never answers",  Behaviour::hold   },
    };

    for (const auto& c : cases)
    {
        // One instance, then two in a row (as a host's scan creates and destroys them).
        for (const int instances : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (instances) + " in a row");
            TinyHttpServer server (c.behaviour);
            ASSERT_TRUE (server.isListening());
            server.setReply ("200 OK", "text/plain", "0.9.0");

            for (int i = 1; i <= instances; ++i)
            {
                auto manager = std::make_unique<VersionManager> (server.getAddress());

                // Destroyed once the server has the connection and, when it reads one, the
                // request: a held query is then waiting for its reply.
                ASSERT_TRUE (vyx::test::runMessageLoopUntil ([&]
                {
                    return server.getNumConnections() == i
                        && (c.behaviour == Behaviour::close || server.getNumRequests() == i);
                }, 10000));

                if (c.behaviour != Behaviour::answer)
                {
                    EXPECT_FALSE (manager->isNewVersionAvailable());
                }

                const auto ms = millisecondsTaken ([&] { manager.reset(); });
                EXPECT_LT (ms, destructionBoundMs);
                reportTime (juce::String (c.name) + ", instance " + juce::String (i) + " of "
                                + juce::String (instances), ms);
            }

            // One query per manager.
            EXPECT_EQ (server.getNumConnections(), instances);
        }
    }
}

TEST_F (VersionQueryConcurrent, ConcurrentCreateAndDestroyWhileTheServiceHoldsOrAnswers)
{
    TinyHttpServer server;
    ASSERT_TRUE (server.isListening());
    server.setReply ("200 OK", "text/plain", "0.9.0");

    // Each behaviour meets each moment of destruction: before the thread has connected,
    // while it connects, and with the query at the server.
    const Behaviour behaviours[] = { Behaviour::hold, Behaviour::answer, Behaviour::close };
    const int waitsMs[] = { 0, 1, 5, -1 }; // -1: until the server has the connection

    double longestMs = 0.0;
    for (int round = 0; round < 4; ++round)
    {
        for (const auto behaviour : behaviours)
        {
            for (const int waitMs : waitsMs)
            {
                server.setBehaviour (behaviour);
                const int connectionsBefore = server.getNumConnections();
                auto manager = std::make_unique<VersionManager> (server.getAddress());

                if (waitMs < 0)
                {
                    ASSERT_TRUE (vyx::test::runMessageLoopUntil ([&]
                    {
                        return server.getNumConnections() > connectionsBefore;
                    }, 10000));
                }
                else if (waitMs > 0)
                {
                    juce::Thread::sleep (waitMs);
                }

                // Read while the manager's thread may be writing it.
                const bool flag = manager->isNewVersionAvailable();
                EXPECT_TRUE (! flag || behaviour == Behaviour::answer);

                const auto ms = millisecondsTaken ([&] { manager.reset(); });
                EXPECT_LT (ms, destructionBoundMs);
                longestMs = std::max (longestMs, ms);
            }
        }
    }

    reportTime ("longest of 48 destructions", longestMs);
}

/** Sends this process's plain-HTTP requests through the given proxy, for its lifetime: the
    built-in service address (a closed loopback port in test builds) then reaches the proxy,
    which sees that address in its request lines. */
class ScopedLoopbackProxy
{
public:
    /** The loopback server as the proxy. */
    explicit ScopedLoopbackProxy (const TinyHttpServer& proxy)
        : ScopedLoopbackProxy ("http://127.0.0.1:" + juce::String (proxy.getPort()))
    {
    }

    /** A proxy by its address ("http://name:port"). */
    explicit ScopedLoopbackProxy (const juce::String& proxyAddress)
    {
        unsetenv ("no_proxy");
        unsetenv ("NO_PROXY");
        setenv ("http_proxy", proxyAddress.toRawUTF8(), 1);
    }

    ~ScopedLoopbackProxy()
    {
        unsetenv ("http_proxy");
        setenv ("no_proxy", "*", 1);
        setenv ("NO_PROXY", "*", 1);
    }
};

TEST_F (VersionQueryConcurrent, RemovingTheLastProcessorWhileTheServiceHoldsTheQueryReturnsPromptly)
{
    TinyHttpServer server (Behaviour::hold);
    ASSERT_TRUE (server.isListening());
    const ScopedLoopbackProxy proxy (server);

    // Two instances alive together share one query; once both are gone, the next instance
    // asks again.
    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
        std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());
        ASSERT_TRUE (vyx::test::runMessageLoopUntil ([&] { return server.getNumRequests() == round; }, 10000));

        first.reset();
        const auto ms = millisecondsTaken ([&] { second.reset(); });
        EXPECT_LT (ms, destructionBoundMs);
        reportTime ("last processor, round " + juce::String (round), ms);
    }

    const auto requests = server.getRequestLines();
    ASSERT_EQ (requests.size(), 2);
    for (const auto& line : requests)
        EXPECT_TRUE (line.startsWith ("GET " + cvx::api::product_version + "?product=Vyx HTTP/1.")) << line;
}

/** Runs a step once every other static object of the process has been destroyed: it is
    constructed before all of them (the earliest priority a program may ask for), so it is
    destroyed after them. */
struct AfterStaticDestruction
{
    AfterStaticDestruction() {}

    ~AfterStaticDestruction()
    {
        if (step != nullptr)
            step();
    }

    void (*step)() = nullptr;
};

__attribute__ ((init_priority (101))) AfterStaticDestruction afterStaticDestruction;

[[noreturn]] void exitWhileAQueryIsHeld()
{
    // Nothing destroys these, as when a host quits without destroying its plug-ins; held by
    // statics, so that the leak checker finds them reachable.
    static auto* server = new TinyHttpServer (Behaviour::hold);
    server->setReply ("200 OK", "text/plain", "0.9.0");
    static auto* manager = new VersionManager (server->getAddress());

    if (! vyx::test::runMessageLoopUntil ([] { return server->getNumRequests() == 1; }, 10000))
        std::_Exit (2);

    // When the exit handlers have freed every static, the service answers, and the query
    // finishes its work: a read of anything freed is a sanitizer report.
    afterStaticDestruction.step = []
    {
        server->releaseHeldConnections();

        if (! manager->waitForCompletion (10000))
            std::_Exit (3);

        if (! manager->isNewVersionAvailable())
            std::_Exit (4);
    };

    // This runs in a child process of its own (the thread-safe death-test style), whose home
    // folder nothing else uses.
    vyx::test::getTestHome().deleteRecursively();
    std::exit (0);
}

TEST_F (VersionQueryConcurrent, ExitingWhileAQueryIsHeldFreesNothingTheQueryReads)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (exitWhileAQueryIsHeld(), ::testing::ExitedWithCode (0), "");
}

//==============================================================================
/** The largest reply the query reads, in bytes. */
constexpr size_t replyLimit = VersionManager::maximumReplySize;

/** This process's resident memory in bytes, from /proc. */
juce::int64 residentBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return (juce::int64) std::stoll (line.substr (6)) * 1024;
    return -1;
}

/** A dotted version newer than any 0.8 one, of exactly the given length (at least 5): "0.9."
    and zeros, a last component of value 0 however long. */
juce::String newerVersionOfLength (size_t length)
{
    return "0.9." + juce::String::repeatedString ("0", (int) length - 4);
}

TEST_F (VersionQueryConcurrent, AReplyUpToTheLimitIsReadAndALongerOneLeavesTheFlag)
{
    ASSERT_GE (replyLimit, (size_t) 1024);  // far beyond any version number
    ASSERT_LE (replyLimit, (size_t) 65536); // far below harm

    TinyHttpServer server;
    ASSERT_TRUE (server.isListening());

    struct Case { size_t length; bool flag; };
    const Case cases[] = {
        { 5,              true  },
        { replyLimit - 1, true  },
        { replyLimit,     true  },
        { replyLimit + 1, false },
        { replyLimit * 4, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("a newer version of " + juce::String ((juce::int64) c.length) + " bytes");
        const auto body = newerVersionOfLength (c.length);
        ASSERT_EQ (body.getNumBytesAsUTF8(), c.length);
        ASSERT_TRUE (VersionManager::isNewer (body, CVX_PRODUCT_VERSION));
        server.setReply ("200 OK", "text/plain", body);

        VersionManager manager (server.getAddress());
        ASSERT_TRUE (manager.waitForCompletion (20000));
        EXPECT_EQ (manager.isNewVersionAvailable(), c.flag);
    }
}

TEST_F (VersionQueryConcurrent, AReplyThatNeverEndsEndsTheQueryWithoutFillingMemory)
{
    // Both bodies read as a newer version wherever they were cut: a query that kept what it had
    // read would raise the flag. The trickling one starts with most of the limit at once, so
    // that the trickle reaches the limit in about four seconds, longer than the 3 s a stalled
    // reply is given, though never slow enough to count as stalled.
    const auto trickleStart = newerVersionOfLength (replyLimit - 4 * trickleBytesPerSecond);
    struct Case { const char* name; Behaviour behaviour; juce::String start; int endsWithinMs; };
    const Case cases[] = {
        { "at full speed",                        Behaviour::endless, "0.9",        5000  },
        { "trickling just above the stall limit", Behaviour::trickle, trickleStart, 10000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TinyHttpServer server (c.behaviour);
        ASSERT_TRUE (server.isListening());
        server.setStream (c.start, ".0");

        const auto memoryBefore = residentBytes();
        auto manager = std::make_unique<VersionManager> (server.getAddress());

        // The thread ends on its own, well before the manager is destroyed.
        const auto endedMs = millisecondsTaken ([&] { EXPECT_TRUE (manager->waitForCompletion (c.endsWithinMs)); });
        const auto grownBytes = residentBytes() - memoryBefore;

        EXPECT_FALSE (manager->isNewVersionAvailable());
        // The query read past the limit before it gave up: the limit ended it, not a time-out.
        // The server counts a write once it has returned, on its own thread, which may not have
        // run since the query read those bytes.
        for (int wait = 0; wait < 200 && server.getNumBodyBytesSent() <= (juce::int64) replyLimit; ++wait)
            juce::Thread::sleep (10);
        EXPECT_GT (server.getNumBodyBytesSent(), (juce::int64) replyLimit);
        // Flat: what a few kilobytes of reply and a transfer cost, against the hundreds of
        // megabytes a second that an unbounded reply at full speed adds.
        EXPECT_LT (grownBytes, (juce::int64) 32 * 1024 * 1024);

        const auto destroyedMs = millisecondsTaken ([&] { manager.reset(); });
        EXPECT_LT (destroyedMs, destructionBoundMs);

        reportTime (juce::String ("body ") + c.name + ", the query ended on its own after", endedMs);
        std::cout << "[ memory   ] body " << c.name << ": " << server.getNumBodyBytesSent()
                  << " bytes sent before the query gave up, resident memory grew by "
                  << juce::String ((double) grownBytes / (1024.0 * 1024.0), 2) << " MB" << std::endl;
    }
}

//==============================================================================
// Name lookups that hang. These tests run in a network of their own (vyx::test::runPrivately),
// whose only name server is the test's, on loopback; the resolver keeps its default time-outs,
// so a lookup nobody answers takes it about ten seconds to give up.

/** The name under which the private network's name server knows the test's service. */
const juce::String serviceName { "vyx-version.test" };

/** A destruction that waits for nothing: the query is aborted and the thread joined. */
constexpr double promptDestructionMs = 50.0;

using NameServerBehaviour = vyx::test::LoopbackNameServer::Behaviour;

struct ResolverCase
{
    const char* name;
    NameServerBehaviour behaviour;
    int delayMs;
};

// Slow answers come after the destruction: the lookup is still under way when it happens.
const ResolverCase resolverCases[] = {
    { "never answers",     NameServerBehaviour::silent, 0    },
    { "answers after 3 s", NameServerBehaviour::slow,   3000 },
    { "refuses",           NameServerBehaviour::refuse, 0    },
};

TEST_F (VersionQueryConcurrent, DestroyingTheManagerReturnsPromptlyWhateverTheNameServerDoes)
{
    if (! vyx::test::runPrivately())
        return;

    TinyHttpServer service (Behaviour::hold);
    vyx::test::LoopbackNameServer names (NameServerBehaviour::silent);
    ASSERT_TRUE (service.isListening());
    ASSERT_TRUE (names.isListening());
    const auto address = "http://" + serviceName + ":" + juce::String (service.getPort()) + "/product_version";

    for (const auto& c : resolverCases)
    {
        // One manager, then two in a row (as a host's scan creates and destroys them).
        for (const int managers : { 1, 2 })
        {
            for (int i = 1; i <= managers; ++i)
            {
                SCOPED_TRACE (juce::String (c.name) + ", manager " + juce::String (i) + " of " + juce::String (managers));
                names.setBehaviour (c.behaviour, c.delayMs);
                const int queriesBefore = names.getNumQueries (serviceName);
                auto manager = std::make_unique<VersionManager> (address);

                // Destroyed once the name server has the lookup's query.
                ASSERT_TRUE (vyx::test::runMessageLoopUntil ([&] { return names.getNumQueries (serviceName) > queriesBefore; }, 10000));

                const auto ms = millisecondsTaken ([&] { manager.reset(); });
                EXPECT_LT (ms, promptDestructionMs);
                reportTime (juce::String ("the name server ") + c.name + ", manager " + juce::String (i)
                                + " of " + juce::String (managers), ms);
            }
        }
    }

    // No lookup got as far as the service.
    EXPECT_EQ (service.getNumConnections(), 0);
}

TEST_F (VersionQueryConcurrent, ANamedServiceIsAskedOnceItsNameIsAnswered)
{
    if (! vyx::test::runPrivately())
        return;

    TinyHttpServer service;
    vyx::test::LoopbackNameServer names (NameServerBehaviour::slow, 300);
    ASSERT_TRUE (service.isListening());
    ASSERT_TRUE (names.isListening());
    service.setReply ("200 OK", "text/plain", "0.9.0");

    VersionManager manager ("http://" + serviceName + ":" + juce::String (service.getPort()) + "/product_version");
    ASSERT_TRUE (manager.waitForCompletion (20000));

    EXPECT_GE (names.getNumQueries (serviceName), 1);
    EXPECT_EQ (service.getNumAnswered(), 1);
    EXPECT_TRUE (manager.isNewVersionAvailable());
}

TEST_F (VersionQueryConcurrent, RemovingTheLastProcessorWhileTheProxyNameHangsReturnsPromptly)
{
    if (! vyx::test::runPrivately())
        return;

    // Every plain-HTTP request goes through a proxy known by name only: the built-in address is
    // then reached through a lookup of that name. Nothing listens on the proxy's port.
    const juce::String proxyName { "vyx-proxy.test" };
    vyx::test::LoopbackNameServer names (NameServerBehaviour::silent);
    ASSERT_TRUE (names.isListening());
    const ScopedLoopbackProxy proxy ("http://" + proxyName + ":18777");

    for (const auto& c : resolverCases)
    {
        SCOPED_TRACE (c.name);
        names.setBehaviour (c.behaviour, c.delayMs);
        const int queriesBefore = names.getNumQueries (proxyName);

        std::unique_ptr<juce::AudioProcessor> first (createPluginFilter());
        std::unique_ptr<juce::AudioProcessor> second (createPluginFilter());
        ASSERT_TRUE (vyx::test::runMessageLoopUntil ([&] { return names.getNumQueries (proxyName) > queriesBefore; }, 10000));

        first.reset();
        const auto ms = millisecondsTaken ([&] { second.reset(); });
        EXPECT_LT (ms, promptDestructionMs);
        reportTime (juce::String ("the proxy's name server ") + c.name + ", last processor", ms);
    }
}

} // namespace
