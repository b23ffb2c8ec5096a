/*
 * Implements the preset bar. getMenu builds the popup from the factory folder, its sub-folders and
 * the user folder, and fills the flat list `presets` in menu order; nothing else adds to that
 * list, and previous, next and random walk it. A load reads and checks the file, runs the hooks,
 * applies the tree, then records the clean parameter values and clears "dirty". Save writes and
 * then reloads, and delete moves the file to the trash. The bar listens to the parameter, property
 * and attribute trees: any change that is not a rounding echo marks the preset edited, and changes
 * to the attributes refresh the label.
 */
namespace cvx::ui
{

namespace
{
    // Used both to set the label's font and to measure its text in resizeMainButton. The two must
    // match or the menu button will not fit the name.
    constexpr float labelFontHeight = 28.0f;

    // Gives every button the same hover fade, rising faster than it falls (60 against 150). The
    // painters read animator.hoverValue.
    void setUpHover (Button& button)
    {
        button.animator.timerRate = 60.0f;
        button.animator.riseTime = 60.0f;
        button.animator.fallTime = 150.0f;
        button.animator.on = true;
    }

    /** An enabled sub-menu entry, also when the sub-menu is empty (the framework would grey
        out an empty one). */
    void addEnabledSubMenu (juce::PopupMenu& menu, const juce::String& name, juce::PopupMenu subMenu)
    {
        juce::PopupMenu::Item item (name);
        item.subMenu = std::make_unique<juce::PopupMenu> (std::move (subMenu));
        item.isEnabled = true;
        menu.addItem (std::move (item));
    }
} // namespace

PresetsMenu::PresetsMenu (State& s)
    : cvx::Component (s, "Presets"),
      randomSource (juce::Time::currentTimeMillis())
{
    label.setInterceptsMouseClicks (false, false);
    label.setFont (assets::fonts::Montserrat::Light.withHeight (labelFontHeight));
    label.setJustificationType (juce::Justification::centredRight);

    refreshLabel();

    const juce::Component::SafePointer<PresetsMenu> safe (this);

    // The menu is rebuilt on each click, so files added or removed on disk since the last click
    // appear, and the flat list matches what is shown.
    menuButton.onClick = [safe]
    {
        if (safe != nullptr)
            safe->showMenu (safe->getMenu());
    };
    setUpHover (menuButton);

    previousButton.painter = [this] (juce::Graphics& g, Button& b) { paintIcon (g, b, assets::svgs::previous()); };
    previousButton.onClick = [this] { previous(); };
    setUpHover (previousButton);

    randomButton.painter = [this] (juce::Graphics& g, Button& b) { paintIcon (g, b, assets::svgs::random()); };
    randomButton.onClick = [this] { random(); };
    setUpHover (randomButton);

    nextButton.painter = [this] (juce::Graphics& g, Button& b) { paintIcon (g, b, assets::svgs::next()); };
    nextButton.onClick = [this] { next(); };
    setUpHover (nextButton);

    label.onEditorShow = [this]
    {
        if (auto* editor = label.getCurrentTextEditor())
        {
            if (editor->getJustificationType() != juce::Justification::centredRight)
                editor->setJustification (juce::Justification::centredRight);

            // Added after the label's own listener, so it hears Escape first.
            escapeWatcher.cancelled = false;
            editor->addListener (&escapeWatcher);
        }

        // The label lets clicks through to the menu button under it; the field must get them.
        label.setInterceptsMouseClicks (false, true);
    };

    // Return and loss of focus both end here and save. Only Escape, seen first by escapeWatcher,
    // skips the save.
    label.onEditorHide = [this]
    {
        label.setInterceptsMouseClicks (false, false);

        // After Escape nothing is saved, and the label goes back to the current preset's name
        // instead of the typed text.
        if (escapeWatcher.cancelled)
        {
            escapeWatcher.cancelled = false;
            refreshLabel();
            return;
        }

        saveByName();
    };

    // Fills the flat list so previous, next and random work before the menu is ever opened; the
    // returned menu is dropped.
    getMenu();

    // Values the host set since the store's last timer tick are written into its tree now,
    // before the bar listens, so that they are part of the clean state rather than edits.
    state.parameters.copyState();
    // On a state already marked dirty, cleanValues stays empty, so isEcho finds nothing and every
    // later change counts as an edit.
    if (! (bool) state.attributes.getProperty (State::Attributes::dirty, false))
        rememberCleanValues();

    addAndMakeVisible (menuButton);
    addAndMakeVisible (label);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (randomButton);
    addAndMakeVisible (nextButton);

    // Listeners are added last, so the flush and the first refreshLabel above never reach
    // valueTreePropertyChanged.
    state.parameters.state.addListener (this);
    state.properties.addListener (this);
    state.attributes.addListener (this);
}

PresetsMenu::~PresetsMenu()
{
    state.parameters.state.removeListener (this);
    state.properties.removeListener (this);
    state.attributes.removeListener (this);
}

//==============================================================================
juce::File PresetsMenu::getDirectory (bool user) const
{
    return PresetFiles::getDirectory (user);
}

// Entries join the flat list in the order the menu shows them: factory top level, then each
// factory sub-folder, then user. Previous and next step through them in that order.
bool PresetsMenu::addFolderToMenu (const juce::File& folder, juce::PopupMenu& menu)
{
    const auto files = PresetFiles::findPresets (folder);
    if (files.isEmpty())
        return false;

    const auto current = PresetFiles::getCurrentPreset (state);
    const juce::Component::SafePointer<PresetsMenu> safe (this);

    for (const auto& file : files)
    {
        presets.push_back (file);
        // The entry is ticked when it is the current preset; the file is captured by value for the
        // later click.
        menu.addItem (file.getFileNameWithoutExtension(), true, file == current, [safe, file]
        {
            if (safe != nullptr)
                safe->loadPreset (file);
        });
    }

    return true;
}

juce::PopupMenu PresetsMenu::getMenu()
{
    // Cleared first, because the list is rebuilt from disk on each call and an index into an
    // earlier list means nothing afterwards.
    presets.clear();

    juce::PopupMenu menu;
    const auto factory = getDirectory (false);
    const auto user = getDirectory (true);

    if (factory.isDirectory())
    {
        if (addFolderToMenu (factory, menu))
            menu.addSeparator();

        for (const auto& folder : PresetFiles::findSubFolders (factory))
        {
            juce::PopupMenu subMenu;
            addFolderToMenu (folder, subMenu);
            // Each factory sub-folder appears even when it holds no presets.
            addEnabledSubMenu (menu, folder.getFileNameWithoutExtension(), std::move (subMenu));
        }
    }

    if (user.isDirectory())
    {
        menu.addSeparator();
        juce::PopupMenu subMenu;
        addFolderToMenu (user, subMenu);
        addEnabledSubMenu (menu, "User", std::move (subMenu));
    }

    const juce::Component::SafePointer<PresetsMenu> safe (this);
    const auto current = PresetFiles::getCurrentPreset (state);

    menu.addSeparator();
    menu.addItem ("Save", true, false, [safe]
    {
        if (safe != nullptr)
            safe->showSaveField();
    });

    // Only a preset that sits directly in the user folder may be deleted.
    const bool deletable = current != juce::File() && current.getParentDirectory() == user;
    // Greyed out for factory presets and when no preset is current. The file is captured now, so
    // the confirmation names the preset that was current when the menu was built.
    menu.addItem ("Delete", deletable, false, [safe, current]
    {
        if (safe != nullptr)
            safe->showMenu (safe->getDeleteMenu (current));
    });

    return menu;
}

juce::PopupMenu PresetsMenu::getDeleteMenu (const juce::File& file)
{
    const juce::Component::SafePointer<PresetsMenu> safe (this);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Confirm Delete: " + file.getFileNameWithoutExtension());
    menu.addItem ("Delete", [safe, file]
    {
        if (safe != nullptr)
            safe->deletePreset (file);
    });
    menu.addItem ("Cancel", [] {});
    return menu;
}

juce::PopupMenu PresetsMenu::getOverwriteMenu (const juce::File& file, const juce::String& name)
{
    const juce::Component::SafePointer<PresetsMenu> safe (this);

    juce::PopupMenu menu;
    menu.addSectionHeader ("Preset Already Exists: " + name);
    menu.addItem ("Overwrite", [safe, file]
    {
        if (safe != nullptr)
            safe->savePreset (file);
    });
    menu.addItem ("Cancel", [] {});
    return menu;
}

void PresetsMenu::showMenu (const juce::PopupMenu& menu)
{
    // A copy is needed because setLookAndFeel changes the menu and the argument is const.
    // showMenuAsync returns at once and the items run later, which is why every callback checks a
    // SafePointer.
    auto copy = menu;
    copy.setLookAndFeel (&getLookAndFeel());
    copy.showMenuAsync (getPopupMenuOptions());
}

juce::PopupMenu::Options PresetsMenu::getPopupMenuOptions()
{
    // The target runs from the menu button's left edge to the bar's right edge, across the bar's
    // height. Example: bar at screen x 100 to 500 with the button at 300 gives x 300, width 200;
    // the max keeps the width from going negative.
    const auto screen = getScreenBounds();
    const auto x0 = menuButton.getScreenPosition().x;

    return juce::PopupMenu::Options()
        .withPreferredPopupDirection (juce::PopupMenu::Options::PopupDirection::downwards)
        .withStandardItemHeight (28)
        .withTargetScreenArea ({ x0, screen.getY(), std::max (screen.getRight() - x0, 0), screen.getHeight() })
        .withMinimumWidth (getWidth() - menuButton.getX());
}

//==============================================================================
bool PresetsMenu::loadPreset (const juce::File& file)
{
    if (! PresetFiles::isRegularFile (file))
        return false;

    auto preset = PresetFiles::read (file);
    if (! preset.isValid())
        return false;

    // Runs on every tree that parsed, before the root check, so it can turn the tree into a State
    // tree; it also runs when the load then fails.
    if (preLoad)
        preLoad (preset);

    // Any other root would clear the product's switches and still become the current preset.
    if (! PresetFiles::isStateTree (preset))
        return false;

    PresetFiles::sanitiseParameters (preset, state.parameters);

    // Runs only once the tree has passed every check, so a refused file never triggers it.
    if (preApply)
        preApply();

    state.fromPreset (preset);

    // The parameter store writes back the values its parameters hold on its next timer tick;
    // those that do not round-trip exactly (550 Hz comes back as 549.99994) would mark the
    // fresh preset edited half a second later. Flushing now lets the mark be cleared after them.
    state.parameters.copyState();
    rememberCleanValues();

    state.attributes.setProperty (State::Attributes::preset, file.getFullPathName(), nullptr);
    // Still needed when the same file is loaded again: the path is unchanged, so the preset change
    // above notifies nothing and would not clear "dirty".
    state.attributes.setProperty (State::Attributes::dirty, false, nullptr);

    file.setLastAccessTime (juce::Time::getCurrentTime());

    refreshLabel();

    if (postLoad)
        postLoad();

    return true;
}

void PresetsMenu::savePreset (const juce::File& file)
{
    // Read before writing, because afterwards the file exists either way; only a new file gets a
    // creation time.
    const bool existed = PresetFiles::isRegularFile (file);

    if (PresetFiles::write (state.toPreset(), file))
    {
        const auto now = juce::Time::getCurrentTime();
        if (! existed)
            file.setCreationTime (now);
        file.setLastModificationTime (now);

        // Rebuilding puts a new file into the flat list, and loading it makes it the current,
        // clean preset.
        getMenu();
        if (loadPreset (file))
            return;
    }

    // The label still holds the name typed for the save; left so, it would look saved.
    refreshLabel();
}

void PresetsMenu::deletePreset (const juce::File& file)
{
    if (! PresetFiles::isRegularFile (file))
        return;

    const auto current = PresetFiles::getCurrentPreset (state);

    // Only a file that really left its folder leaves the list; otherwise it would vanish from
    // the menu now and come back at the next rebuild.
    if (! PresetFiles::moveToTrash (file))
        return;

    const auto r = indexOf (file);
    if (r >= 0)
        presets.erase (presets.begin() + r);

    // Example: list a, b, c with b current at r = 1. After the erase the list is a, c, and 1 < 2
    // loads c. Deleting c at r = 2 leaves a, b, and the new last entry b is loaded.
    const bool loaded = file == current && r >= 0 && ! presets.empty()
                     && loadPreset (presets[(size_t) (r < (int) presets.size() ? r : r - 1)]);

    // Otherwise the label would keep naming the file that has gone.
    if (! loaded)
        refreshLabel();
}

//==============================================================================
void PresetsMenu::showSaveField()
{
    label.showEditor();
    if (auto* editor = label.getCurrentTextEditor())
        editor->selectAll();
}

void PresetsMenu::saveByName()
{
    // Example: "My Pad!" becomes "My Pad" and the file becomes "My Pad.preset" in the user folder.
    // An empty name becomes the date-and-time name.
    const auto name = PresetFiles::makeSaveName (label.getText(), juce::Time::getCurrentTime());
    const auto file = getDirectory (true).getChildFile (name + PresetFiles::extension);

    if (! PresetFiles::isRegularFile (file))
        savePreset (file);
    else
        showMenu (getOverwriteMenu (file, name));
}

int PresetsMenu::indexOf (const juce::File& file) const
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i] == file)
            return (int) i;
    return -1;
}

void PresetsMenu::loadFirstThatLoads (int first, int step, int skipped)
{
    const auto size = (int) presets.size();

    // Passing the current preset by: loading it again would throw away the user's edits
    // because some other entry did not load.
    for (int k = 0; k < size; ++k)
    {
        // The second modulo lifts negative remainders for step -1. Example with size 4, first 0, k
        // 1: (0 - 1) % 4 is -1, plus 4 is 3, modulo 4 is 3.
        const auto position = ((first + k * step) % size + size) % size;
        // Only the first try may hit `skipped`; a skipped value of -1 never matches.
        if (k > 0 && position == skipped)
            continue;

        // A copy: a load runs hooks, and the list must not move under a reference into it.
        const auto file = presets[(size_t) position];
        if (loadPreset (file))
            return;
    }
}

void PresetsMenu::previous()
{
    if (presets.empty())
        return;

    const auto size = (int) presets.size();
    const auto i = indexOf (PresetFiles::getCurrentPreset (state));
    // With no listed current preset (i is -1), previous starts at the first entry and next at the
    // last. Otherwise each starts one step away, wrapping: with 5 entries, previous from 0 starts
    // at 4.
    loadFirstThatLoads (i < 0 ? 0 : (i == 0 ? size - 1 : i - 1), -1, i);
}

void PresetsMenu::next()
{
    if (presets.empty())
        return;

    const auto size = (int) presets.size();
    const auto i = indexOf (PresetFiles::getCurrentPreset (state));
    loadFirstThatLoads (i < 0 ? size - 1 : (i + 1 == size ? 0 : i + 1), 1, i);
}

void PresetsMenu::random()
{
    if (presets.empty())
        return;

    const auto size = (int) presets.size();
    // A single entry skips nextInt. A draw of the current preset loads it again, since `skipped`
    // is only passed by after the first try.
    const auto drawn = size == 1 ? 0 : randomSource.nextInt (size);
    loadFirstThatLoads (drawn, 1, indexOf (PresetFiles::getCurrentPreset (state)));
}

//==============================================================================
void PresetsMenu::refreshLabel()
{
    const bool dirty = (bool) state.attributes.getProperty (State::Attributes::dirty, false);
    const auto file = PresetFiles::getCurrentPreset (state);
    // "Default" appears when no preset path is stored, or when the stored file is gone or is not a
    // regular file.
    const auto name = PresetFiles::isRegularFile (file) ? file.getFileNameWithoutExtension() : juce::String ("Default");

    label.setText (dirty ? name + "*" : name, juce::dontSendNotification);
    resizeMainButton();
}

void PresetsMenu::resizeMainButton()
{
    const auto font = assets::fonts::Montserrat::Light.withHeight (labelFontHeight);
    const auto t = (int) std::ceil (font.getStringWidthFloat (label.getText()));
    // At least as wide as an icon button, with 10 pixels beyond the text. The button is
    // right-aligned to the label's right edge.
    const auto b = std::max (t + 10, randomButton.getWidth());

    menuButton.setBounds (label.getRight() - b, label.getY(), std::max (b, 0), label.getHeight());
}

void PresetsMenu::resized()
{
    // Example at 400 by 50: the area is 390 by 40; next, random and previous take 40-pixel squares
    // from the right and sit at x 360, 320 and 280, each 30 by 30; the label gets 270.
    auto area = juce::Rectangle<int> (5, 5, std::max (getWidth() - 10, 0), std::max (getHeight() - 10, 0));
    const auto h = area.getHeight();

    for (auto* button : { &nextButton, &randomButton, &previousButton })
    {
        const auto s = std::min (area.getWidth(), h);
        area.removeFromRight (s);
        button->setBounds (10 + area.getWidth(), 10, std::max (s - 10, 0), std::max (h - 10, 0));
    }

    label.setBounds (5, 5, area.getWidth(), h);
    resizeMainButton();
}

juce::Colour PresetsMenu::getHoverColour (float hoverValue) const
{
    const auto c = State::Attributes::getColour (state).withRotatedHue (0.5f).withBrightness (1.0f);
    // Clamped to 0 to 255. A hoverValue of 0 leaves plain white; 0.5 overlays the rotated colour
    // at alpha 128.
    const auto alpha = hoverValue <= 0.0f ? 0 : hoverValue >= 1.0f ? 255 : juce::roundToInt (hoverValue * 255.0f);
    return juce::Colours::white.overlaidWith (c.withAlpha ((juce::uint8) alpha));
}

void PresetsMenu::paint (juce::Graphics&)
{
    // The name follows the menu button's hover fade; the bar itself draws nothing.
    label.setColour (juce::Label::textColourId, getHoverColour (menuButton.animator.hoverValue));
}

void PresetsMenu::paintIcon (juce::Graphics& g, Button& button, const juce::Drawable& icon)
{
    auto copy = icon.createCopy();
    // The icon is drawn in white, and only the white is recoloured. The copy leaves the shared
    // drawable unchanged.
    copy->replaceColour (juce::Colours::white, getHoverColour (button.animator.hoverValue));
    copy->drawWithin (g, button.getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
namespace
{
    const juce::Identifier parameterIdKey { "id" }, parameterValueKey { "value" };

    /** Float rounding of one normalised value is below 1e-7; a real edit moves far more. */
    constexpr float echoTolerance = 1.0e-6f;
}

void PresetsMenu::rememberCleanValues()
{
    cleanValues.clear();
    // The tree holds plain values; they are stored normalised so they compare with getValue in
    // keepClean and with one tolerance across every range. Children with unknown ids are skipped.
    for (const auto& child : state.parameters.state)
        if (auto* parameter = state.parameters.getParameter (child.getProperty (parameterIdKey).toString()))
            cleanValues[parameter->paramID] = parameter->convertTo0to1 ((float) toNumber (child.getProperty (parameterValueKey)));
}

void PresetsMenu::keepClean (const juce::String& parameterId)
{
    // Once the preset is edited, the clean values are left as they were.
    if ((bool) state.attributes.getProperty (State::Attributes::dirty, false))
        return;

    if (auto* parameter = state.parameters.getParameter (parameterId))
        cleanValues[parameter->paramID] = parameter->getValue();
}

bool PresetsMenu::isEcho (const juce::ValueTree& changed, const juce::Identifier& property) const
{
    // Only "value" on a direct child of the parameter tree can be an echo; every other change is
    // an edit.
    if (property != parameterValueKey || changed.getParent() != state.parameters.state)
        return false;

    auto* parameter = state.parameters.getParameter (changed.getProperty (parameterIdKey).toString());
    if (parameter == nullptr)
        return false;

    const auto clean = cleanValues.find (parameter->paramID);
    return clean != cleanValues.end()
        && std::abs (parameter->convertTo0to1 ((float) toNumber (changed.getProperty (parameterValueKey))) - clean->second) < echoTolerance;
}

void PresetsMenu::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // Changes to the attributes tree never mark "dirty". Setting "dirty" calls this listener
    // again, and treating that as an edit would loop.
    if (changed.getType() != State::attributesID)
    {
        // The host and the parameter store hand values back with float rounding some time
        // after a load; those would mark a preset edited that nobody touched.
        if (isEcho (changed, property))
            return;

        state.attributes.setProperty (State::Attributes::dirty, true, nullptr);
        return;
    }

    if (property == State::Attributes::dirty)
        refreshLabel();
    else if (property == State::Attributes::preset)
        state.attributes.setProperty (State::Attributes::dirty, false, nullptr);
}

} // namespace cvx::ui
