/*
 * Shows a bound parameter's modulated value as text and lets the user type or wheel in a new one.
 * A click calls open, which empties the label and shows an editor filtered to number characters.
 * When that editor hides, commit converts the text (textToValue, else parseTypedValue), pushes the
 * plain value, redraws through refreshInternal and calls onClose. refreshInternal records
 * lastShown even while an editor is open, and the editor's focus-loss handler uses it to redraw
 * only when the value has moved.
 */
namespace cvx::ui
{

ParameterLabel::ParameterLabel()
{
    // Clicks pass through the child label to this component, so mouseDown here is what opens the
    // editor.
    label.setInterceptsMouseClicks (false, false);

    label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    label.setFont (assets::fonts::Montserrat::Bold.withHeight (20.0f));
    label.setJustificationType (juce::Justification::centred);
    label.onEditorHide = [this] { commit(); };

    addAndMakeVisible (label);
}

ParameterLabel::~ParameterLabel()
{
    // Hiding an open editor from here must not write anything.
    label.onEditorHide = nullptr;
}

namespace
{
    /** A number as a float; one beyond single precision as the largest float of its sign, which
        every owner then clamps into its range. */
    float toFiniteFloat (double number)
    {
        // Clamped in double before the cast, so 1e40 becomes the largest float rather than an
        // infinity.
        constexpr auto largest = (double) std::numeric_limits<float>::max();
        return (float) juce::jlimit (-largest, largest, number);
    }
} // namespace

float ParameterLabel::parseTypedValue (const juce::String& text)
{
    const auto trimmed = text.trim();
    // When no number is read, the empty result gives 0.
    const float number = toFiniteFloat (readTypedNumber (trimmed).value_or (0.0));

    // "2.5k" is how people type 2500 Hz. The product of a float and 1000 is exact in double, so
    // this rounds as a float multiplication would, without overflowing.
    if (trimmed.endsWithIgnoreCase ("k"))
        return toFiniteFloat ((double) number * 1000.0);

    return number;
}

juce::String ParameterLabel::filterNewText (juce::TextEditor&, const juce::String& newInput)
{
    return newInput.retainCharacters ("0123456789.-kK");
}

void ParameterLabel::mouseDown (const juce::MouseEvent&)
{
    open();
}

void ParameterLabel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (parameter == nullptr)
        return;

    // With deltaY 0.5 the step is 0.05 in normalised units, or 0.005 with Shift; a reversed wheel
    // flips the sign.
    float step = 0.1f * (wheel.isReversed ? -wheel.deltaY : wheel.deltaY);
    if (e.mods.isShiftDown())
        step *= 0.1f;

    parameter->push0to1 (parameter->getModulatedNormalisedValue() + step);
    refreshInternal();
}

void ParameterLabel::resized()
{
    label.setBounds (getLocalBounds());
}

void ParameterLabel::refreshInternal()
{
    jassert (parameter != nullptr);
    if (parameter == nullptr)
        return;

    // Recorded before the editing check, so the focus-loss handler compares against the latest
    // value, not the one drawn before editing began.
    lastShown = parameter->getModulatedValue();

    if (label.getCurrentTextEditor() != nullptr)
        return;

    const auto text = valueToText ? valueToText (lastShown)
                                  : juce::String ((double) lastShown, 1);

    label.setText (text + unit, juce::dontSendNotification);
}

void ParameterLabel::open()
{
    // The editor starts empty; if it closes still empty, commit writes nothing and refreshInternal
    // puts the value text back.
    label.setText ({}, juce::dontSendNotification);
    label.showEditor();

    auto* editor = label.getCurrentTextEditor();
    if (editor == nullptr)
        return;

    // False: the editor does not take ownership of the filter, which is this component.
    editor->setInputFilter (this, false);

    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor->setColour (juce::TextEditor::highlightColourId, juce::Colours::white);
    editor->setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    editor->setJustification (juce::Justification::centred);

    editor->onFocusLost = [this]
    {
        if (parameter == nullptr)
            return;

        // After pull, the label redraws only if the modulated value differs from lastShown.
        parameter->pull();
        if (parameter->getModulatedValue() != lastShown)
            refreshInternal();
    };
}

void ParameterLabel::commit()
{
    if (parameter == nullptr)
        return;

    const auto text = label.getText();

    // Empty text means the edit was abandoned, so no value is pushed.
    if (text.isNotEmpty())
    {
        const float v = textToValue ? textToValue (text) : parseTypedValue (text);
        parameter->pushPlain (v);
    }

    // Runs even without a push, because open cleared the label's text.
    refreshInternal();

    if (onClose)
        onClose();
}

} // namespace cvx::ui
