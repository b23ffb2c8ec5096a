#include "HostTestSupport.h"
#include "PrivateNetwork.h"

#include <sys/utsname.h>

namespace
{

using NameServerBehaviour = vyx::test::LoopbackNameServer::Behaviour;

/** The shared library inside the bundle, where a VST3 host on Linux finds it. */
juce::File getBundleLibrary()
{
    utsname machine {};
    uname (&machine);
    const auto bundle = vyx::host::getBuiltBundle();
    return bundle.getChildFile ("Contents")
        .getChildFile (juce::String (machine.machine) + "-linux")
        .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

/** One cycle as the bare host reports it. */
struct Cycle
{
    double releasedMs = -1.0, unloadedMs = -1.0;
    bool imageGone = false;
};

std::vector<Cycle> parseCycles (const juce::String& output)
{
    std::vector<Cycle> cycles;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (! line.startsWith ("cycle ") || line.contains ("failed"))
            continue;
        Cycle c;
        c.releasedMs = line.fromFirstOccurrenceOf ("released in ", false, false).getDoubleValue();
        c.unloadedMs = line.fromFirstOccurrenceOf ("unloaded in ", false, false).getDoubleValue();
        c.imageGone = line.fromFirstOccurrenceOf ("image gone: ", false, false).startsWith ("yes");
        cycles.push_back (c);
    }
    return cycles;
}

// The bundle is loaded, an instance created and destroyed and the bundle unloaded, over and over,
// by a host that has no libcurl of its own, while every version query's name lookup hangs. Each
// last instance goes at once, and the lookups it leaves behind end after the bundle has gone,
// while the host lives on: under the sanitizers, nothing they run or touch has gone before them.
TEST (HostVersionCheck, LoadCreateDestroyAndUnloadWhileNameLookupsHang)
{
    // The resolver gives a silent name server two seconds, so that the lookups left behind end
    // while the host still runs.
    if (! vyx::test::runPrivately ("timeout:2 attempts:1"))
        return;

    const auto library = getBundleLibrary();
    ASSERT_TRUE (library.existsAsFile()) << library.getFullPathName();

    // Every plain-HTTP request of the host goes through a proxy known by name only: the built-in
    // address is then reached through a lookup of that name. This process is the test's alone,
    // inside its private network, so the setting is not undone.
    const juce::String proxyName { "vyx-proxy.test" };
    vyx::test::LoopbackNameServer names (NameServerBehaviour::silent);
    ASSERT_TRUE (names.isListening());
    unsetenv ("no_proxy");
    unsetenv ("NO_PROXY");
    setenv ("http_proxy", ("http://" + proxyName + ":18777").toRawUTF8(), 1);

    // Slow answers come after the instance has gone, with the bundle.
    struct Case { const char* name; NameServerBehaviour behaviour; int delayMs; };
    const Case cases[] = {
        { "never answers",       NameServerBehaviour::silent, 0    },
        { "answers after 1.5 s", NameServerBehaviour::slow,   1500 },
        { "refuses",             NameServerBehaviour::refuse, 0    },
    };

    // GCC marks the bundle as never to be unloaded (it holds "unique" symbols, which the C
    // library will not unload); Clang's bundle, the one the sanitizer builds make, really goes.
   #if defined (__clang__)
    constexpr bool bundleUnloads = true;
   #else
    constexpr bool bundleUnloads = false;
   #endif

    // The release takes the whole instance down (its engine, its settings file, the framework's
    // message thread of the plug-in): milliseconds, against the seconds of the resolver's
    // time-out that waiting for a lookup would add. The version check's own part of it is held
    // to 50 ms by the api tests.
    constexpr int cycles = 5;
    constexpr double promptReleaseMs = 500.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        names.setBehaviour (c.behaviour, c.delayMs);
        const int queriesBefore = names.getNumQueries (proxyName);

        // Each instance lives 200 ms, well within its lookup; the host then lives on for 3 s,
        // past the resolver's time-out and the slow answers of the last lookup.
        juce::String output;
        const int exitCode = vyx::test::privateNetwork::runCommand (
            { VYX_BUNDLE_CYCLER, library.getFullPathName(), juce::String (cycles), "200", "3000" }, 240000, output);

        std::cout << "---- the bare host, name server " << c.name << ":\n" << output << "----" << std::endl;
        EXPECT_EQ (exitCode, 0);
        EXPECT_TRUE (output.contains ("\ndone")) << "the host did not live on to its end";

        const auto results = parseCycles (output);
        EXPECT_EQ ((int) results.size(), cycles);
        double longestMs = 0.0;
        for (size_t i = 0; i < results.size(); ++i)
        {
            SCOPED_TRACE ("cycle " + juce::String ((int) i + 1));
            EXPECT_LT (results[i].releasedMs, promptReleaseMs);
            if (bundleUnloads)
            {
                EXPECT_TRUE (results[i].imageGone) << "the bundle stayed loaded: the test would prove nothing";
            }
            longestMs = std::max (longestMs, results[i].releasedMs);
        }

        // Every instance asked for the proxy's name.
        EXPECT_GE (names.getNumQueries (proxyName) - queriesBefore, cycles);

        std::cout << "[ time     ] name server " << c.name << ": longest of " << results.size()
                  << " last-instance destructions " << juce::String (longestMs, 2) << " ms" << std::endl;
    }
}

} // namespace
