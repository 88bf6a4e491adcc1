/*
 * Paints the GUI's controls in the dark palette and gives them their fonts and default colours.
 * The constructor sets the typeface name and then has applyTheme fill the colour table, which the
 * drawing methods partly read back through a component's findColour, so that a colour set on one
 * component wins; other colours come straight from Palette. Fonts come from makeFont, which
 * reduces the style names used here to the family's regular or bold. The drawing methods keep
 * nothing between calls: each works out its geometry from the size and state it is handed, and
 * many lengths are held at zero or above so that a tiny component gives no negative sizes.
 */
#include "gui/LookAndFeel.h"

#include "gui/Fonts.h"
#include "gui/Palette.h"

namespace brivox::neon
{
    namespace
    {
        // The knob's body is shaded from the first colour at its top to the second at its bottom;
        // the third is the groove under the value arc.
        const juce::Colour knobBodyTop { 0xff36414f };
        const juce::Colour knobBodyBottom { 0xff161c24 };
        const juce::Colour knobTrack { 0xff0f141a };

        // Rounded ends reach half the width past each end of the path, which matters wherever a
        // stroke has to stay clear of something.
        juce::PathStrokeType roundStroke (float width)
        {
            return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
        }

        // Angles are in radians, clockwise from twelve o'clock, the same convention as the
        // slider's rotary angles. The last argument starts a new sub-path at the arc's first
        // point.
        juce::Path arc (float cx, float cy, float radius, float fromAngle, float toAngle)
        {
            juce::Path path;
            path.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
            return path;
        }
    }

    LookAndFeel::LookAndFeel()
    {
        // Where "Segoe UI" is missing, fontFamily() is the nearest installed face: a name that no typeface
        // answers to would leave every default-font text of the process blank.
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (fontFamily());
        setDefaultSansSerifTypefaceName (fontFamily());
        applyTheme();
    }

    LookAndFeel::~LookAndFeel() = default;

    // Writes fixed values, so a further call puts back any of these colours that was changed on
    // this object in between.
    void LookAndFeel::applyTheme()
    {
        // This has to come first: setting the scheme makes LookAndFeel_V4 fill its whole colour
        // table again, which would overwrite the single colours set below. The nine colours go by
        // position: window, widget and menu backgrounds, outline, text, fill, highlighted text,
        // highlighted fill and menu text.
        setColourScheme ({ Palette::background,
                           Palette::panel,
                           Palette::well,
                           Palette::outline,
                           Palette::text,
                           Palette::blue.withAlpha (0.6f),
                           Palette::white,
                           Palette::blue,
                           Palette::text });

        const auto clear = juce::Colours::transparentBlack;

        setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
        setColour (juce::Slider::rotarySliderFillColourId, Palette::orange);
        setColour (juce::Slider::rotarySliderOutlineColourId, Palette::well);
        setColour (juce::Slider::thumbColourId, Palette::text);
        setColour (juce::Slider::trackColourId, Palette::orange);
        setColour (juce::Slider::backgroundColourId, Palette::well);
        setColour (juce::Slider::textBoxTextColourId, Palette::textMuted);
        // With a clear outline and background, a slider's value shows as bare text with no box
        // around it.
        setColour (juce::Slider::textBoxOutlineColourId, clear);
        setColour (juce::Slider::textBoxBackgroundColourId, clear);
        setColour (juce::ComboBox::backgroundColourId, Palette::well);
        setColour (juce::ComboBox::outlineColourId, Palette::outline);
        setColour (juce::ComboBox::textColourId, Palette::text);
        setColour (juce::ComboBox::arrowColourId, Palette::textMuted);
        setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
        setColour (juce::PopupMenu::textColourId, Palette::text);
        setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::blue);
        setColour (juce::PopupMenu::highlightedTextColourId, Palette::white);
        setColour (juce::PopupMenu::headerTextColourId, Palette::orange);
        setColour (juce::TextButton::buttonColourId, Palette::buttonFace);
        setColour (juce::TextButton::buttonOnColourId, Palette::blue);
        setColour (juce::TextButton::textColourOffId, Palette::text);
        setColour (juce::TextButton::textColourOnId, Palette::white);
        setColour (juce::ToggleButton::textColourId, Palette::textMuted);
        // drawToggleButton fills the pill with this colour while the switch is on.
        setColour (juce::ToggleButton::tickColourId, Palette::blue);
        setColour (juce::ToggleButton::tickDisabledColourId, Palette::outline);
        setColour (juce::TooltipWindow::backgroundColourId, Palette::panel);
        setColour (juce::TooltipWindow::textColourId, Palette::text);
        setColour (juce::TooltipWindow::outlineColourId, Palette::outline);
        setColour (juce::BubbleComponent::backgroundColourId, Palette::well);
        setColour (juce::BubbleComponent::outlineColourId, Palette::orange);
        setColour (juce::Label::textColourId, Palette::text);
        setColour (juce::TextEditor::backgroundColourId, Palette::well);
        setColour (juce::TextEditor::outlineColourId, Palette::outline.withAlpha (0.7f));
        setColour (juce::TextEditor::focusedOutlineColourId, Palette::blue);
        setColour (juce::TextEditor::textColourId, Palette::text);
        setColour (juce::TextEditor::highlightColourId, Palette::blue.withAlpha (0.45f));
        setColour (juce::CaretComponent::caretColourId, Palette::orange);
        setColour (juce::ScrollBar::thumbColourId, Palette::outline);
        setColour (juce::HyperlinkButton::textColourId, Palette::textMuted);
        setColour (juce::ProgressBar::foregroundColourId, Palette::blue);
        setColour (juce::ProgressBar::backgroundColourId, Palette::well);
        setColour (juce::ListBox::backgroundColourId, Palette::well);
        setColour (juce::ListBox::outlineColourId, Palette::outline);
    }

    //==============================================================================
    void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                     bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                     bool isMouseOver, bool)
    {
        // The thumb's start is used as it comes, in the same coordinates as x and y, so neither is
        // added to it. Across the bar the thumb is inset by 2 pixels on each side: a bar 12 wide
        // gets a thumb 8 wide, and one of 4 or less a thumb of no width.
        const auto thumb = isScrollbarVertical
                             ? juce::Rectangle<int> (x + 2, thumbStartPosition, juce::jmax (width - 4, 0), juce::jmax (thumbSize, 0))
                             : juce::Rectangle<int> (thumbStartPosition, y + 2, juce::jmax (thumbSize, 0), juce::jmax (height - 4, 0));

        g.setColour (isMouseOver ? Palette::outline.brighter (0.3f) : Palette::outline);
        g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
    }

    //==============================================================================
    void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                            bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
    {
        const auto width = (float) button.getWidth();
        const auto height = (float) button.getHeight();
        const juce::Rectangle<float> area (1.0f, 1.0f, juce::jmax (width - 2.0f, 0.0f), juce::jmax (height - 2.0f, 0.0f));
        // The radius stops at half the height of the filled area, where the ends become half
        // circles: a button 30 high gets 12, one 22 high gets 10.
        const auto corner = juce::jmax (0.0f, juce::jmin (12.0f, (height - 2.0f) / 2.0f));
        const bool toggled = button.getToggleState();

        // A toggled button takes its "on" colour from the button itself. Otherwise the colour
        // passed in is used, unless it is fully transparent, which stands for the standard button
        // face.
        auto base = toggled ? button.findColour (juce::TextButton::buttonOnColourId)
                            : (backgroundColour.getAlpha() == 0 ? Palette::buttonFace : backgroundColour);

        // Just one of these applies: disabled goes before pressed, and pressed before hovered, so
        // a disabled button does not react to the mouse.
        if (! button.isEnabled())
            base = base.withMultipliedSaturation (0.4f).withMultipliedAlpha (0.6f);
        else if (shouldDrawButtonAsDown)
            base = base.darker (0.15f);
        else if (shouldDrawButtonAsHighlighted)
            base = base.brighter (0.12f);

        // The gradient runs from y = 1 to height - 1, exactly the top and bottom edges of the
        // filled area.
        g.setGradientFill (juce::ColourGradient (base.brighter (0.06f), 0.0f, 1.0f,
                                                 base.darker (0.12f), 0.0f, height - 1.0f, false));
        g.fillRoundedRectangle (area, corner);

        g.setColour (Palette::white.withAlpha (toggled ? 0.3f : 0.1f));
        // The half-pixel offset puts the one-pixel line on whole pixels, just inside the edge of
        // the fill, so it stays sharp.
        g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (width - 3.0f, 0.0f), juce::jmax (height - 3.0f, 0.0f), corner, 1.0f);
    }

    juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
    {
        // Buttons of 24 pixels and up get the larger size. The tracking is a share of the font
        // height, so 0.06 at height 13 adds about 0.8 pixels between letters.
        return makeFont (buttonHeight > 23 ? 13.0f : 11.5f, "Demi Bold").withExtraKerningFactor (0.06f);
    }

    // Draws a pill-shaped switch at the left and the label to its right. All sizes of the switch
    // follow from the pill's height.
    void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool)
    {
        const auto width = (float) button.getWidth();
        const auto height = (float) button.getHeight();
        const bool on = button.getToggleState();

        // The pill leaves 2 pixels free above and below and grows no higher than 15. In a button
        // 24 high it is 15 high and 27 wide, with a radius of 7.5 and its top at 4.5.
        const auto pillHeight = juce::jmax (0.0f, juce::jmin (height - 4.0f, 15.0f));
        const auto pillRadius = pillHeight / 2.0f;
        const auto pillWidth = 1.8f * pillHeight;
        const auto pillTop = height / 2.0f - pillRadius;
        const juce::Rectangle<float> pill (1.0f, pillTop, pillWidth, pillHeight);

        g.setColour (on ? button.findColour (juce::ToggleButton::tickColourId) : Palette::well);
        g.fillRoundedRectangle (pill, pillRadius);

        g.setColour (shouldDrawButtonAsHighlighted ? Palette::textMuted : Palette::outline);
        g.drawRoundedRectangle (pill, pillRadius, 1.0f);

        // The knob is 5 pixels smaller than the pill, which leaves a gap of 2.5 around it. Its
        // centre sits on the centre of one of the pill's round ends: for a pill 27 wide, at x =
        // 8.5 when off and 20.5 when on.
        const auto knobDiameter = juce::jmax (0.0f, pillHeight - 5.0f);
        const auto knobCentreX = on ? 1.0f + pillWidth - pillRadius : 1.0f + pillRadius;
        const auto knobCentreY = pillTop + pillRadius;
        g.setColour (on ? Palette::white : Palette::textMuted);
        g.fillEllipse (knobCentreX - knobDiameter / 2.0f, knobCentreY - knobDiameter / 2.0f, knobDiameter, knobDiameter);

        const auto labelColour = button.findColour (juce::ToggleButton::textColourId);
        // A disabled switch shows it by its label alone, drawn at half its alpha; the pill and
        // knob keep their colours.
        g.setColour (labelColour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
        // The text grows with the button up to 13: a height of 20 gives 12.4, and from 21 on the
        // limit applies.
        g.setFont (makeFont (juce::jmin (0.62f * height, 13.0f), "Medium"));
        // The label starts 8 pixels plus the pill's width from the left, 7 past the pill's right
        // edge because the pill itself begins at 1. It may wrap to two lines; a minimum scale of 0
        // means JUCE's default limit for squeezing text.
        g.drawFittedText (button.getButtonText(),
                          juce::Rectangle<int> (juce::roundToInt (pillWidth + 8.0f), 0,
                                                juce::roundToInt (juce::jmax (width - (pillWidth + 8.0f), 0.0f)),
                                                juce::roundToInt (height)),
                          juce::Justification::centredLeft, 2, 0.0f);
    }

    //==============================================================================
    void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
    {
        // The fill covers the whole area, so the border has to be drawn after it.
        g.fillAll (Palette::panel);
        g.setColour (Palette::outline);
        g.drawRect (0, 0, width, height, 1);
    }

    juce::Font LookAndFeel::getPopupMenuFont()
    {
        return makeFont (14.0f, "Medium");
    }

    //==============================================================================
    void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
    {
        const auto w = (float) width;
        const auto h = (float) height;
        // Inset by half a pixel so that the one-pixel outline, centred on this edge, covers whole
        // pixels and is not cut off at the component's bounds.
        const juce::Rectangle<float> body (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));

        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRoundedRectangle (body, 5.0f);

        // Passing true counts the box's children too. The text label covers most of the box, and
        // without it the highlight would go out whenever the mouse is over the text.
        g.setColour (box.isMouseOver (true) ? Palette::textMuted : Palette::outline.brighter (0.15f));
        g.drawRoundedRectangle (body, 5.0f, 1.0f);

        // The arrow is placed from the right edge, not from the button rectangle JUCE passes in.
        // In a box 100 by 24 it runs from (84, 10) down to (88, 14.5) and up to (92, 10).
        // positionComboBoxText keeps the text out of this strip, so the two have to change
        // together.
        juce::Path chevron;
        chevron.startNewSubPath (w - 16.0f, h / 2.0f - 2.0f);
        chevron.lineTo (w - 12.0f, h / 2.0f + 2.5f);
        chevron.lineTo (w - 8.0f, h / 2.0f - 2.0f);
        g.setColour (box.findColour (juce::ComboBox::arrowColourId));
        g.strokePath (chevron, roundStroke (1.5f));
    }

    juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox& box)
    {
        return makeFont (box.getHeight() > 21 ? 13.5f : 12.0f, "Medium");
    }

    void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
    {
        // The label starts 6 pixels in and ends 18 before the right edge, while the arrow's
        // leftmost point is 16 before it, which leaves room for the stroke's rounded end.
        label.setBounds (6, 0, juce::jmax (box.getWidth() - 24, 0), box.getHeight());
        label.setFont (getComboBoxFont (box));
    }

    //==============================================================================
    void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPos, float minSliderPos, float maxSliderPos,
                                        juce::Slider::SliderStyle style, juce::Slider& slider)
    {
        // The bar styles are drawn just like the plain linear ones, as a thin track with a round
        // handle.
        const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar;
        const bool vertical = style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical;

        // Styles such as those with two or three values need the minimum and maximum positions,
        // which the drawing below does not use, so the base class draws them.
        if (! horizontal && ! vertical)
        {
            juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
            return;
        }

        const auto fill = slider.isEnabled() ? slider.findColour (juce::Slider::trackColourId) : Palette::outline;

        if (horizontal)
        {
            // The track is 5 pixels thick about the centre line. sliderPos is a position in the
            // same coordinates as x, so the filled part is their difference: x = 10 and sliderPos
            // = 60 fill 50 pixels. The handle comes last, to lie over the end of the fill.
            const auto cy = (float) y + (float) height / 2.0f;
            g.setColour (Palette::well);
            g.fillRoundedRectangle ((float) x, cy - 2.5f, (float) juce::jmax (width, 0), 5.0f, 2.5f);
            g.setColour (fill);
            g.fillRoundedRectangle ((float) x, cy - 2.5f, juce::jmax (sliderPos - (float) x, 0.0f), 5.0f, 2.5f);
            g.setColour (Palette::text);
            g.fillEllipse (sliderPos - 6.0f, cy - 6.0f, 12.0f, 12.0f);
        }
        else
        {
            // Here y grows downwards while the value grows upwards, so the fill runs from the
            // handle to the bottom: with y = 0, a height of 100 and sliderPos = 30 it is 70 long.
            const auto cx = (float) x + (float) width / 2.0f;
            g.setColour (Palette::well);
            g.fillRoundedRectangle (cx - 2.5f, (float) y, 5.0f, (float) juce::jmax (height, 0), 2.5f);
            g.setColour (fill);
            g.fillRoundedRectangle (cx - 2.5f, sliderPos, 5.0f, juce::jmax ((float) (y + height) - sliderPos, 0.0f), 2.5f);
            g.setColour (Palette::text);
            g.fillEllipse (cx - 6.0f, sliderPos - 6.0f, 12.0f, 12.0f);
        }
    }

    float LookAndFeel::valueArcOrigin (juce::Slider& slider, float rotaryStartAngle, float rotaryEndAngle)
    {
        // Both comparisons are strict, so a range that begins or ends at 0 is not treated as
        // running through it and its arc starts at the beginning of the sweep.
        if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        {
            // A range through zero (OUTPUT runs from -24 to +12 dB) grows its arc out of the zero point, so a
            // neutral setting shows no arc.
            const auto zero = (float) slider.valueToProportionOfLength (0.0);
            // The proportion comes from the slider, so a skewed range is followed too. Without
            // skew, -24 to +12 puts zero at 24 / 36, two thirds of the sweep: between angles 3.8
            // and 8.6 that is 7.0.
            return rotaryStartAngle + zero * (rotaryEndAngle - rotaryStartAngle);
        }

        return rotaryStartAngle;
    }

    // Paints from back to front: shadow, body and rim, then the groove, the glow and the value
    // arc, and the pointer last.
    void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                        float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                        juce::Slider& slider)
    {
        // A margin of 3 pixels is kept on every side, and the smaller side sets the radius, so the
        // knob stays round and centred in an oblong area.
        const auto innerWidth = (float) juce::jmax (width - 6, 0);
        const auto innerHeight = (float) juce::jmax (height - 6, 0);
        const auto cx = (float) x + 3.0f + innerWidth / 2.0f;
        const auto cy = (float) y + 3.0f + innerHeight / 2.0f;
        const auto radius = juce::jmin (innerWidth, innerHeight) / 2.0f;

        // Below this radius nothing is drawn at all.
        if (radius < 6.0f)
            return;

        const bool enabled = slider.isEnabled();
        const bool hover = enabled && slider.isMouseOverOrDragging();

        // The groove's outer edge lies exactly on radius, since arcRadius is the middle of the
        // stroke. For a radius of 30 the line is 3.6 wide, arcRadius is 28.2 and bodyRadius 22.44,
        // which leaves a gap of 1.1 line widths between body and groove.
        const auto lineWidth = juce::jmax (0.12f * radius, 2.5f);
        const auto arcRadius = radius - lineWidth / 2.0f;
        const auto bodyRadius = arcRadius - 1.6f * lineWidth;

        // The line width has a lower limit, so on small knobs the body shrinks faster than the
        // ring: a radius of 7 leaves 1.75 for it, and the knob is drawn without a body.
        if (bodyRadius > 2.0f)
        {
            const auto diameter = 2.0f * bodyRadius;
            const juce::Rectangle<float> disc (cx - bodyRadius, cy - bodyRadius, diameter, diameter);

            // The shadow is the same disc moved down by 1.5 pixels; the body painted over it
            // leaves just a thin crescent showing below.
            g.setColour (Palette::black.withAlpha (0.35f));
            g.fillEllipse (disc.translated (0.0f, 1.5f));

            g.setGradientFill (juce::ColourGradient (knobBodyTop, cx, disc.getY(), knobBodyBottom, cx, disc.getBottom(), false));
            g.fillEllipse (disc);

            g.setColour (Palette::white.withAlpha (hover ? 0.22f : 0.12f));
            // One pixel less in diameter, with the half-pixel offset below, keeps the rim's stroke
            // inside the disc.
            const auto rimSize = juce::jmax (diameter - 1.0f, 0.0f);
            g.drawEllipse (disc.getX() + 0.5f, disc.getY() + 0.5f, rimSize, rimSize, 1.0f);
        }

        g.setColour (knobTrack);
        g.strokePath (arc (cx, cy, arcRadius, rotaryStartAngle, rotaryEndAngle), roundStroke (lineWidth));

        const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
        const auto origin = valueArcOrigin (slider, rotaryStartAngle, rotaryEndAngle);

        // The arc is skipped when the value sits at the origin, because the rounded ends would
        // turn even an arc of almost no length into a visible dot.
        if (std::abs (angle - origin) > 0.002f)
        {
            // The value can lie on either side of the origin, so the smaller angle is put first
            // and the arc runs the same way round in both cases.
            const auto valueArc = arc (cx, cy, arcRadius, juce::jmin (angle, origin), juce::jmax (angle, origin));
            const auto colour = enabled ? slider.findColour (juce::Slider::rotarySliderFillColourId) : Palette::outline;

            if (hover)
            {
                // The glow is 2 pixels wider than the arc on each side and is painted first, so
                // the solid arc covers its middle. It reaches 2 pixels beyond radius, within the
                // margin of 3 left above; a wider glow needs a wider margin.
                g.setColour (colour.withAlpha (0.25f));
                g.strokePath (valueArc, roundStroke (lineWidth + 4.0f));
            }

            g.setColour (colour);
            g.strokePath (valueArc, roundStroke (lineWidth));
        }

        // Half the radius is the lower limit, so a knob whose body is tiny or left out still gets
        // a pointer of readable length.
        const auto pointerRadius = juce::jmax (radius / 2.0f, bodyRadius);
        const auto sinA = std::sin (angle);
        const auto cosA = std::cos (angle);
        g.setColour (enabled ? Palette::text : Palette::outline);
        // Angles run clockwise from the top and y grows downwards, hence sine for x and minus
        // cosine for y: angle 0 points straight up. The line covers 35 to 85 percent of
        // pointerRadius, leaving the centre and the rim free.
        g.drawLine (cx + sinA * 0.35f * pointerRadius, cy - cosA * 0.35f * pointerRadius,
                    cx + sinA * 0.85f * pointerRadius, cy - cosA * 0.85f * pointerRadius, 2.0f);
    }

    // The base class builds the label and this changes its look. Colours set on the label itself
    // win over those in the look-and-feel's table. The slider that asked for the label takes
    // ownership of it.
    juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
    {
        auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
        label->setFont (makeFont (11.0f, "Medium"));
        label->setColour (juce::Label::textColourId, Palette::textMuted);
        label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        return label;
    }

    juce::Font LookAndFeel::getSliderPopupFont (juce::Slider&)
    {
        return makeFont (13.0f, "Demi Bold");
    }

    //==============================================================================
    void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
    {
        const auto w = (float) width;
        const auto h = (float) height;

        // The fill has rounded corners and leaves the pixels outside them untouched.
        g.setColour (Palette::panel);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
        g.setColour (Palette::outline);
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 5.0f, 1.0f);

        juce::AttributedString tip;
        tip.setJustification (juce::Justification::centredLeft);
        tip.setWordWrap (juce::AttributedString::byWord);
        tip.append (text, makeFont (13.0f, "Medium"), Palette::text);

        juce::TextLayout layout;
        // The text is wrapped to the width less 8 pixels on each side, with lines of about even
        // length, and drawn into an area of the same width: 184 for a tooltip 200 wide. The class
        // does not override getTooltipBounds, so the window's size comes from the base class; a
        // larger font or wider margins here do not make it grow.
        layout.createLayoutWithBalancedLineLengths (tip, w - 16.0f);
        layout.draw (g, { 8.0f, 4.0f, juce::jmax (w - 16.0f, 0.0f), juce::jmax (h - 8.0f, 0.0f) });
    }
}
