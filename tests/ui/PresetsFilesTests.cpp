/*
 * Tests the static preset-file helpers against a throwaway home and factory root that
 * PresetFolders sets up. The tests cover where the user and factory folders resolve, which
 * directory entries count as presets or sub-folders, and how reading rejects malformed or unusual
 * files. They also cover how parameter values are sanitised and how writing, trashing, the
 * current-preset path and save names behave. Tests that touch the disk build their own
 * PresetFolders, and the ones that redirect the factory root or block the trash put things back
 * before they return.
 */
#include "PresetsTestSupport.h"

#include <csignal>
#include <sys/resource.h>

namespace vyx::test
{
namespace
{

using cvx::ui::PresetFiles;

TEST (PresetFilesTest, FoldersEndInTheMakerAndProductFolders)
{
    PresetFolders folders;

    const auto expectedUser = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("Audio/Presets/Corvane/Vyx");
    // The user folder must exist after this call and lie under the test home. The second check is
    // what keeps these tests out of the real user data folder.
    EXPECT_EQ (PresetFiles::getDirectory (true), expectedUser);
    EXPECT_TRUE (expectedUser.isDirectory());
    EXPECT_TRUE (expectedUser.isAChildOf (getTestHome()));

    // The factory path is the root that PresetFolders installed, with the same relative maker and
    // product suffix as the user path.
    EXPECT_EQ (PresetFiles::getDirectory (false), folders.factoryRoot.getChildFile ("Audio/Presets/Corvane/Vyx"));

    // The factory folder is the installer's: asking for it never creates it.
    const auto elsewhere = getTestHome().getChildFile ("no-factory");
    // A root that does not exist yet shows whether getDirectory (false) creates anything on the
    // way.
    PresetFiles::setFactoryRoot (elsewhere);
    EXPECT_EQ (PresetFiles::getDirectory (false), elsewhere.getChildFile ("Audio/Presets/Corvane/Vyx"));
    EXPECT_FALSE (elsewhere.exists());
    // Restores the fixture's root so the checks after this point, and the fixture's own cleanup,
    // see the folder PresetFolders made.
    PresetFiles::setFactoryRoot (folders.factoryRoot);
}

TEST (PresetFilesTest, ListsPresetAndFlavorFilesOnlyInFileOrder)
{
    PresetFolders folders;
    const auto user = folders.user();
    // The names pin the filter and the order: a preset/flavor pair that differs only by extension,
    // a foreign extension, a backup suffix after .preset, and mixed case.
    for (auto name : { "b.preset", "A.preset", "A.flavor", "c.txt", "d.preset.bak", "Zeta.preset" })
        writeText (user.getChildFile (name), "<State/>");
    // A directory whose name ends in .preset must not be listed as a preset, but it must appear
    // among the sub-folders.
    user.getChildFile ("Folder.preset").createDirectory();
    // This preset is one level down, so its absence from the list shows that findPresets does not
    // recurse.
    writeText (user.getChildFile ("Sub/e.preset"), "<State/>");

    juce::StringArray names;
    for (const auto& file : PresetFiles::findPresets (user))
        names.add (file.getFileName());

    // The framework's file order compares full paths; on Linux upper case sorts first.
    juce::StringArray expected { "A.flavor", "A.preset", "Zeta.preset", "b.preset" };
    // c.txt, d.preset.bak, Folder.preset and Sub/e.preset are all missing from the expected list;
    // only the two extensions at the very end of a regular file's name pass.
    EXPECT_EQ (names, expected);

    // findSubFolders uses the same file order and ignores extensions, so the folder named like a
    // preset sorts before Sub.
    const auto folders2 = PresetFiles::findSubFolders (user);
    ASSERT_EQ (folders2.size(), 2);
    EXPECT_EQ (folders2[0].getFileName(), "Folder.preset");
    EXPECT_EQ (folders2[1].getFileName(), "Sub");
}

TEST (PresetFilesTest, OnlyRegularFilesAndLinksToThemAreListedOrRead)
{
    PresetFolders folders;
    const auto dir = folders.user();
    // The link target lives outside the user folder under an .xml name. Reading it through the
    // link shows that the link's own name decides whether it is listed.
    const auto elsewhere = writeText (getTestHome().getChildFile ("elsewhere/real.xml"), "<State n=\"2\"/>");
    writeText (dir.getChildFile ("a.preset"), "<State n=\"1\"/>");
    makeLink (dir.getChildFile ("b link.preset"), elsewhere.getFullPathName());
    dir.getChildFile ("c folder.preset").createDirectory();

    // Opening a FIFO for reading blocks until a writer appears, so a listing or read that opened
    // one would hang. The pipe paths go to expectReturnsPromptly with every call under test.
    juce::StringArray pipes;
    pipes.addArray (makePipe (dir.getChildFile ("d pipe.preset")));
    pipes.addArray (makePipe (dir.getChildFile ("pipe")));
    makeLink (dir.getChildFile ("e link to a pipe.preset"), dir.getChildFile ("pipe").getFullPathName());
    makeSocket (dir.getChildFile ("f socket.preset"));
    makeLink (dir.getChildFile ("g dangling.preset"), dir.getChildFile ("gone").getFullPathName());
    // A link to itself can never be resolved, so the type of what it names stays unknown.
    makeLink (dir.getChildFile ("h loop.preset"), dir.getChildFile ("h loop.preset").getFullPathName());
    // Linking to a device checks that special files, endless ones included, are neither listed nor
    // read.
    makeLink (dir.getChildFile ("i device.preset"), "/dev/zero");

    juce::Array<juce::File> listed;
    expectReturnsPromptly ("listing", pipes, [&] { listed = PresetFiles::findPresets (dir); });
    juce::StringArray names;
    for (const auto& file : listed)
        names.add (file.getFileName());
    // Only the regular file and the link to a regular file remain. The folder, the pipes, the
    // socket and the dangling, looping and device links are all dropped.
    EXPECT_EQ (names.joinIntoString ("|"), "a.preset|b link.preset");

    // Reading through the link yields the target's content, n=2, rather than a refusal.
    EXPECT_EQ ((int) PresetFiles::read (dir.getChildFile ("b link.preset")).getProperty ("n"), 2);
    for (auto name : { "c folder.preset", "d pipe.preset", "e link to a pipe.preset", "f socket.preset",
                       "g dangling.preset", "h loop.preset", "i device.preset" })
    {
        SCOPED_TRACE (name);
        expectReturnsPromptly (juce::String ("reading ") + name, pipes, [&]
        {
            // Each special entry must give back an invalid tree rather than an error or a hang.
            EXPECT_FALSE (PresetFiles::read (dir.getChildFile (name)).isValid());
        });
    }

    // Folders are folders, or links to them; a socket is not one (the framework's own test of
    // the file type would take it for one).
    dir.getChildFile ("Bank").createDirectory();
    // A link to a folder counts as a folder for findSubFolders, just as a link to a file counts as
    // a file for findPresets.
    makeLink (dir.getChildFile ("Linked"), dir.getChildFile ("Bank").getFullPathName());
    juce::StringArray subFolders;
    for (const auto& folder : PresetFiles::findSubFolders (dir))
        subFolders.add (folder.getFileName());
    // The folder named like a preset is included; the socket f socket.preset and every other
    // non-directory entry is not.
    EXPECT_EQ (subFolders.joinIntoString ("|"), "Bank|Linked|c folder.preset");

    // Clears the links and pipes so that later tests do not list these odd entries.
    removeAll (dir);
    removeAll (elsewhere.getParentDirectory());
}

TEST (PresetFilesTest, ReadRefusesWhatIsNotAPresetDocument)
{
    PresetFolders folders;
    const auto dir = folders.user();

    // A fixed seed keeps the binary case identical from run to run.
    juce::MemoryBlock garbage (4096);
    juce::Random rng (7);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) rng.nextInt (256);

    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
    };

    // In the entity case, each level repeats the one below it ten times: a is 10 characters, b is
    // 100 and c is 1000. Four uses of c would expand the attribute to 4000 characters.
    const Case cases[] {
        { "missing", [&] { return dir.getChildFile ("missing.preset"); } },
        { "empty", [&] { return writeText (dir.getChildFile ("empty.preset"), ""); } },
        { "truncated", [&] { return writeText (dir.getChildFile ("cut.preset"), "<State><Parameters><PARAM id=\"IN\" val"); } },
        { "cut off inside a character reference", [&] { return writeText (dir.getChildFile ("reference.preset"),
                                                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<State><Parameters><PARAM id=\"IN\" value=\"3\"/>&#x59"); } },
        { "binary", [&] { auto f = dir.getChildFile ("bin.preset"); f.replaceWithData (garbage.getData(), garbage.getSize()); return f; } },
        { "entity bomb", [&] { return writeText (dir.getChildFile ("bomb.preset"),
                                   "<?xml version=\"1.0\"?><!DOCTYPE State [<!ENTITY a \"aaaaaaaaaa\">"
                                   "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                                   "<State x=\"&c;&c;&c;&c;\"/>"); } },
        { "folder", [&] { auto f = dir.getChildFile ("Folder.preset"); f.createDirectory(); return f; } },
        { "too large", [&]
          {
              auto f = dir.getChildFile ("huge.preset");
              juce::FileOutputStream out (f);
              out.writeText ("<State><Parameters>", false, false, nullptr);
              const juce::String line ("<PARAM id=\"IN\" value=\"0.0\"/>\n");
              // Lines are appended until the stream passes 50 MiB (52,428,800 bytes).
              while (out.getPosition() < 50 * 1024 * 1024)
                  out.writeText (line, false, false, nullptr);
              // Closing the elements keeps the document well-formed, so its size is the only
              // reason it can fail.
              out.writeText ("</Parameters></State>", false, false, nullptr);
              return f;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = c.make();
        // Every case, whether missing, malformed, hostile, a folder or oversized, must give an
        // invalid tree rather than a partial one.
        EXPECT_FALSE (PresetFiles::read (file).isValid());
    }
}

TEST (PresetFilesTest, ReadGivesTheTreeWithoutTextBetweenElements)
{
    PresetFolders folders;
    const auto file = writeText (folders.user().getChildFile ("t.preset"),
                                 "<?xml version=\"1.0\"?>\n<State>stray text<Parameters><PARAM id=\"IN\" value=\"3\"/></Parameters></State>");
    const auto tree = PresetFiles::read (file);
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (tree.hasType (cvx::State::stateID));
    // The stray text between elements is not kept, so Parameters is the only child of the root.
    EXPECT_EQ (tree.getNumChildren(), 1);
    // The attribute text "3" comes back as something that converts to the number 3.0.
    EXPECT_EQ ((double) tree.getChild (0).getChild (0).getProperty ("value"), 3.0);
}

TEST (PresetFilesTest, OnlyStateRootsInAnyCaseCountAsStateTrees)
{
    // The root type matches State in any letter case.
    for (auto type : { "State", "STATE", "state" })
        EXPECT_TRUE (PresetFiles::isStateTree (juce::ValueTree (type))) << type;
    // Near names such as the plural, and other roots, are rejected, as is the Parameters element
    // that normally sits under the root.
    for (auto type : { "PARAMETERS", "Parameters", "States", "foo" })
        EXPECT_FALSE (PresetFiles::isStateTree (juce::ValueTree (type))) << type;
    // A default-constructed, invalid tree is not a state tree.
    EXPECT_FALSE (PresetFiles::isStateTree ({}));
}

TEST (PresetFilesTest, SanitiseClampsDropsAndKeepsTheFirstOfRepeatedEntries)
{
    auto processor = makeProcessor();
    const auto& inRange = processor->state.parameters.getParameter ("IN")->getNormalisableRange();
    const auto& crossRange = processor->state.parameters.getParameter ("CR0")->getNormalisableRange();

    juce::ValueTree preset ("State");
    juce::ValueTree parameters ("Parameters");
    preset.appendChild (parameters, nullptr);

    const auto add = [&] (const juce::String& id, const juce::var& value)
    {
        juce::ValueTree p ("PARAM");
        p.setProperty ("id", id, nullptr);
        p.setProperty ("value", value, nullptr);
        parameters.appendChild (p, nullptr);
    };

    // A value above the range must be clamped down to the range end.
    add ("IN", (double) inRange.end + 100.0);
    // The text "nan" is expected to lose its value entirely rather than be clamped.
    add ("OUT", "nan");
    add ("WET", std::numeric_limits<double>::infinity());
    // A numeric string survives as its number, -3.5.
    add ("DRY", "-3.5");
    // Text that is not a number loses its value just as the non-finite ones do.
    add ("MIX", "loud");
    // A value below the range is raised to the range start.
    add ("CR0", (double) crossRange.start - 1.0);
    // An id that the parameter store does not know is removed together with its entry.
    add ("NOPE", 1.0);
    // This second IN follows the first; only the first may remain.
    add ("IN", -1.0);

    cvx::ui::PresetFiles::sanitiseParameters (preset, processor->state.parameters);

    const auto valueOf = [&] (const juce::String& id) { return parameters.getChildWithProperty ("id", id).getProperty ("value"); };

    // Eight entries go in, and the unknown id and the repeated IN come out, leaving six. OUT, WET
    // and MIX stay as entries but with no value.
    EXPECT_EQ (parameters.getNumChildren(), 6);
    EXPECT_FALSE (parameters.getChildWithProperty ("id", "NOPE").isValid());
    // The first IN (end + 100) clamps to the end. Had the later -1.0 been kept instead, the result
    // would lie at or below the range start.
    EXPECT_EQ ((double) valueOf ("IN"), (double) inRange.end);
    EXPECT_TRUE (valueOf ("OUT").isVoid());
    EXPECT_TRUE (valueOf ("WET").isVoid());
    EXPECT_TRUE (valueOf ("MIX").isVoid());
    EXPECT_EQ ((double) valueOf ("DRY"), -3.5);
    EXPECT_EQ ((double) valueOf ("CR0"), (double) crossRange.start);
}

TEST (PresetFilesTest, WriteReplacesTheTargetWithTheWholeDocument)
{
    PresetFolders folders;
    // New Folder does not exist yet, so write has to create the parent folder.
    const auto target = folders.user().getChildFile ("New Folder/p.preset");

    juce::ValueTree first ("State");
    first.setProperty ("n", 1, nullptr);
    ASSERT_TRUE (PresetFiles::write (first, target));

    juce::ValueTree second ("State");
    second.setProperty ("n", 2, nullptr);
    // Writing the same target again must replace the whole document, not append to it.
    ASSERT_TRUE (PresetFiles::write (second, target));

    const auto read = PresetFiles::read (target);
    EXPECT_EQ ((int) read.getProperty ("n"), 2);
    // The file starts with an XML declaration that names UTF-8.
    EXPECT_TRUE (target.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // No temporary file is left beside it.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // Counting hidden entries too still gives one, so no hidden temporary sibling stays behind
    // either.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

/** Lowers one resource limit of the process for its lifetime. */
struct ScopedFileSizeLimit
{
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft limit back.
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        // The test checks applied because the cap proves nothing if setrlimit refused it.
        applied = setrlimit (RLIMIT_FSIZE, &lowered) == 0;
        // Exceeding the limit raises SIGXFSZ, which would end the process.
        previous = std::signal (SIGXFSZ, SIG_IGN);
    }

    ~ScopedFileSizeLimit()
    {
        // Restores both limits saved by getrlimit, then the old SIGXFSZ handler.
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previous);
    }

    // The limits in effect before construction.
    rlimit saved {};
    bool applied = false;
    // The SIGXFSZ handler that was in place before; the destructor reinstates it.
    void (*previous) (int) = nullptr;
};

TEST (PresetFilesTest, AFailedWriteLeavesTheOldFileOrNoFile)
{
    PresetFolders folders;
    auto processor = makeProcessor();
    // The full state of a new processor is the document that each write under the cap must fail
    // on.
    const auto preset = processor->state.toPreset();

    const auto existing = folders.user().getChildFile ("Old.preset");
    ASSERT_TRUE (PresetFiles::write (preset, existing));
    const auto before = existing.loadFileAsString();
    const auto absent = folders.user().getChildFile ("New.preset");

    {
        // With SIGXFSZ ignored, a write that passes 64 bytes fails with an error instead of ending
        // the process.
        ScopedFileSizeLimit limit (64);
        ASSERT_TRUE (limit.applied);
        // Both the replacing write and the creating write must report failure.
        EXPECT_FALSE (PresetFiles::write (preset, existing));
        EXPECT_FALSE (PresetFiles::write (preset, absent));
    }

    // The old file is unchanged byte for byte.
    EXPECT_EQ (existing.loadFileAsString(), before);
    EXPECT_FALSE (absent.exists());
    // Old.preset is the only entry, so neither failed write left a temporary file behind.
    EXPECT_EQ (folders.user().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A folder in the way is neither replaced nor filled.
    const auto folder = folders.user().getChildFile ("Busy.preset");
    folder.createDirectory();
    // A folder at the target path makes write fail without deleting the folder or writing into it.
    EXPECT_FALSE (PresetFiles::write (preset, folder));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (PresetFilesTest, TrashIsCreatedWhenMissingAndRecordsWhereTheFileWas)
{
    PresetFolders folders;
    // The trash follows the freedesktop layout under the test home's .local/share, with files and
    // info folders.
    const auto trash = getTestHome().getChildFile (".local/share/Trash");
    // Starts with no trash at all, so moveToTrash has to create it.
    trash.deleteRecursively();

    const auto file = writeText (folders.user().getChildFile ("Gone Soon.preset"), "<State/>");
    ASSERT_TRUE (PresetFiles::moveToTrash (file));
    EXPECT_FALSE (file.exists());

    const auto moved = trash.getChildFile ("files/Gone Soon.preset");
    EXPECT_EQ (moved.loadFileAsString(), "<State/>");
    const auto record = trash.getChildFile ("info/Gone Soon.preset.trashinfo").loadFileAsString();
    EXPECT_TRUE (record.startsWith ("[Trash Info]\n"));
    // The Path line is percent-encoded, so each space becomes %20.
    EXPECT_TRUE (record.contains ("\nPath=" + file.getFullPathName().replace (" ", "%20") + "\n")) << record;
    EXPECT_TRUE (record.contains ("\nDeletionDate=")) << record;

    // A second file of the same name does not overwrite the first one in the trash.
    const auto again = writeText (file, "<State n=\"2\"/>");
    ASSERT_TRUE (PresetFiles::moveToTrash (again));
    EXPECT_EQ (moved.loadFileAsString(), "<State/>");
    // The second file of the same name gets " 2" before its extension, both under files and under
    // info.
    EXPECT_TRUE (trash.getChildFile ("files/Gone Soon 2.preset").existsAsFile());
    EXPECT_TRUE (trash.getChildFile ("info/Gone Soon 2.preset.trashinfo").existsAsFile());

    // Removes the trash so that later tests start without one.
    trash.deleteRecursively();
}

TEST (PresetFilesTest, TrashThatCannotBeCreatedReportsFailureAndKeepsTheFile)
{
    PresetFolders folders;
    const auto share = getTestHome().getChildFile (".local/share");
    share.getChildFile ("Trash").deleteRecursively();
    // A file where the trash folder should be.
    writeText (share.getChildFile ("Trash"), "not a folder");

    const auto file = writeText (folders.user().getChildFile ("Kept.preset"), "<State/>");
    // A regular file where the trash folder should be makes moveToTrash fail.
    EXPECT_FALSE (PresetFiles::moveToTrash (file));
    // On failure the original file stays where it was.
    EXPECT_TRUE (file.existsAsFile());

    // The blocker is a file, so deleteFile removes it.
    share.getChildFile ("Trash").deleteFile();
}

TEST (PresetFilesTest, CurrentPresetIsOnlyAnAbsolutePath)
{
    auto processor = makeProcessor();
    auto& attributes = processor->state.attributes;

    struct Case { juce::var text; juce::File expected; };
    // Only text that holds an absolute path becomes a File. Void, empty, relative, bare,
    // tilde-prefixed and numeric values all give the default File.
    const Case cases[] {
        { juce::var(), {} },
        { "", {} },
        { "relative/name.preset", {} },
        { "name.preset", {} },
        { "~/name.preset", {} },
        { 42, {} },
        { "/tmp/x/name.preset", juce::File ("/tmp/x/name.preset") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.toString());
        // Each case overwrites the same attribute, so no earlier value carries over.
        attributes.setProperty (cvx::State::Attributes::preset, c.text, nullptr);
        EXPECT_EQ (PresetFiles::getCurrentPreset (processor->state), c.expected);
    }
}

TEST (PresetFilesTest, SaveNameKeepsOnlyTheAllowedCharacters)
{
    const auto now = juce::Time (2026, 11, 9, 6, 5, 7, 0, true);  // 9 December 2026, 06:05:07 local

    struct Case { juce::String typed, expected; };
    // Across these cases, characters outside ASCII letters, digits, space, underscore and hyphen
    // are dropped and then both ends are trimmed. For example, "Caf\xc3\xa9 \xe2\x98\x85" becomes
    // "Caf " and then "Caf". When nothing is left, the name falls back to the time: day, month
    // name, year, hour, minute and second.
    const Case cases[] {
        { "My Preset", "My Preset" },
        { "  padded  ", "padded" },
        { "a/b\\c:d*?", "abcd" },
        { "Gentle Glue*", "Gentle Glue" },
        { "under_score-hyphen 9", "under_score-hyphen 9" },
        { juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x98\x85"), "Caf" },
        { "../../etc/passwd", "etcpasswd" },
        { "", "9-Dec-2026-6-5-7" },
        { "   ", "9-Dec-2026-6-5-7" },
        { "*?/", "9-Dec-2026-6-5-7" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetFiles::makeSaveName (c.typed, now), c.expected) << c.typed;

    // Every month's name, without leading zeros in the numbers.
    const char* months[] { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // The month argument of juce::Time counts from zero, so m indexes months directly.
    for (int m = 0; m < 12; ++m)
    {
        const auto t = juce::Time (2025, m, 1, 0, 0, 0, 0, true);
        // An empty typed name forces the time fallback, which shows the numbers without zero
        // padding.
        EXPECT_EQ (PresetFiles::makeSaveName ({}, t), juce::String ("1-") + months[m] + "-2025-0-0-0");
    }
}

} // namespace
} // namespace vyx::test
