#pragma once

#include "TestSupport.h"
#include "plugin/PluginProcessor.h"

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vyx::test
{

/** Fresh, empty user and factory preset folders for one test, both inside the test HOME; the
    factory folder is put there through its seam and given back afterwards. */
struct PresetFolders
{
    PresetFolders()
    {
        factoryRoot = getTestHome().getChildFile ("factory-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        cvx::ui::PresetFiles::setFactoryRoot (factoryRoot);
        user().deleteRecursively();
        user().createDirectory();
        factory().createDirectory();
    }

    ~PresetFolders()
    {
        user().deleteRecursively();
        factoryRoot.deleteRecursively();
        cvx::ui::PresetFiles::setFactoryRoot (getTestHome().getChildFile ("common"));
    }

    static juce::File user() { return cvx::ui::PresetFiles::getDirectory (true); }
    juce::File factory() const { return cvx::ui::PresetFiles::getDirectory (false); }

    juce::File factoryRoot;
};

/** Writes a file with the given text, creating its folder. */
inline juce::File writeText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, "\n");
    return file;
}

/** A product processor as the host creates it. */
inline std::unique_ptr<VyxAudioProcessor> makeProcessor()
{
    return std::make_unique<VyxAudioProcessor> (Layout::createParameterLayout());
}

/** Sets a parameter by id to a plain value, as a host would. */
inline void setPlain (VyxAudioProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.state.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float getPlain (VyxAudioProcessor& p, const juce::String& id)
{
    return p.state.parameters.getRawParameterValue (id)->load();
}

/** Every item of a menu, top level only, in order. */
inline std::vector<const juce::PopupMenu::Item*> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<const juce::PopupMenu::Item*> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (&it.getItem());
    return items;
}

/** The texts of a menu's top-level items; separators as "---". */
inline juce::StringArray textsOf (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (const auto* item : itemsOf (menu))
        texts.add (item->isSeparator ? juce::String ("---") : item->text);
    return texts;
}

/** The first top-level item with this text, or null. */
inline const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (const auto* item : itemsOf (menu))
        if (! item->isSeparator && item->text == text)
            return item;
    return nullptr;
}

/** A processor, fresh preset folders, and the preset bar on the processor's state. */
struct PresetsFixture : public ::testing::Test
{
    PresetsFixture()
    {
        menu = std::make_unique<cvx::ui::PresetsMenu> (processor->state);
        menu->setBounds (0, 0, 500, 50);
    }

    ~PresetsFixture() override
    {
        if (window != nullptr)
            window->removeAllChildren();
        window.reset();
        menu.reset();
        processor.reset();
    }

    /** Writes a preset file holding the product's defaults with the given plain values. */
    juce::File writePreset (const juce::File& file, std::map<juce::String, float> values = {})
    {
        auto source = makeProcessor();
        for (const auto& [id, value] : values)
            setPlain (*source, id, value);
        EXPECT_TRUE (cvx::ui::PresetFiles::write (source->state.toPreset(), file));
        return file;
    }

    juce::File current() { return cvx::ui::PresetFiles::getCurrentPreset (processor->state); }
    bool dirty() { return (bool) processor->state.attributes.getProperty (cvx::State::Attributes::dirty, false); }
    juce::String labelText() { return menu->label.getText(); }

    /** Flips a product switch, as the settings menu does: the current preset is then edited. */
    void edit()
    {
        auto& properties = processor->state.properties;
        properties.setProperty (Properties::limiter, ! (bool) properties.getProperty (Properties::limiter, true), nullptr);
    }

    /** Puts the bar into a real window: a text field takes focus only when it is showing. */
    void showInWindow()
    {
        window = std::make_unique<juce::Component>();
        window->setBounds (0, 0, 500, 50);
        window->addAndMakeVisible (*menu);
        window->addToDesktop (0);
        window->setVisible (true);
    }

    PresetFolders folders;
    std::unique_ptr<VyxAudioProcessor> processor = makeProcessor();
    std::unique_ptr<cvx::ui::PresetsMenu> menu;
    std::unique_ptr<juce::Component> window;
};

//==============================================================================
// Entries named like presets that are no regular files.

/** True when anything at all is at the path, a dangling or looping link included. */
inline bool entryExists (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::symlink_status (file.getFullPathName().toStdString(), error).type() != std::filesystem::file_type::not_found;
}

/** Removes a folder and everything in it, pipes and sockets included (the framework takes a
    socket for a folder and cannot remove it). */
inline void removeAll (const juce::File& folder)
{
    std::error_code error;
    std::filesystem::remove_all (folder.getFullPathName().toStdString(), error);
}

inline juce::StringArray makeLink (const juce::File& link, const juce::String& target)
{
    EXPECT_EQ (::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << link.getFullPathName();
    return {};
}

inline juce::StringArray makePipe (const juce::File& file)
{
    EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0) << file.getFullPathName();
    return { file.getFullPathName() };
}

inline juce::StringArray makeSocket (const juce::File& file)
{
    // Bound at a short path and moved into place: a socket's path has a small length limit.
    const auto bound = getTestHome().getChildFile ("socket");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = bound.getFullPathName();
    EXPECT_LT ((size_t) path.getNumBytesAsUTF8(), sizeof (address.sun_path));
    std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);

    const auto fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0) << path;
    ::close (fd);
    EXPECT_EQ (::rename (path.toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    return {};
}

/** Bounds the time one preset action takes on the message thread. The bound stands for
    correctness, not speed: an action that blocks on a file freezes the host for good. Once the
    limit has passed, the watchdog marks itself expired and keeps opening the given named pipes
    for writing and closing them again, so that a reader stuck opening one finds an empty pipe and
    returns; the test then fails on hasExpired(). An action that is still not back long after
    that ends the process with a message, since nothing else could stop it. */
class ActionDeadline
{
public:
    static constexpr int limitMs = 5000;

    explicit ActionDeadline (juce::String actionName, juce::StringArray pipesToRelease = {})
        : name (std::move (actionName)),
          pipes (std::move (pipesToRelease)),
          watcher ([this] { watch(); })
    {
    }

    ~ActionDeadline()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        wake.notify_all();
        watcher.join();
    }

    bool hasExpired() const { return expired.load(); }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (wake.wait_for (lock, std::chrono::milliseconds (limitMs), [this] { return finished; }))
            return;

        expired = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (! wake.wait_for (lock, std::chrono::milliseconds (50), [this] { return finished; }))
        {
            for (const auto& pipe : pipes)
                if (const auto fd = ::open (pipe.toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close (fd);

            if (std::chrono::steady_clock::now() > giveUp)
            {
                std::cout << "[  FAILED  ] " << name << " never returned" << std::endl;
                std::_Exit (1);
            }
        }
    }

    const juce::String name;
    const juce::StringArray pipes;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::atomic<bool> expired { false };
    std::thread watcher;
};

/** Runs a preset action under an ActionDeadline and fails the test when it did not return in time. */
template <typename Action>
void expectReturnsPromptly (const juce::String& what, const juce::StringArray& pipes, Action&& action)
{
    bool expired = false;
    {
        ActionDeadline deadline (what, pipes);
        action();
        expired = deadline.hasExpired();
    }
    EXPECT_FALSE (expired) << what << " did not return within " << ActionDeadline::limitMs << " ms: it blocked on a file";
}

} // namespace vyx::test
