/*
 * Tests how the processor writes its state into a host's memory block and reads it back. The
 * helpers build and inspect blocks made of a four-byte magic, a little-endian 32-bit length, the
 * XML text and a closing zero byte. Each test either round-trips a state between two
 * RecordingProcessor instances or feeds a hand-made or damaged block to setStateInformation. edit
 * puts an instance into a state that differs from a fresh one, so the comparisons show whether a
 * value came from the block, stayed or was reset. Refused blocks are checked by snapshotting
 * parameters, properties and attributes before and after a restore.
 */
#include "CoreTestSupport.h"

#include <cstring>

namespace
{

using vyx::test::RecordingProcessor;
using vyx::test::StateSnapshot;
using vyx::test::plainValues;
using vyx::test::rawValue;
using vyx::test::setPlain;
using vyx::test::isFiniteNumberText;

using Bytes = std::vector<unsigned char>;

// Copies the whole block, so the result's size is the block's size and not the XML length; tests
// that check the header compare the two.
Bytes toBytes (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const unsigned char*> (block.getData());
    return Bytes (data, data + block.getSize());
}

// Writes value little-endian into the four bytes at offset, overwriting them, so 0x01020304
// becomes 04 03 02 01. The vector must already reach offset + 4.
void putUint32 (Bytes& bytes, size_t offset, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + (size_t) i] = (unsigned char) ((value >> (8 * i)) & 0xff);
}

// Inverse of putUint32: byte i supplies bits 8*i upward, so 04 03 02 01 reads back as 0x01020304.
// Reads are not bounds-checked, so callers pass at least offset + 4 bytes.
juce::uint32 getUint32 (const Bytes& bytes, size_t offset)
{
    juce::uint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= (juce::uint32) bytes[offset + (size_t) i] << (8 * i);
    return value;
}

/** A block as the host stores it: "VC2!", the length, the text and a zero byte. */
Bytes makeBlock (const juce::String& text)
{
    Bytes bytes { 'V', 'C', '2', '!', 0, 0, 0, 0 };
    const auto* utf8 = text.toRawUTF8();
    bytes.insert (bytes.end(), utf8, utf8 + text.getNumBytesAsUTF8());
    bytes.push_back (0);
    // The length counts only the text: the size less the 8 header bytes and the closing zero. For
    // "ab" the block is 11 bytes and the length 2. It is patched after the insert because the
    // UTF-8 byte count is known only then.
    putUint32 (bytes, 4, (juce::uint32) (bytes.size() - 9));
    return bytes;
}

/** The XML text inside a block written by getStateInformation. */
juce::String textOf (const Bytes& block)
{
    const auto length = getUint32 (block, 4);
    // Reads exactly length bytes from offset 8 and leaves out the closing zero. The block must
    // hold at least 8 + length bytes, as blocks from getStateInformation and makeBlock do.
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (block.data()) + 8, (int) length);
}

void restore (juce::AudioProcessor& processor, const Bytes& bytes)
{
    // An empty vector passes a null pointer with size 0, so the empty case is a null block rather
    // than whatever data() returns for no elements.
    processor.setStateInformation (bytes.empty() ? nullptr : bytes.data(), (int) bytes.size());
}

// source and target are separate instances, so a restore into target can be compared with what
// source saved.
class HostStateTest : public ::testing::Test
{
protected:
    /** Puts an instance into a state that differs from a fresh one everywhere a block reaches. */
    static void edit (cvx::State& s, float threshold)
    {
        // Touches a threshold, the band count, a crossover, a band mix, two properties and every
        // attribute, so all three parts of the state differ from a fresh instance. The threshold
        // varies per test, which tells one instance's block from another's.
        setPlain (s, "THD0", threshold);
        setPlain (s, "NUM", 6.0f);
        setPlain (s, "CR4", 3300.0f);
        setPlain (s, "BMIX2", 0.4f);
        s.properties.setProperty (Properties::limiter, false, nullptr);
        s.properties.setProperty (Properties::dryWet, true, nullptr);
        s.attributes.setProperty (cvx::State::Attributes::width, 600, nullptr);
        s.attributes.setProperty (cvx::State::Attributes::height, 420, nullptr);
        s.attributes.setProperty (cvx::State::Attributes::colour, "ff2060a0", nullptr);
        s.attributes.setProperty (cvx::State::Attributes::preset, "/presets/Drums.preset", nullptr);
        s.attributes.setProperty (cvx::State::Attributes::dirty, true, nullptr);
        s.attributes.setProperty (Attributes::oversampler, 2, nullptr);
    }

    // A fresh MemoryBlock on each call, so the bytes are only what getStateInformation wrote.
    Bytes save (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return toBytes (block);
    }

    RecordingProcessor source;
    RecordingProcessor target;
};

} // namespace

TEST_F (HostStateTest, SavedBlockLayout)
{
    edit (source.state, -20.0f);

    // Earlier contents of the destination are replaced.
    juce::MemoryBlock block (100000, true);
    // Filling 100000 bytes of 0xaa makes leftovers visible. If getStateInformation appended to the
    // old contents or kept them, the size check against the length field below would fail.
    block.fillWith (0xaa);
    source.getStateInformation (block);
    const auto bytes = toBytes (block);

    ASSERT_GT (bytes.size(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (bytes.back(), 0);
    // The length field must equal the block size less 9, so nothing follows the text except the
    // closing zero.
    EXPECT_EQ (getUint32 (bytes, 4), (juce::uint32) bytes.size() - 9);

    const auto text = textOf (bytes);
    EXPECT_TRUE (text.startsWith ("<?xml")) << text.substring (0, 40);
    // Single-line text with no embedded zero, so the first zero byte is the one at the end.
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_FALSE (text.containsChar ((juce::juce_wchar) 0));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "State");
    // Exactly five children in this fixed order, with 94 PARAM entries under Parameters, one per
    // host parameter.
    ASSERT_EQ (xml->getNumChildElements(), 5);
    const char* order[] { "Parameters", "Properties", "Serialized", "Modulators", "Attributes" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (xml->getChildElement (i)->getTagName(), order[i]);

    EXPECT_EQ (xml->getChildElement (0)->getNumChildElements(), 94);
    const auto* attributes = xml->getChildElement (4);
    EXPECT_EQ (attributes->getIntAttribute ("width"), 600);
    EXPECT_EQ (attributes->getIntAttribute ("height"), 420);
    EXPECT_EQ (attributes->getStringAttribute ("colour"), "ff2060a0");
    EXPECT_EQ (attributes->getStringAttribute ("preset"), "/presets/Drums.preset");
    EXPECT_TRUE (attributes->getBoolAttribute ("dirty"));
    // OVER is the oversampler key, so product attributes travel in the same element as width,
    // colour and preset.
    EXPECT_EQ (attributes->getIntAttribute ("OVER"), 2);
}

TEST_F (HostStateTest, RestoreReproducesTheWholeState)
{
    edit (source.state, -20.0f);
    // An extra child tree under properties checks that child trees are saved and restored once:
    // target ends with exactly one child.
    source.state.properties.appendChild (juce::ValueTree { "Extra" }.setProperty ("n", 3, nullptr), nullptr);
    const auto bytes = save (source);

    restore (target, bytes);

    // plainValues compares every parameter's plain value in host order.
    EXPECT_EQ (plainValues (target), plainValues (source));
    EXPECT_EQ (vyx::test::propertiesText (target.state.properties), vyx::test::propertiesText (source.state.properties));
    EXPECT_EQ (target.state.properties.getNumChildren(), 1);
    EXPECT_EQ (vyx::test::propertiesText (target.state.attributes), vyx::test::propertiesText (source.state.attributes));
    EXPECT_TRUE ((bool) target.state.attributes[cvx::State::Attributes::dirty]) << "the stored dirty flag comes back last";
    EXPECT_EQ ((int) target.state.attributes[cvx::State::Attributes::width], 600);
    EXPECT_EQ (target.log->prepareCount.load(), 0) << "restoring does not rebuild the engine";
}

TEST_F (HostStateTest, LowerCaseRootIsAccepted)
{
    edit (source.state, -33.0f);
    auto text = textOf (save (source));
    ASSERT_TRUE (text.contains ("<State>"));
    // Only the root tag's case changes; the children keep their names, and all of them must still
    // apply.
    text = text.replace ("<State>", "<state>").replace ("</State>", "</state>");

    restore (target, makeBlock (text));

    EXPECT_EQ (plainValues (target), plainValues (source));
    // -33 shows that the edited values came through from the block and are not merely defaults
    // that happen to match.
    EXPECT_NEAR (rawValue (target.state, "THD0"), -33.0f, 1.0e-5);
    EXPECT_EQ ((int) target.state.attributes[cvx::State::Attributes::width], 600);
}

TEST_F (HostStateTest, LengthBeyondTheDataIsCutToTheData)
{
    edit (source.state, -41.0f);
    auto bytes = save (source);
    // The length now claims 5000 more bytes than the block holds; the restore must cut it to the
    // data present and apply the document as usual.
    putUint32 (bytes, 4, getUint32 (bytes, 4) + 5000);

    restore (target, bytes);

    EXPECT_EQ (plainValues (target), plainValues (source));
}

TEST_F (HostStateTest, RefusedBlocksChangeNothing)
{
    // target gets -11 and source -44, so the valid block would visibly change target. The width
    // 1234 and limiter true below make the attributes and properties differ as well.
    edit (target.state, -11.0f);
    edit (source.state, -44.0f);
    source.state.attributes.setProperty (cvx::State::Attributes::width, 1234, nullptr);
    source.state.properties.setProperty (Properties::limiter, true, nullptr);
    // valid is the block the damaged cases are derived from, and validText its XML for text-level
    // edits.
    const auto valid = save (source);
    const auto validText = textOf (valid);

    // Each case pairs a name for the trace with the bytes handed to setStateInformation; every one
    // must leave the instance exactly as it was.
    struct Case { const char* name; Bytes bytes; };
    std::vector<Case> cases;

    cases.push_back ({ "empty", {} });
    // Only the header, with a length field that claims text which is not there.
    cases.push_back ({ "eight bytes", Bytes (valid.begin(), valid.begin() + 8) });
    {
        auto b = valid;
        b[0] = 'W';
        cases.push_back ({ "wrong magic", b });
    }
    {
        auto b = valid;
        // The same four bytes in reverse order must be refused too, so the magic is checked
        // position by position.
        std::reverse (b.begin(), b.begin() + 4);
        cases.push_back ({ "magic in another order", b });
    }
    {
        auto b = valid;
        // A length of zero announces no text at all.
        putUint32 (b, 4, 0);
        cases.push_back ({ "length 0", b });
    }
    {
        auto b = valid;
        // As the case names say, this value and the next read as -1 and as the most negative value
        // when the field is taken as a signed 32-bit number.
        putUint32 (b, 4, 0xffffffffu);
        cases.push_back ({ "length -1", b });
    }
    {
        auto b = valid;
        putUint32 (b, 4, 0x80000000u);
        cases.push_back ({ "most negative length", b });
    }
    {
        auto b = valid;
        // Half the real length ends the text partway through the document, so it cannot parse even
        // though every header field is in range.
        putUint32 (b, 4, getUint32 (b, 4) / 2);
        cases.push_back ({ "length cuts the document", b });
    }
    cases.push_back ({ "XML that does not parse", makeBlock ("<State><Parameters>") });
    cases.push_back ({ "XML with a broken attribute", makeBlock ("<State a=\"1></State>") });
    // Text that ends inside a character reference: the framework's parser would read on past it.
    cases.push_back ({ "cut off inside a character reference", makeBlock (validText.substring (0, validText.indexOf ("<PARAM")) + "&#x59") });
    cases.push_back ({ "not XML", makeBlock ("hello world") });
    cases.push_back ({ "root Preset", makeBlock (validText.replace ("<State>", "<Preset>").replace ("</State>", "</Preset>")) });
    cases.push_back ({ "root States", makeBlock (validText.replace ("<State>", "<States>").replace ("</State>", "</States>")) });
    {
        // Invalid UTF-8 inside an otherwise valid document.
        auto b = makeBlock (validText.replace ("/presets/Drums.preset", "/presets/Dr@ms.preset"));
        // Finds the placeholder, then overwrites its '@' and the 'm' after it with 0xc3 and 0x28:
        // a UTF-8 lead byte for a two-byte sequence followed by a byte that cannot continue it.
        // std::end minus one leaves out the literal's closing zero from the search.
        const auto at = std::search (b.begin(), b.end(), std::begin ("Dr@ms"), std::end ("Dr@ms") - 1);
        ASSERT_NE (at, b.end());
        *(at + 2) = 0xc3;
        *(at + 3) = 0x28;
        cases.push_back ({ "invalid UTF-8", b });
    }
    {
        // A multi-byte sequence cut off by the end of the data, with no zero byte after it.
        auto b = makeBlock ("<State/>");
        // The closing zero is replaced by a four-byte lead byte, and the length becomes size minus
        // 8 so that it covers that byte. For "<State/>" the block is 17 bytes and the length 9.
        b.back() = 0xf0;
        putUint32 (b, 4, (juce::uint32) b.size() - 8);
        cases.push_back ({ "truncated UTF-8 sequence at the end", b });
    }

    {
        // Nested far deeper than any state: refused before the recursive parser sees it.
        juce::MemoryOutputStream text;
        text << "<State>";
        // The 200000 levels are written by plain loops here; only the block's reader is put under
        // that depth.
        for (int i = 0; i < 200000; ++i)
            text << "<a>";
        for (int i = 0; i < 200000; ++i)
            text << "</a>";
        text << "</State>";
        cases.push_back ({ "nested 200000 deep", makeBlock (text.toString()) });
    }

    {
        // Entities that expand into themselves: the parser would recurse until the stack ends.
        cases.push_back ({ "self-referencing entity",
                           makeBlock ("<!DOCTYPE State [<!ENTITY a \"&a;\">]><State x=\"&a;\"/>") });
        // An entity declaration placed inside the root element's content rather than in a DOCTYPE.
        cases.push_back ({ "entity declaration inside the document",
                           makeBlock (validText.replace ("<State>", "<State><!ENTITY a \"1\">")) });
    }
    {
        // A Base64 attribute whose byte count the text after the point cannot carry: the tree
        // conversion would size its block from it (negative: an exception; huge: gigabytes).
        for (const char* value : { "-5.AAAA", "2000000000.A" })
            cases.push_back ({ "damaged base64 attribute",
                               makeBlock (validText.replace ("<Properties", juce::String ("<Properties base64:blob=\"") + value + "\"")) });
    }

    {
        // The same attribute twice: the tree would run with one value and save the other.
        auto text = validText.replace ("<PARAM id=\"IN\" value=\"", "<PARAM id=\"IN\" value=\"6\" value=\"");
        ASSERT_NE (text, validText);
        cases.push_back ({ "repeated attribute", makeBlock (text) });
        cases.push_back ({ "repeated attribute on the root",
                           makeBlock (validText.replace ("<State>", "<State a=\"1\" a=\"2\">")) });
    }
    {
        // Larger than any real state: 17 MB, most of it one comment.
        std::string padding (17 * 1024 * 1024, ' ');
        // The padding sits inside a comment, so the document stays well formed and only its size
        // can cause the refusal.
        cases.push_back ({ "17 MB", makeBlock (validText.replace ("<Serialized>", "<Serialized><!--" + juce::String (padding) + "-->")) });

        // Small, but with more elements than any real state holds.
        juce::MemoryOutputStream empties;
        for (int i = 0; i < 20000; ++i)
            empties << "<a/>";
        // Each "<a/>" is 4 bytes, so 20000 of them add only 80000 bytes; the refusal has to come
        // from the element count, not the size.
        cases.push_back ({ "20000 empty elements", makeBlock (validText.replace ("<Serialized>", "<Serialized>" + empties.toString())) });
    }

    // A fixed seed makes the random cases the same on every run, so a failure can be repeated.
    juce::Random random (20240611);
    // Sizes below 8 cannot even hold a header.
    for (int size : { 1, 7, 9, 64, 1000, 65536 })
    {
        Bytes b ((size_t) size);
        for (auto& byte : b)
            byte = (unsigned char) random.nextInt (256);
        cases.push_back ({ "random bytes", b });
    }
    for (int size : { 16, 300, 4096 })
    {
        // Random text behind a valid header.
        Bytes b ((size_t) size);
        for (auto& byte : b)
            byte = (unsigned char) random.nextInt (256);
        // A valid magic and a length of size minus 9, as makeBlock writes, so the random bytes are
        // handed on as text. The byte where the closing zero belongs is random too.
        b[0] = 'V'; b[1] = 'C'; b[2] = '2'; b[3] = '!';
        putUint32 (b, 4, (juce::uint32) (size - 9));
        cases.push_back ({ "random text", b });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + ", " + juce::String ((int) c.bytes.size()) + " bytes");
        // A fresh instance per case, so a partial change left by one case cannot hide another's.
        RecordingProcessor fresh;
        edit (fresh.state, -11.0f);
        const StateSnapshot before (fresh);

        restore (fresh, c.bytes);

        const StateSnapshot after (fresh);
        EXPECT_EQ (after.parameters, before.parameters);
        EXPECT_EQ (after.properties, before.properties);
        EXPECT_EQ (after.attributes, before.attributes);
        // edit set the threshold to -11, and a refused block must not move it.
        EXPECT_NEAR (rawValue (fresh.state, "THD0"), -11.0f, 1.0e-5);
    }

    const StateSnapshot before (target);

    // A size that does not match a real block is refused too.
    target.setStateInformation (valid.data(), -5);
    target.setStateInformation (valid.data(), 0);
    EXPECT_TRUE (StateSnapshot (target) == before);

    // The valid block itself is not refused.
    restore (target, valid);
    // -44 is the source's threshold, so the earlier refusals did not stop a later valid restore
    // from applying.
    EXPECT_NEAR (rawValue (target.state, "THD0"), -44.0f, 1.0e-5);
}

TEST_F (HostStateTest, BlockValuesThatAreNotNumbersKeepTheCurrentValue)
{
    // A block that names the input gain with no usable number, or twice: the instance keeps
    // running what it had (or the first entry), saves exactly that, and the rest of the block
    // still applies.
    edit (source.state, -30.0f);
    // IN is set to 5, so the saved entry reads "5.0" and matches entry below. The ASSERT makes a
    // replace that finds nothing fail instead of testing the unchanged block.
    setPlain (source.state, "IN", 5.0f);
    const auto validText = textOf (save (source));
    const juce::String entry ("<PARAM id=\"IN\" value=\"5.0\"/>");
    ASSERT_TRUE (validText.contains (entry));

    struct Case { const char* replacement; float expected; };
    // Each case replaces the single IN entry; expected is what the instance must run and save.
    // With two entries the first decides: a valid first entry gives -3, while a nan first keeps -7
    // even though a valid entry follows. 12 is the top of IN's range.
    const Case cases[] {
        { "<PARAM id=\"IN\" value=\"nan\"/>", -7.0f },
        { "<PARAM id=\"IN\" value=\"\"/>", -7.0f },
        { "<PARAM id=\"IN\" value=\"abc\"/>", -7.0f },
        { "<PARAM id=\"IN\" value=\"-3.0\"/><PARAM id=\"IN\" value=\"nan\"/>", -3.0f },
        { "<PARAM id=\"IN\" value=\"nan\"/><PARAM id=\"IN\" value=\"-3.0\"/>", -7.0f },
        // An exponent too long for the framework's reader stands for an infinity or zero; the
        // parameter clamps an infinity to its range.
        { "<PARAM id=\"IN\" value=\"0.9386E60049247742\"/>", 12.0f },
        { "<PARAM id=\"IN\" value=\"-5e-99999999999\"/>", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.replacement);
        RecordingProcessor fresh;
        // -7 differs from both the block's 5 and a fresh value, so keeping it is visible.
        setPlain (fresh.state, "IN", -7.0f);
        restore (fresh, makeBlock (validText.replace (entry, c.replacement)));

        EXPECT_NEAR (rawValue (fresh.state, "IN"), c.expected, 1.0e-5);
        // THD0 at -30 shows the rest of the block still applied around the bad entry.
        EXPECT_NEAR (rawValue (fresh.state, "THD0"), -30.0f, 1.0e-5);

        const auto saved = juce::parseXML (textOf (save (fresh)));
        ASSERT_NE (saved, nullptr);
        const auto* parameters = saved->getChildByName ("Parameters");
        ASSERT_NE (parameters, nullptr);
        int named = 0;
        for (const auto* param : parameters->getChildIterator())
            if (param->getStringAttribute ("id") == "IN")
            {
                ++named;
                EXPECT_NEAR (param->getDoubleAttribute ("value"), c.expected, 1.0e-5) << param->getStringAttribute ("value");
            }
        // Exactly one IN entry in the saved state, holding the running value, even when the block
        // had two.
        EXPECT_EQ (named, 1);
    }
}

TEST_F (HostStateTest, StateWithMissingChildren)
{
    edit (source.state, -20.0f);
    const auto full = juce::parseXML (textOf (save (source)));
    ASSERT_NE (full, nullptr);

    // removed lists the child elements to delete from a full saved document; the flags say whether
    // the source's properties or attributes should come back.
    struct Case
    {
        const char* name;
        juce::StringArray removed;
        bool propertiesKept, attributesKept;
    };
    const Case cases[] {
        { "no Attributes", { "Attributes" }, true, false },
        { "no Properties", { "Properties" }, false, true },
        { "no Modulators or Serialized", { "Modulators", "Serialized" }, true, true },
        { "only Parameters", { "Properties", "Serialized", "Modulators", "Attributes" }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A copy per case, so removals do not carry over to the next case.
        juce::XmlElement xml (*full);
        for (const auto& name : c.removed)
            xml.removeChildElement (xml.getChildByName (name), true);

        RecordingProcessor fresh;
        // A property and an attribute the saved state lacks: a missing child must clear its tree
        // rather than leave these behind.
        fresh.state.properties.setProperty (Properties::sidechain, true, nullptr);
        fresh.state.attributes.setProperty ("stale", 1, nullptr);
        restore (fresh, makeBlock (xml.toString (juce::XmlElement::TextFormat().singleLine())));

        // Parameters are present in every case and must always match the source.
        EXPECT_EQ (plainValues (fresh), plainValues (source));
        const auto expectedProperties = c.propertiesKept ? vyx::test::propertiesText (source.state.properties) : juce::String();
        EXPECT_EQ (vyx::test::propertiesText (fresh.state.properties), expectedProperties);

        const auto expectedAttributes = c.attributesKept ? vyx::test::propertiesText (source.state.attributes) : juce::String();
        EXPECT_EQ (vyx::test::propertiesText (fresh.state.attributes), expectedAttributes);

        // The stale attribute must go in every case: replaced by the stored set when Attributes is
        // present, cleared when it is not.
        EXPECT_FALSE (fresh.state.attributes.hasProperty ("stale"));
    }
}

TEST_F (HostStateTest, StoredAttributesReplaceTheCurrentOnes)
{
    source.state.attributes.setProperty (cvx::State::Attributes::width, 600, nullptr);
    const auto bytes = save (source);

    // Changed after the save: the restore brings back the stored set exactly.
    source.state.attributes.setProperty (cvx::State::Attributes::width, 900, nullptr);
    source.state.attributes.setProperty (Attributes::oversampler, 3, nullptr);
    // Recorded so the check below shows that the restore added no prepare, whatever the count was
    // before.
    const int preparedBefore = source.log->prepareCount.load();

    restore (source, bytes);

    EXPECT_EQ ((int) source.state.attributes[cvx::State::Attributes::width], 600);
    // oversampler was absent when the block was saved, so it is removed rather than kept at 3.
    // colour was never set on source, so it returns to the value the saved set held.
    EXPECT_FALSE (source.state.attributes.hasProperty (Attributes::oversampler));
    EXPECT_EQ (source.state.attributes[cvx::State::Attributes::colour].toString(), "ff808080");
    EXPECT_EQ (source.log->prepareCount.load(), preparedBefore);
}

TEST_F (HostStateTest, NestedPropertiesOfAReasonableDepthAreRestored)
{
    // Markup inside comments, CDATA and attribute values does not count as nesting, and text
    // between elements is dropped.
    auto node = source.state.properties;
    // Builds a 40-deep chain, each Level appended to the previous one. The text property holds
    // markup characters that must survive as attribute text.
    for (int i = 0; i < 40; ++i)
    {
        juce::ValueTree child { "Level" };
        child.setProperty ("text", "<a><b><c> \"quoted\" '/>'", nullptr);
        node.appendChild (child, nullptr);
        node = child;
    }
    auto text = textOf (save (source));
    // Before each Level start tag go a comment and a CDATA section full of tags that are not
    // elements; the restored chain must still be exactly 40 deep.
    text = text.replace ("<Level ", "<!-- <x><x><x> --><![CDATA[<y><y>]]><Level ");

    restore (target, makeBlock (text));

    auto restored = target.state.properties;
    int depth = 0;
    // Follows the first child down to a leaf, counting levels.
    while (restored.getNumChildren() > 0)
    {
        restored = restored.getChild (0);
        ++depth;
    }
    EXPECT_EQ (depth, 40);
    EXPECT_EQ (restored["text"].toString(), "<a><b><c> \"quoted\" '/>'");
}

namespace
{

/** Every PARAM value of a saved "Parameters" element, by id. */
std::map<juce::String, juce::String> savedValues (const juce::XmlElement* parameters)
{
    // A null element gives an empty map, and a repeated id keeps the last value.
    std::map<juce::String, juce::String> values;
    if (parameters != nullptr)
        for (const auto* param : parameters->getChildIterator())
            values[param->getStringAttribute ("id")] = param->getStringAttribute ("value");
    return values;
}

} // namespace

TEST_F (HostStateTest, SavedStatesAndPresetsHoldOnlyFiniteNumbers)
{
    // Every way a host can try to hand a parameter something that is not a number: a typed
    // text, a normalised value, a stored infinity (which the restore clamps to the range) on
    // a parameter that already sits at that end, so the restore moves nothing. The block and
    // the preset tree written afterwards hold only finite numbers, equal to what runs.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    edit (source.state, -30.0f);
    setPlain (source.state, "IN", 12.0f);
    setPlain (source.state, "CR7", 20.0f);

    // Each parameter is offered nan and -inf as typed text and nan as a normalised value; none of
    // this may leave a non-finite value behind.
    for (auto* p : source.getParameters())
    {
        p->setValueNotifyingHost (p->getValueForText ("nan"));
        p->setValueNotifyingHost (p->getValueForText ("-inf"));
        p->setValueNotifyingHost (nan);
    }

    auto text = textOf (save (source));
    // IN sits at its top (12) and CR7 at its bottom (20), so inf and -inf land where they already
    // are. THD0 moves from -30 to its bottom, -60. MIX's exponent is too long to read, stands for
    // an infinity and gives its top, 100.
    for (const auto& [id, stored] : std::vector<std::pair<juce::String, juce::String>> {
             { "IN", "inf" }, { "CR7", "-inf" }, { "THD0", "-inf" }, { "MIX", "1e99999999999" } })
    {
        const auto entry = "<PARAM id=\"" + id + "\" value=\"";
        const int start = text.indexOf (entry);
        ASSERT_GE (start, 0) << id;
        // The value text runs from the end of the entry prefix to the next quote; replaceSection
        // swaps just that span and keeps the id and the rest of the element.
        const int end = text.indexOfChar (start + entry.length(), '"');
        text = text.replaceSection (start + entry.length(), end - start - entry.length(), stored);
    }
    // An id no parameter has (a later version's, say) is carried along unread.
    text = text.replace ("</Parameters>", "<PARAM id=\"LATER\" value=\"-nan\"/></Parameters>");
    restore (source, makeBlock (text));

    const auto running = plainValues (source);
    const auto& parameters = source.getParameters();

    // Used for both the host block and the preset tree. Every PARAM value must be finite number
    // text, and each host parameter must appear exactly once holding its running value. The
    // tolerance grows with the value's size: 1e-5 for 12 becomes 1.2e-4.
    const auto check = [&] (const juce::XmlElement* saved)
    {
        ASSERT_NE (saved, nullptr);
        for (const auto* param : saved->getChildIterator())
        {
            if (param->hasAttribute ("value"))
            {
                EXPECT_TRUE (isFiniteNumberText (param->getStringAttribute ("value"))) << param->toString();
            }
        }

        const auto values = savedValues (saved);
        for (int i = 0; i < parameters.size(); ++i)
        {
            // paramID comes from the RangedAudioParameter; the layout tests check that every
            // parameter here is one.
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameters[i])->paramID;
            ASSERT_EQ (values.count (id), 1u) << id;
            const auto& stored = values.at (id);
            EXPECT_TRUE (isFiniteNumberText (stored)) << id << " = " << stored;
            EXPECT_NEAR (stored.getDoubleValue(), running[(size_t) i], 1.0e-5 * std::max (1.0f, std::abs (running[(size_t) i])))
                << id;
        }
    };

    const auto block = juce::parseXML (textOf (save (source)));
    ASSERT_NE (block, nullptr);
    check (block->getChildByName ("Parameters"));

    // The preset tree is a second writer of parameter values and must keep the same rule.
    const auto preset = source.state.toPreset().createXml();
    ASSERT_NE (preset, nullptr);
    check (preset->getChildByName ("Parameters"));

    // What ran is what was typed in and restored: the edit, the ends the infinities name.
    EXPECT_NEAR (rawValue (source.state, "IN"), 12.0f, 1.0e-5);
    EXPECT_NEAR (rawValue (source.state, "CR7"), 20.0f, 1.0e-5);
    EXPECT_NEAR (rawValue (source.state, "THD0"), -60.0f, 1.0e-5);
    EXPECT_NEAR (rawValue (source.state, "MIX"), 100.0f, 1.0e-5);
    EXPECT_NEAR (rawValue (source.state, "NUM"), 6.0f, 1.0e-5);

    // The project reopens as it played.
    restore (target, save (source));
    // A second instance restored from the final block must run the same plain values.
    EXPECT_EQ (plainValues (target), running);
}
