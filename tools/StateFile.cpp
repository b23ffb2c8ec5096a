/*
 * Reads plug-in state for the command-line tools: finds the plug-in's state block inside arbitrary
 * bytes, loads state and preset files as XML, and edits a live instance's state. findStateBlock is
 * the core, splitting the bytes into what precedes the block, its parsed XML and what follows, so
 * that editPluginState can replace only the block and reassemble the surrounding bytes unchanged.
 * File problems surface as CommandError.
 */
#include "StateFile.h"
#include "CommandLine.h"
#include "PluginHost.h"

#include <cvx_core/cvx_core.h>

namespace vyx::host
{

namespace
{
    // Every loader requires this root tag before accepting a document.
    bool isStateDocument (const juce::XmlElement& xml)
    {
        // The plug-in itself accepts the root in any letter case.
        return xml.getTagName().equalsIgnoreCase (cvx::State::stateID.toString());
    }

    // role names the kind of file in the message; a missing file and one that cannot be opened
    // give the same error.
    juce::MemoryBlock loadFile (const juce::File& file, const juce::String& role)
    {
        const auto fail = [&] { return CommandError { "cannot read " + role + " " + file.getFullPathName() + ": no such file" }; };
        if (! file.existsAsFile())
            throw fail();

        // Read to the end, not to the size the file system gives: a pipe (a shell's <(...))
        // has none.
        juce::FileInputStream in (file);
        if (! in.openedOk())
            throw fail();

        juce::MemoryBlock data;
        in.readIntoMemoryBlock (data);
        return data;
    }
} // namespace

// Scans byte by byte for the magic read little-endian; a match counts only if it parses to a state
// document, otherwise the search goes on. Returns an empty block with null xml when nothing
// matches.
StateBlock findStateBlock (const juce::MemoryBlock& data)
{
    // A block is the magic, a 32-bit length of the text, the text and a zero byte.
    constexpr size_t headerSize = 8, terminatorSize = 1;
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();

    // At least nine bytes must remain: the header plus the terminator.
    for (size_t start = 0; start + headerSize < size; ++start)
    {
        if (juce::ByteOrder::littleEndianInt (bytes + start) != cvx::AudioProcessor::stateBlockMagic)
            continue;

        // Clamped because parseStateBlock takes an int length.
        const auto available = (int) std::min (size - start, (size_t) std::numeric_limits<int>::max());
        auto xml = cvx::AudioProcessor::parseStateBlock (bytes + start, available);
        if (xml == nullptr || ! isStateDocument (*xml))
            continue;

        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + start + 4);
        // Clamped to the data, so after is empty when the declared length runs past the end; with
        // 100 bytes, a block at 10 and length 40, end is 59, before holds 10 bytes and after 41.
        const auto end = std::min (size, start + headerSize + length + terminatorSize);

        StateBlock block;
        block.before.append (bytes, start);
        block.after.append (bytes + end, size - end);
        block.xml = std::move (xml);
        return block;
    }
    return {};
}

std::unique_ptr<juce::XmlElement> readStateDocument (const juce::MemoryBlock& data)
{
    // The data is tried first as a block on its own, then as the host wrapper's state holding one.
    if (auto own = findStateBlock (data).xml)
        return own;
    return findStateBlock (getComponentState (data)).xml;
}

std::unique_ptr<juce::XmlElement> loadStateFile (const juce::File& file)
{
    auto xml = readStateDocument (loadFile (file, "state"));
    if (xml == nullptr)
        throw CommandError { "cannot read state " + file.getFullPathName() + ": not a Vyx state block" };
    return xml;
}

std::unique_ptr<juce::XmlElement> loadPresetFile (const juce::File& file)
{
    const auto data = loadFile (file, "preset");

    constexpr int maximumPresetDepth = 64;
    // Presets are plain XML, not blocks, and are parsed with nesting capped at 64 levels.
    auto xml = cvx::parseUntrustedXml (data.getData(), data.getSize(), maximumPresetDepth);
    if (xml == nullptr || ! isStateDocument (*xml))
        throw CommandError { "cannot read preset " + file.getFullPathName() + ": not a Vyx preset" };
    return xml;
}

// Reads the host-side state, decodes the block inside its IComponent element, applies edit and
// writes the whole state back. Returns false, without calling edit, when either the element or the
// block is missing.
bool editPluginState (juce::AudioPluginInstance& instance, const std::function<void (juce::XmlElement&)>& edit)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
    auto current = findStateBlock (getComponentState (hostState));
    if (component == nullptr || current.xml == nullptr)
        return false;

    edit (*current.xml);

    // The framework's wrapper keeps its own record after the plug-in's block: keep it.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*current.xml, block);
    juce::MemoryBlock componentState (current.before);
    componentState.append (block.getData(), block.getSize());
    componentState.append (current.after.getData(), current.after.getSize());

    // The old encoded state is replaced, not added to.
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock restored;
    juce::AudioProcessor::copyXmlToBinary (*hostXml, restored);
    instance.setStateInformation (restored.getData(), (int) restored.getSize());
    return true;
}

} // namespace vyx::host
