#pragma once

// A network of the test's own, for tests of what the plug-in does when name lookups hang: the
// test runs again in a child process inside new network and mount namespaces (`unshare -m -n`),
// where only the loopback interface exists and the system's resolver asks a name server the test
// runs on 127.0.0.1. Nothing such a test does can leave the machine.

#include "TestSupport.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>

namespace vyx::test
{

namespace privateNetwork
{
    /** Set in the child's environment: the child is the process inside the namespaces. */
    inline constexpr const char* childVariable = "VYX_TEST_IN_PRIVATE_NETWORK";

    /** Runs a command, its output to a file; gives its exit code (-1 when it could not start
        or did not end within timeoutMs, when it is stopped) and the output. */
    inline int runCommand (const juce::StringArray& command, int timeoutMs, juce::String& output)
    {
        const juce::TemporaryFile log ("private-network.log");
        juce::StringArray shell { "sh", "-c", "exec \"$@\" >\"$0\" 2>&1", log.getFile().getFullPathName() };
        shell.addArray (command);

        juce::ChildProcess child;
        if (! child.start (shell, 0))
            return -1;

        const bool ended = child.waitForProcessToFinish (timeoutMs);
        if (! ended)
            child.kill();

        output = log.getFile().loadFileAsString();
        return ended ? (int) child.getExitCode() : -1;
    }

    /** Marks the current test as skipped, for the reason given. */
    inline void skip (const juce::String& reason)
    {
        GTEST_SKIP() << reason;
    }

    /** Brings the loopback interface of this network namespace up. */
    inline bool bringLoopbackUp()
    {
        const int fd = socket (AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return false;

        ifreq request {};
        std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = ioctl (fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = (short) (request.ifr_flags | IFF_UP | IFF_RUNNING);
        up = up && ioctl (fd, SIOCSIFFLAGS, &request) == 0;
        close (fd);
        return up;
    }

    /** Makes the system's resolver ask 127.0.0.1 in this mount namespace: a resolv.conf naming
        it is bound over the system's. Without a resolv.conf the resolver asks 127.0.0.1 anyway. */
    inline juce::String pointResolverAtLoopback()
    {
        const juce::File system ("/etc/resolv.conf");
        if (! system.exists())
            return {};

        const auto ours = getTestHome().getChildFile ("resolv.conf");
        if (! ours.replaceWithText ("nameserver 127.0.0.1\n"))
            return "could not write " + ours.getFullPathName();

        if (mount (ours.getFullPathName().toRawUTF8(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            return "could not bind " + ours.getFullPathName() + " over /etc/resolv.conf: " + juce::String (strerror (errno));

        return {};
    }
} // namespace privateNetwork

/** True in the child process that runPrivately started. */
inline bool isInPrivateNetwork()
{
    return std::getenv (privateNetwork::childVariable) != nullptr;
}

/** Runs the current test inside a network of its own. In the test's process: runs the test again
    in a child process inside new network and mount namespaces, prints the child's output, fails
    when the child fails, skips with the reason when namespaces cannot be made here (not root, no
    util-linux) and returns false: the test body then returns. In the child: brings loopback up,
    points the resolver at 127.0.0.1 and returns true: the test body runs there.
    resolverOptions are given to the resolver (RES_OPTIONS, e.g. "timeout:1 attempts:1");
    empty, the resolver keeps its defaults. timeoutMs bounds the child's whole run. */
inline bool runPrivately (const juce::String& resolverOptions = {}, int timeoutMs = 300000)
{
    if (isInPrivateNetwork())
    {
        if (! privateNetwork::bringLoopbackUp())
        {
            ADD_FAILURE() << "loopback could not be brought up in the private network";
            return false;
        }

        const auto problem = privateNetwork::pointResolverAtLoopback();
        if (problem.isNotEmpty())
        {
            ADD_FAILURE() << problem;
            return false;
        }

        if (resolverOptions.isNotEmpty())
            setenv ("RES_OPTIONS", resolverOptions.toRawUTF8(), 1);
        return true;
    }

    juce::String output;
    const int usable = privateNetwork::runCommand ({ "unshare", "-m", "-n", "true" }, 10000, output);
    if (usable != 0)
    {
        privateNetwork::skip ("private network and mount namespaces cannot be made here (`unshare -m -n` "
                              "needs root and util-linux): " + output.trim());
        return false;
    }

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto filter = juce::String ("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    setenv (privateNetwork::childVariable, "1", 1);
    const int exitCode = privateNetwork::runCommand ({ "unshare", "-m", "-n", "--", self, filter, "--gtest_color=no" },
                                                     timeoutMs, output);
    unsetenv (privateNetwork::childVariable);

    std::cout << "---- the test inside its private network:\n" << output << "---- end" << std::endl;

    if (exitCode == -1)
        ADD_FAILURE() << "the test inside its private network did not end within " << timeoutMs << " ms";
    else if (exitCode != 0)
        ADD_FAILURE() << "the test inside its private network failed (exit code " << exitCode << ")";
    else if (! output.contains ("[  PASSED  ] 1 test"))
        ADD_FAILURE() << "the test inside its private network did not run to its end";

    return false;
}

/** A name server on 127.0.0.1:53 (UDP) that reads every query and never answers, answers after a
    delay, or refuses. Answers give 127.0.0.1 to every A query and no address to the others.
    Construct it inside a private network (runPrivately). */
class LoopbackNameServer : private juce::Thread
{
public:
    enum class Behaviour
    {
        silent, // reads every query, answers none
        slow,   // answers each query after the delay
        refuse, // answers each query at once with "refused"
    };

    explicit LoopbackNameServer (Behaviour initialBehaviour, int delayMs = 0)
        : juce::Thread ("loopback name server"), behaviour (initialBehaviour), answerDelayMs (delayMs)
    {
        fd = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (53);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        if (fd >= 0 && bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
            startThread();
    }

    ~LoopbackNameServer() override
    {
        stopThread (2000);
        if (fd >= 0)
            close (fd);
    }

    bool isListening() const { return isThreadRunning(); }

    /** Any thread. */
    void setBehaviour (Behaviour newBehaviour, int delayMs = 0)
    {
        const std::lock_guard<std::mutex> guard (lock);
        behaviour = newBehaviour;
        answerDelayMs = delayMs;
    }

    /** Queries read so far for the name (any type), and the queries for it still waiting for a
        slow answer. Any thread. */
    int getNumQueries (const juce::String& name) const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return queriedNames.count (name.toLowerCase()) > 0 ? queriedNames.at (name.toLowerCase()) : 0;
    }

    int getNumWaiting() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return (int) waiting.size();
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Answer
    {
        Clock::time_point due;
        std::vector<unsigned char> message;
        sockaddr_in to;
    };

    void run() override
    {
        while (! threadShouldExit())
        {
            sendDueAnswers();

            pollfd ready { fd, POLLIN, 0 };
            if (poll (&ready, 1, 10) != 1)
                continue;

            unsigned char query[512];
            sockaddr_in from {};
            socklen_t fromLength = sizeof (from);
            const auto n = recvfrom (fd, query, sizeof (query), 0, reinterpret_cast<sockaddr*> (&from), &fromLength);
            if (n > 12)
                handle (query, (size_t) n, from);
        }
    }

    void handle (const unsigned char* query, size_t length, const sockaddr_in& from)
    {
        // The question: labels from byte 12 to a zero length, then its type and class.
        juce::String name;
        size_t at = 12;
        while (at < length && query[at] != 0)
        {
            const size_t label = query[at];
            if (label > 63 || at + 1 + label > length)
                return;
            if (name.isNotEmpty())
                name << ".";
            name << juce::String (reinterpret_cast<const char*> (query + at + 1), label);
            at += 1 + label;
        }
        const size_t questionEnd = at + 5;
        if (questionEnd > length)
            return;
        const int type = (query[at + 1] << 8) | query[at + 2];

        const std::lock_guard<std::mutex> guard (lock);
        ++queriedNames[name.toLowerCase()];

        if (behaviour == Behaviour::silent)
            return;

        const bool refused = behaviour == Behaviour::refuse;
        const bool address = ! refused && type == 1;
        std::vector<unsigned char> answer (query, query + questionEnd);
        answer[2] = (unsigned char) (0x80 | (query[2] & 0x79)); // a response, opcode and "recursion desired" kept
        answer[3] = (unsigned char) (0x80 | (refused ? 5 : 0)); // recursion available; "refused" or no error
        answer[6] = 0;
        answer[7] = address ? 1 : 0;
        for (int i = 8; i < 12; ++i)
            answer[(size_t) i] = 0;

        if (address)
        {
            // The name by pointer to the question, type A, class IN, no caching, 127.0.0.1.
            const unsigned char record[] { 0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 127, 0, 0, 1 };
            answer.insert (answer.end(), std::begin (record), std::end (record));
        }

        const auto due = Clock::now() + std::chrono::milliseconds (behaviour == Behaviour::slow ? answerDelayMs : 0);
        waiting.push_back ({ due, std::move (answer), from });
    }

    void sendDueAnswers()
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto now = Clock::now();
        for (auto it = waiting.begin(); it != waiting.end();)
        {
            if (it->due > now)
            {
                ++it;
                continue;
            }
            sendto (fd, it->message.data(), it->message.size(), 0, reinterpret_cast<const sockaddr*> (&it->to), sizeof (it->to));
            it = waiting.erase (it);
        }
    }

    int fd = -1;
    mutable std::mutex lock;
    Behaviour behaviour;           // guarded by lock
    int answerDelayMs;             // guarded by lock
    std::map<juce::String, int> queriedNames; // guarded by lock
    std::vector<Answer> waiting;   // guarded by lock
};

} // namespace vyx::test
