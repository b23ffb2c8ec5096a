// A bare VST3 host for the unloading tests: it loads the plug-in's shared library, creates its
// audio component, releases it, ends the module and unloads the library, over and over, as a DAW
// does when the last instance goes and it lets the plug-in go. It links neither the framework nor
// libcurl, so that a library only the plug-in uses really leaves the process with it.
//
//   vyx-bundle-cycler LIBRARY CYCLES PAUSE_MS LINGER_MS
//
// Each cycle waits PAUSE_MS between creating and releasing the component, and prints one line:
//   cycle N: released in R ms, unloaded in U ms, image gone: yes|no
// After the last cycle it waits LINGER_MS (whatever the plug-in left running goes on meanwhile)
// and prints "done". Exit code 0 unless a step failed (a sanitizer's report ends it otherwise).

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

int fail (const std::string& what)
{
    std::printf ("failed: %s\n", what.c_str());
    std::fflush (stdout);
    return 1;
}

/** One cycle; an empty answer when it went through, else what failed. */
std::string cycle (const char* path, int number, int pauseMs)
{
    using namespace Steinberg;

    void* library = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return std::string ("dlopen: ") + dlerror();

    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = IPluginFactory* (*)();
    auto* entry = reinterpret_cast<EntryFunction> (dlsym (library, "ModuleEntry"));
    auto* moduleExit = reinterpret_cast<ExitFunction> (dlsym (library, "ModuleExit"));
    auto* getFactory = reinterpret_cast<FactoryFunction> (dlsym (library, "GetPluginFactory"));
    if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr)
        return "the library lacks a VST3 entry point";

    if (! entry (library))
        return "ModuleEntry refused";

    IPluginFactory* factory = getFactory();
    if (factory == nullptr)
        return "no factory";

    Vst::IComponent* component = nullptr;
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            void* object = nullptr;
            if (factory->createInstance (info.cid, Vst::IComponent_iid, &object) == kResultOk)
                component = static_cast<Vst::IComponent*> (object);
        }
    }
    if (component == nullptr)
        return "no audio component";

    if (component->initialize (nullptr) != kResultOk)
        return "the component did not initialise";

    std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));

    const auto releasing = Clock::now();
    component->terminate();
    component->release();
    const auto releasedMs = millisecondsSince (releasing);

    const auto unloading = Clock::now();
    factory->release();
    moduleExit();
    dlclose (library);
    const auto unloadedMs = millisecondsSince (unloading);

    void* stillThere = dlopen (path, RTLD_LAZY | RTLD_NOLOAD);
    if (stillThere != nullptr)
        dlclose (stillThere);

    std::printf ("cycle %d: released in %.2f ms, unloaded in %.2f ms, image gone: %s\n",
                 number, releasedMs, unloadedMs, stillThere == nullptr ? "yes" : "no");
    std::fflush (stdout);
    return {};
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
        return fail ("usage: vyx-bundle-cycler LIBRARY CYCLES PAUSE_MS LINGER_MS");

    const char* path = argv[1];
    const int cycles = std::atoi (argv[2]);
    const int pauseMs = std::atoi (argv[3]);
    const int lingerMs = std::atoi (argv[4]);

    for (int i = 1; i <= cycles; ++i)
    {
        const auto failure = cycle (path, i, pauseMs);
        if (! failure.empty())
            return fail ("cycle " + std::to_string (i) + ": " + failure);
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (lingerMs));
    std::printf ("done\n");
    std::fflush (stdout);
    return 0;
}
