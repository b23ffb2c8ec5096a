#include "PresetsTestSupport.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace vyx::test
{
namespace
{

using cvx::ui::PresetFiles;
using cvx::ui::PresetsMenu;

// The save field is used through a real window.
[[maybe_unused]] const bool failureTestsUseWindows = useWindowManager();

//==============================================================================
// Entries named like presets that are not readable presets.

/** A file's full path, for readable failure messages. */
juce::String pathOf (const juce::File& file)
{
    return file.getFullPathName();
}

juce::String pathsOf (const std::vector<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& file : files)
        paths.add (file.getFullPathName());
    return paths.joinIntoString ("\n");
}

struct DamagedEntry
{
    const char* name;
    bool listed;  // a regular file: listed, and refused when loaded
    std::function<juce::StringArray (const juce::File&)> make;  // gives the named pipes it made
};

const DamagedEntry damagedEntries[] {
    { "empty", true, [] (const juce::File& f) { writeText (f, ""); return juce::StringArray(); } },
    { "garbage", true, [] (const juce::File& f)
      {
          juce::MemoryBlock bytes (2048);
          juce::Random random (11);
          for (size_t i = 0; i < bytes.getSize(); ++i)
              bytes[i] = (char) random.nextInt (256);
          f.replaceWithData (bytes.getData(), bytes.getSize());
          return juce::StringArray();
      } },
    { "large", true, [] (const juce::File& f)
      {
          writeText (f, "<State><Parameters>");
          std::filesystem::resize_file (f.getFullPathName().toStdString(), 50 * 1024 * 1024);
          return juce::StringArray();
      } },
    { "folder", false, [] (const juce::File& f) { f.createDirectory(); return juce::StringArray(); } },
    { "dangling link", false, [] (const juce::File& f) { return makeLink (f, f.getSiblingFile ("gone").getFullPathName()); } },
    { "looping link", false, [] (const juce::File& f) { return makeLink (f, f.getFullPathName()); } },
    { "named pipe", false, [] (const juce::File& f) { return makePipe (f); } },
    { "link to a named pipe", false, [] (const juce::File& f)
      {
          const auto pipe = f.getSiblingFile ("pipe");
          makeLink (f, pipe.getFullPathName());
          return makePipe (pipe);
      } },
    { "socket", false, [] (const juce::File& f) { return makeSocket (f); } },
    { "link to a device", false, [] (const juce::File& f) { return makeLink (f, "/dev/zero"); } },
};

/** The preset bar with two good presets A and C in one folder and a damaged entry B between them. */
struct DamagedFolder : public PresetsFixture
{
    enum class Place { factory, factorySubFolder, user };

    juce::File folderOf (Place place) const
    {
        return place == Place::factory ? folders.factory()
             : place == Place::factorySubFolder ? folders.factory().getChildFile ("Bank")
                                                 : folders.user();
    }

    void makeFolder (Place place, const DamagedEntry& entry)
    {
        removeAll (folders.user());
        removeAll (folders.factory());
        folders.user().createDirectory();
        const auto folder = folderOf (place);
        folder.createDirectory();

        a = writePreset (folder.getChildFile ("A.preset"), { { "IN", 2.0f } });
        c = writePreset (folder.getChildFile ("C.preset"), { { "IN", -2.0f } });
        damaged = folder.getChildFile ("B " + juce::String (entry.name) + ".preset");
        pipes = entry.make (damaged);

        expected = { a };
        if (entry.listed)
            expected.push_back (damaged);
        expected.push_back (c);
    }

    /** Makes A the current, unedited preset. */
    void startAtA()
    {
        menu->loadPreset (a);
        ASSERT_EQ (pathOf (current()), pathOf (a));
        ASSERT_FALSE (dirty());
    }

    juce::File a, c, damaged;
    juce::StringArray pipes;
    std::vector<juce::File> expected;
};

TEST_F (DamagedFolder, NoPresetActionBlocksOrStopsAtADamagedEntry)
{
    struct PlaceCase { const char* name; Place place; const char* subMenu; };
    const PlaceCase places[] {
        { "factory folder", Place::factory, nullptr },
        { "factory sub-folder", Place::factorySubFolder, "Bank" },
        { "user folder", Place::user, "User" },
    };

    for (const auto& place : places)
    {
        for (const auto& entry : damagedEntries)
        {
            SCOPED_TRACE (juce::String (entry.name) + " in the " + place.name);
            makeFolder (place.place, entry);

            // Menu build: the damaged entry is listed only when it is a regular file.
            juce::PopupMenu built;
            expectReturnsPromptly ("menu build", pipes, [&] { built = menu->getMenu(); });
            EXPECT_EQ (pathsOf (menu->getPresetList()), pathsOf (expected));
            const auto* shown = &built;
            if (place.subMenu != nullptr)
            {
                const auto* item = findItem (built, place.subMenu);
                ASSERT_NE (item, nullptr);
                ASSERT_NE (item->subMenu, nullptr);
                shown = item->subMenu.get();
            }
            // Presets are the items without a sub-menu (a folder in the factory folder is a sub-menu).
            juce::StringArray presetItems;
            for (const auto* item : itemsOf (*shown))
                if (! item->isSeparator && item->subMenu == nullptr && item->text != "Save" && item->text != "Delete")
                    presetItems.add (item->text);
            EXPECT_EQ (presetItems.joinIntoString ("|"), entry.listed ? "A|" + damaged.getFileNameWithoutExtension() + "|C" : "A|C");

            // Next and previous step over it, to the good preset on its other side.
            startAtA();
            expectReturnsPromptly ("next", pipes, [&] { menu->next(); });
            EXPECT_EQ (pathOf (current()), pathOf (c));
            EXPECT_EQ (labelText(), "C");
            EXPECT_FALSE (dirty());

            expectReturnsPromptly ("previous", pipes, [&] { menu->previous(); });
            EXPECT_EQ (pathOf (current()), pathOf (a));
            EXPECT_EQ (labelText(), "A");

            // Random: position 0 is A itself, every other draw lands on C (from B by going on).
            bool drewTheDamagedEntry = false;
            for (int k = 1; k <= 12; ++k)
            {
                // Spread out: the generator's first draws from small seeds all fall near 0.
                const auto seed = (juce::int64) k * 0x5bd1e995;
                startAtA();
                menu->randomSource.setSeed (seed);
                const auto drawn = juce::Random (seed).nextInt ((int) expected.size());
                drewTheDamagedEntry |= entry.listed && drawn == 1;
                expectReturnsPromptly ("random", pipes, [&] { menu->random(); });
                EXPECT_EQ (pathOf (current()), pathOf (drawn == 0 ? a : c)) << "seed " << seed;
            }
            EXPECT_EQ (drewTheDamagedEntry, entry.listed);

            if (place.place != Place::user)
                continue;

            // Delete A: the entry after it is loaded when it loads; a damaged one loads nothing,
            // and the label no longer names the deleted file.
            startAtA();
            const auto before = processor->state.toPreset().toXmlString();
            expectReturnsPromptly ("delete", pipes, [&] { menu->deletePreset (a); });
            EXPECT_FALSE (entryExists (a));
            EXPECT_TRUE (entryExists (damaged));
            if (entry.listed)
            {
                EXPECT_EQ (pathOf (current()), pathOf (a));
                EXPECT_EQ (labelText(), "Default");
                EXPECT_EQ (processor->state.toPreset().toXmlString(), before);
            }
            else
            {
                EXPECT_EQ (pathOf (current()), pathOf (c));
                EXPECT_EQ (labelText(), "C");
            }

            // Save beside it: written, listed in order and loaded.
            const auto saved = folders.user().getChildFile ("D.preset");
            expectReturnsPromptly ("save", pipes, [&] { menu->savePreset (saved); });
            EXPECT_TRUE (saved.existsAsFile());
            EXPECT_EQ (pathOf (current()), pathOf (saved));
            EXPECT_EQ (labelText(), "D");
            auto withSaved = expected;
            withSaved.erase (withSaved.begin());  // A went to the trash
            withSaved.push_back (saved);
            EXPECT_EQ (pathsOf (menu->getPresetList()), pathsOf (withSaved));

            // Saving under the damaged entry's own name replaces the entry with a preset (the
            // save writes a temporary and renames it over the entry, opening nothing there);
            // only a folder stays in the way, and then nothing changes.
            expectReturnsPromptly ("overwrite", pipes, [&] { menu->savePreset (damaged); });
            const bool replaced = std::string (entry.name) != "folder";
            EXPECT_EQ (PresetFiles::isRegularFile (damaged), replaced);
            EXPECT_EQ (pathOf (current()), pathOf (replaced ? damaged : saved));
            EXPECT_EQ (labelText(), replaced ? damaged.getFileNameWithoutExtension() : juce::String ("D"));
        }
    }

    removeAll (folders.user());
    removeAll (folders.factory());
}

TEST_F (DamagedFolder, WhenNothingElseLoadsNavigationChangesNothing)
{
    // A and every kind of damaged entry in one folder.
    removeAll (folders.user());
    folders.user().createDirectory();
    a = writePreset (folders.user().getChildFile ("A.preset"), { { "IN", 2.0f } });
    for (const auto& entry : damagedEntries)
        pipes.addArray (entry.make (folders.user().getChildFile ("B " + juce::String (entry.name) + ".preset")));
    menu->getMenu();

    // Edited A: nothing may bring back its stored values and so lose the edit.
    startAtA();
    edit();
    ASSERT_TRUE (dirty());
    ASSERT_EQ (labelText(), "A*");
    const auto before = processor->state.toPreset().toXmlString();

    const auto expectUnchanged = [&] (const juce::File& preset, const juce::String& label)
    {
        EXPECT_EQ (processor->state.toPreset().toXmlString(), before);
        EXPECT_EQ (pathOf (current()), pathOf (preset));
        EXPECT_TRUE (dirty());
        EXPECT_EQ (labelText(), label);
    };

    for (auto step : { &PresetsMenu::next, &PresetsMenu::previous })
    {
        for (int press = 0; press < 3; ++press)
        {
            expectReturnsPromptly ("step", pipes, [&] { (menu.get()->*step)(); });
            expectUnchanged (a, "A*");
        }
    }

    // The current preset outside the list, which now holds only the damaged entries.
    const auto elsewhere = writePreset (getTestHome().getChildFile ("Elsewhere.preset"));
    menu->loadPreset (elsewhere);
    a.deleteFile();
    menu->getMenu();
    ASSERT_FALSE (menu->getPresetList().empty());
    edit();
    ASSERT_TRUE (dirty());
    const auto outside = processor->state.toPreset().toXmlString();

    for (auto step : { &PresetsMenu::next, &PresetsMenu::previous, &PresetsMenu::random })
    {
        for (int press = 0; press < 3; ++press)
        {
            expectReturnsPromptly ("step", pipes, [&] { (menu.get()->*step)(); });
            EXPECT_EQ (processor->state.toPreset().toXmlString(), outside);
            EXPECT_EQ (pathOf (current()), pathOf (elsewhere));
            EXPECT_TRUE (dirty());
            EXPECT_EQ (labelText(), "Elsewhere*");
        }
    }

    elsewhere.deleteFile();
    removeAll (folders.user());
}

//==============================================================================
/** Presets A, B, C... in the user folder, some of which do not load. */
struct NavigationList : public PresetsFixture
{
    void make (std::initializer_list<bool> loads)
    {
        int i = 0;
        for (const auto good : loads)
        {
            const auto file = folders.user().getChildFile (juce::String::charToString ((juce::juce_wchar) ('A' + i++)) + ".preset");
            files.add (good ? writePreset (file, { { "IN", (float) i } }) : writeText (file, "not a preset"));
        }
        menu->getMenu();
        ASSERT_EQ (menu->getPresetList().size(), (size_t) files.size());
    }

    void setCurrent (int index)
    {
        processor->state.attributes.setProperty (cvx::State::Attributes::preset,
                                                 index < 0 ? juce::String() : files[index].getFullPathName(), nullptr);
    }

    juce::Array<juce::File> files;
};

TEST_F (NavigationList, StepsGoOnInTheirDirectionToThePresetThatLoads)
{
    make ({ true, false, true, false, false });  // A B C D E: only A and C load

    struct Case { const char* name; int from; void (PresetsMenu::*step)(); int expected; };
    const Case cases[] {
        { "next from A passes B", 0, &PresetsMenu::next, 2 },
        { "next from C passes D and E, wraps to A", 2, &PresetsMenu::next, 0 },
        { "previous from C passes B", 2, &PresetsMenu::previous, 0 },
        { "previous from A wraps, passes E and D", 0, &PresetsMenu::previous, 2 },
        { "next without a current preset: E, then round to A", -1, &PresetsMenu::next, 0 },
        { "previous without a current preset: A", -1, &PresetsMenu::previous, 0 },
        { "next from the damaged B goes on to C", 1, &PresetsMenu::next, 2 },
        { "previous from the damaged E goes back to C", 4, &PresetsMenu::previous, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setCurrent (c.from);
        expectReturnsPromptly (c.name, {}, [&] { (menu.get()->*c.step)(); });
        EXPECT_EQ (pathOf (current()), pathOf (files[c.expected]));
        EXPECT_EQ (labelText(), files[c.expected].getFileNameWithoutExtension());
    }

    // Presses of next from A alternate between the two presets that load.
    setCurrent (0);
    for (const auto expected : { 2, 0, 2, 0 })
    {
        menu->next();
        EXPECT_EQ (pathOf (current()), pathOf (files[expected]));
    }
}

TEST_F (NavigationList, RandomGoesOnFromADrawnPresetThatDoesNotLoad)
{
    make ({ true, false, false, true, true });  // A B C D E: B and C do not load

    // Every press loads what a generator seeded alike draws, but a draw of B or C goes on to D.
    menu->randomSource.setSeed (1234);
    juce::Random model (1234);
    int wentOn = 0;
    for (int press = 0; press < 40; ++press)
    {
        setCurrent (4);
        const auto drawn = model.nextInt (5);
        const auto expected = (drawn == 1 || drawn == 2) ? 3 : drawn;
        wentOn += expected != drawn ? 1 : 0;
        menu->random();
        EXPECT_EQ (pathOf (current()), pathOf (files[expected])) << "press " << press << ", drawn " << drawn;
    }
    EXPECT_GT (wentOn, 0);

    // Going on passes the current preset by: from C through D (damaged now) and E (current) to A.
    files[3].replaceWithText ("damaged");
    int seed = 1;
    while (juce::Random (seed).nextInt (5) != 2)
        ++seed;
    setCurrent (4);
    menu->randomSource.setSeed (seed);
    menu->random();
    EXPECT_EQ (pathOf (current()), pathOf (files[0]));
}

TEST_F (NavigationList, WhenEveryPresetLoadsTheRandomSequenceIsTheGenerators)
{
    make ({ true, true, true, true, true });

    for (const auto seed : { (juce::int64) 7, (juce::int64) 99, (juce::int64) 123456789 })
    {
        menu->randomSource.setSeed (seed);
        juce::Random model (seed);
        for (int press = 0; press < 30; ++press)
        {
            menu->random();
            EXPECT_EQ (pathOf (current()), pathOf (files[model.nextInt (5)])) << "seed " << seed << ", press " << press;
        }
    }
}

//==============================================================================
// Saves that cannot be written.

/** The names in a folder, hidden ones included (a temporary left behind would show); none
    when the folder cannot be read. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    std::error_code error;
    for (std::filesystem::directory_iterator it (folder.getFullPathName().toStdString(), error), end; ! error && it != end; it.increment (error))
        names.add (it->path().filename().string());
    names.sort (false);
    return names;
}

/** The bytes of a file, or nothing when there is no file. */
std::optional<juce::MemoryBlock> bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return std::nullopt;
    return bytes;
}

/** The longest file name, in bytes, that the folder's file system takes. */
int longestNameIn (const juce::File& folder)
{
    const auto longest = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    return longest > 0 ? (int) longest : 255;
}

/** Writes a preset straight into its file, without the temporary that saving uses. */
juce::File writeDirectly (const juce::File& file, cvx::State& state)
{
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFileName().length() << " characters";
    out.writeText (state.toPreset().toXmlString(), false, false, nullptr);
    return file;
}

struct SaveCase
{
    juce::String name;
    juce::File preset;                  // loaded, then edited, before the save
    juce::String typed;                 // the text in the save field when it closes
    juce::File target;                  // the file the save writes
    bool overwrite;                     // through the prompt's "Overwrite", else at once
    juce::String expectedLabel;         // the current preset's name and mark
    std::function<void()> breakWrites;  // after the edit, just before the save
    std::function<void()> restore;      // after the checks
};

/** The preset bar with an edited preset, saved where writing fails. */
struct FailedSave : public PresetsFixture
{
    /** Saves as the user does: the typed text is in the label when the save field closes; a new
        name is saved at once, an existing preset through the prompt's "Overwrite". */
    void save (const juce::String& typed, const juce::File& target, bool overwrite)
    {
        menu->label.setText (typed, juce::dontSendNotification);
        if (! overwrite)
        {
            ASSERT_FALSE (target.existsAsFile()) << "a new name must not ask before saving";
            expectReturnsPromptly ("save", {}, [&] { menu->saveByName(); });
            return;
        }

        const auto prompt = menu->getOverwriteMenu (target, typed);
        const auto* item = findItem (prompt, "Overwrite");
        ASSERT_NE (item, nullptr);
        expectReturnsPromptly ("overwrite", {}, [&] { item->action(); });
    }

    /** Loads and edits the case's preset, breaks writing, saves, and checks that nothing changed:
        the file on disk and its folder, the state, its preset and mark, and the label. */
    void run (const SaveCase& c)
    {
        SCOPED_TRACE (c.name);
        menu->getMenu();
        menu->loadPreset (c.preset);
        ASSERT_EQ (pathOf (current()), pathOf (c.preset));
        edit();
        ASSERT_TRUE (dirty());

        if (c.breakWrites)
            c.breakWrites();

        const auto state = processor->state.toPreset().toXmlString();
        const auto target = bytesOf (c.target);
        const auto folder = namesIn (c.target.getParentDirectory());

        save (c.typed, c.target, c.overwrite);

        EXPECT_TRUE (bytesOf (c.target) == target) << "the file on disk changed";
        EXPECT_EQ (namesIn (c.target.getParentDirectory()).joinIntoString ("|"), folder.joinIntoString ("|"));
        EXPECT_EQ (processor->state.toPreset().toXmlString(), state);
        EXPECT_EQ (pathOf (current()), pathOf (c.preset));
        EXPECT_TRUE (dirty());
        EXPECT_EQ (labelText(), c.expectedLabel);

        if (c.restore)
            c.restore();
    }

    /** A user preset "A" with a value of its own. */
    juce::File userPreset() { return writePreset (folders.user().getChildFile ("A.preset"), { { "IN", 3.0f } }); }
};

TEST_F (FailedSave, TheLabelKeepsTheCurrentNameAndMark)
{
    const auto user = folders.user();
    const auto corvane = user.getParentDirectory();
    const auto moved = user.getSiblingFile ("Vyx moved");
    const auto factoryPreset = writePreset (folders.factory().getChildFile ("A.preset"), { { "IN", 3.0f } });
    const auto tooLong = juce::String::repeatedString ("n", 250);

    std::optional<juce::MemoryBlock> movedBefore;
    const SaveCase cases[] {
        { "new name, the user folder's path runs through a regular file",
          factoryPreset, "New", user.getChildFile ("New.preset"), false, "A*",
          [=] { removeAll (corvane); writeText (corvane, "a file where a folder should be"); },
          [&] { removeAll (corvane); user.createDirectory(); userPreset(); } },
        { "overwrite, the user folder replaced by a regular file while the prompt is open",
          userPreset(), "A", user.getChildFile ("A.preset"), true,
          "Default*",  // the preset's file is no longer where the state says
          [&] { movedBefore = bytesOf (user.getChildFile ("A.preset")); user.moveFileTo (moved); writeText (user, "a file where a folder should be"); },
          [&]
          {
              EXPECT_TRUE (bytesOf (moved.getChildFile ("A.preset")) == movedBefore) << "the preset's file changed";
              EXPECT_EQ (namesIn (moved).joinIntoString ("|"), "A.preset");
              user.deleteFile();
              moved.moveFileTo (user);
          } },
        { "new name too long for the file system",
          userPreset(), tooLong, user.getChildFile (tooLong + ".preset"), false, "A*", nullptr, nullptr },
        { "new name, a folder where the file would go",
          userPreset(), "Busy", user.getChildFile ("Busy.preset"), false, "A*",
          [=] { user.getChildFile ("Busy.preset").createDirectory(); },
          [=] { user.getChildFile ("Busy.preset").deleteRecursively(); } },
    };

    for (const auto& c : cases)
        run (c);
}

TEST_F (FailedSave, NamesThatFitWhileTheirTemporaryDoesNot)
{
    // The save writes ".", the name, "_temp", up to eight hexadecimal digits and ".preset" first:
    // 13 bytes and the digits more than the name, where the preset file itself adds 7.
    const auto user = folders.user();
    const auto longest = longestNameIn (user);
    const auto preset = userPreset();

    for (int length = longest - 7 - 6; length <= longest - 7; ++length)
    {
        const auto name = juce::String::repeatedString ("t", length);
        const auto target = user.getChildFile (name + ".preset");
        ASSERT_LE (length + 7, longest);
        ASSERT_GT (length + 13 + 1, longest) << "even the shortest temporary name must not fit";

        run ({ "new name of " + juce::String (length) + " bytes", preset, name, target, false, "A*", nullptr, nullptr });

        // The same name as an existing preset, edited and overwritten.
        const auto existing = writeDirectly (target, processor->state);
        run ({ "overwrite of " + juce::String (length) + " bytes", existing, name, target, true, name + "*", nullptr,
               [=] { target.deleteFile(); } });
    }
}

TEST_F (FailedSave, NamesWhoseTemporaryMayOrMayNotFitShowWhatHappened)
{
    // Between these lengths the temporary's name fits or not as its random digits fall: either
    // outcome must be shown as it is.
    const auto user = folders.user();
    const auto longest = longestNameIn (user);
    const auto preset = userPreset();

    for (int length = longest - 7 - 13; length < longest - 7 - 6; ++length)
    {
        SCOPED_TRACE (length);
        const auto name = juce::String::repeatedString ("m", length);
        const auto target = user.getChildFile (name + ".preset");
        menu->loadPreset (preset);
        edit();
        menu->label.setText (name, juce::dontSendNotification);
        menu->saveByName();

        if (target.existsAsFile())
        {
            EXPECT_EQ (pathOf (current()), pathOf (target));
            EXPECT_FALSE (dirty());
            EXPECT_EQ (labelText(), name);
            target.deleteFile();
        }
        else
        {
            EXPECT_EQ (pathOf (current()), pathOf (preset));
            EXPECT_TRUE (dirty());
            EXPECT_EQ (labelText(), "A*");
        }
        EXPECT_EQ (namesIn (user).joinIntoString ("|"), "A.preset");
    }
}

TEST_F (FailedSave, ThroughTheSaveFieldTheLabelShowsTheCurrentPresetAgain)
{
    showInWindow();
    const auto preset = writePreset (folders.factory().getChildFile ("Warm.preset"));
    menu->getMenu();
    menu->loadPreset (preset);
    edit();
    ASSERT_EQ (labelText(), "Warm*");

    const auto corvane = folders.user().getParentDirectory();
    removeAll (corvane);
    writeText (corvane, "a file where a folder should be");

    menu->showSaveField();
    auto* editor = menu->label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("Brand New");
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return menu->label.getCurrentTextEditor() == nullptr; }));

    EXPECT_EQ (labelText(), "Warm*");
    EXPECT_EQ (pathOf (current()), pathOf (preset));
    EXPECT_TRUE (dirty());
    EXPECT_TRUE (corvane.existsAsFile());

    removeAll (corvane);
    folders.user().createDirectory();
}

//==============================================================================
// Read-only and full file systems, in a mount namespace of the test's own.

constexpr const char* privateNamespaceVariable = "VYX_TEST_PRIVATE_MOUNT_NAMESPACE";

bool inPrivateMountNamespace()
{
    const auto* value = std::getenv (privateNamespaceVariable);
    return value != nullptr && juce::String (value) == "1";
}

/** What the same test reported when it ran again in a private mount namespace. */
struct NamespaceRun
{
    bool skipped = false, passed = false;
    juce::String output;
};

/** Runs the current test again in a private mount namespace (util-linux's unshare), where
    mounting binds root too and is undone when the namespace ends. Skipped where unshare cannot
    be used (not installed, or the process may not make a namespace). */
NamespaceRun runInPrivateMountNamespace()
{
    NamespaceRun run;

    juce::ChildProcess probe;
    if (! probe.start (juce::StringArray { "unshare", "--mount", "--propagation", "private", "true" })
        || ! probe.waitForProcessToFinish (30000) || probe.getExitCode() != 0)
    {
        run.skipped = true;
        run.output = "unshare --mount cannot be used here: " + probe.readAllProcessOutput().trim();
        return run;
    }

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const juce::StringArray command { "timeout", "300", "unshare", "--mount", "--propagation", "private",
                                      "env", juce::String (privateNamespaceVariable) + "=1", self,
                                      "--gtest_filter=" + juce::String (info->test_suite_name()) + "." + info->name() };
    juce::ChildProcess child;
    if (! child.start (command))
    {
        run.output = "the test could not be started again: " + command.joinIntoString (" ");
        return run;
    }

    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    const auto exitCode = child.getExitCode();
    run.skipped = run.output.contains ("[  SKIPPED ] 1 test");
    run.passed = exitCode == 0 && run.output.contains ("[  PASSED  ] 1 test");
    return run;
}

/** A mount over a folder, undone when it goes (also a first step of one that then failed). */
struct ScopedMount
{
    ScopedMount (const juce::File& folder, std::function<bool (const char*)> mountOver)
        : path (folder.getFullPathName())
    {
        mounted = mountOver (path.toRawUTF8());
        error = mounted ? juce::String() : juce::String (std::strerror (errno));
    }

    ~ScopedMount()
    {
        ::umount2 (path.toRawUTF8(), MNT_DETACH);
    }

    juce::String path, error;
    bool mounted = false;
};

TEST_F (FailedSave, OnAReadOnlyOrFullFileSystem)
{
    if (! inPrivateMountNamespace())
    {
        const auto run = runInPrivateMountNamespace();
        if (run.skipped)
            GTEST_SKIP() << run.output;

        // Shown whole, so that the test runner also sees what the framework reported there.
        std::cout << run.output << std::endl;
        EXPECT_TRUE (run.passed) << "in a private mount namespace";
        return;
    }

    const auto user = folders.user();

    struct Case
    {
        const char* name;
        std::function<bool (const char*)> mountOver;
        bool presetFirst;  // the preset is written before the mount (it then lies under it)
        std::function<void()> afterMount;
    };

    const auto fill = [user]
    {
        // Fills the small file system to its last block.
        juce::FileOutputStream out (user.getChildFile ("filler"));
        const juce::MemoryBlock chunk (4096, true);
        while (out.write (chunk.getData(), chunk.getSize()) && out.getStatus().wasOk())
            out.flush();
        struct statvfs space {};
        ASSERT_EQ (::statvfs (user.getFullPathName().toRawUTF8(), &space), 0);
        EXPECT_EQ (space.f_bavail, 0u);
    };

    const Case cases[] {
        { "read-only bind mount", [] (const char* path)
          {
              return ::mount (path, path, nullptr, MS_BIND, nullptr) == 0
                  && ::mount (nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
          },
          true, nullptr },
        { "full file system", [] (const char* path) { return ::mount ("tmpfs", path, "tmpfs", 0, "size=256k") == 0; },
          false, fill },
    };

    for (const auto& c : cases)
    {
        for (const bool overwrite : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (overwrite ? ", overwrite" : ", new name"));
            removeAll (user);
            user.createDirectory();

            juce::File preset;
            if (c.presetFirst)
                preset = userPreset();

            ScopedMount mount (user, c.mountOver);
            if (! mount.mounted)
                GTEST_SKIP() << "mounting over the user folder is not allowed here (" << c.name << "): " << mount.error;

            if (! c.presetFirst)
                preset = userPreset();
            if (c.afterMount)
                c.afterMount();

            const auto target = overwrite ? preset : user.getChildFile ("New.preset");
            run ({ c.name, preset, overwrite ? "A" : "New", target, overwrite, "A*", nullptr, nullptr });
        }
    }
}

} // namespace
} // namespace vyx::test
