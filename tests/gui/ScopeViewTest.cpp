#include "gui/BrivoxEditor.h"
#include "gui/EnvelopeRasteriser.h"
#include "gui/ScopeView.h"
#include "gui/SpectrumAnalyser.h"
#include "gui/Palette.h"
#include "GuiTestProcessor.h"
#include "GuiTestSupport.h"
#include "StrokedEnvelopes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <random>

using namespace brivox;

namespace
{
    constexpr double twoPi = 6.283185307179586;

    std::vector<float> sine (double frequency, double sampleRate, float amplitude)
    {
        std::vector<float> samples (4096);

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = amplitude * (float) std::sin (twoPi * frequency * (double) i / sampleRate);

        return samples;
    }

    /** The band whose range [30 B^(b/110), 30 B^((b+1)/110)) holds the frequency, B = top / 30. */
    int bandHolding (double frequency, double top)
    {
        return (int) std::floor (110.0 * std::log (frequency / 30.0) / std::log (top / 30.0));
    }

    /** Level in dB of the largest bin from lo to hi of the newest 2048 samples, Hann-windowed with the
        window scaled to sum to 2048, by a direct DFT, against the 512 reference. */
    double directLevel (const std::vector<float>& samples, int lo, int hi)
    {
        constexpr int n = 2048;
        std::vector<double> window (n);
        double sum = 0.0;

        for (int i = 0; i < n; ++i)
            sum += window[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * i / (n - 1));

        double peak = 0.0;

        for (int k = lo; k <= hi; ++k)
        {
            std::complex<double> bin;

            for (int i = 0; i < n; ++i)
                bin += (double) samples[(size_t) (2048 + i)] * window[(size_t) i] * (n / sum)
                     * std::polar (1.0, -twoPi * k * i / n);

            peak = std::max (peak, std::abs (bin));
        }

        return 20.0 * std::log10 (peak / 512.0);
    }

    class ScopeViewTest : public ::testing::Test
    {
    protected:
        BrivoxProcessor processor;
        brivox::ScopeView view { processor };
        brivox::ScopeView::Levels levels {};
    };
}

TEST_F (ScopeViewTest, SilenceStaysOnTheFloor)
{
    for (const auto level : view.getDryLevels())
        EXPECT_EQ (level, -100.0f);

    view.update();
    levels.fill (-100.0f);
    view.analyse (std::vector<float> (4096, 0.0f), levels);

    for (int b = 0; b < brivox::ScopeView::numBands; ++b)
    {
        EXPECT_EQ (view.getDryLevels()[(size_t) b], -100.0f) << b;
        EXPECT_EQ (view.getWetLevels()[(size_t) b], -100.0f) << b;
        EXPECT_EQ (levels[(size_t) b], -100.0f) << b;
    }
}

TEST_F (ScopeViewTest, SineRisesAtOnceAndFallsByTheRule)
{
    const auto signal = sine (1000.0, 44100.0, 1.0f);
    const int band = bandHolding (1000.0, 18000.0);
    const auto [lo, hi] = brivox::SpectrumAnalyser::bandBins (band, 44100.0);

    // Band 60 at 44.1 kHz: 30 x 600^(60/110) = 987 Hz to 30 x 600^(61/110) = 1046 Hz, bins 45 to 48.
    ASSERT_EQ (band, 60);
    EXPECT_EQ (lo, (int) (30.0 * std::pow (600.0, 60.0 / 110.0) / 44100.0 * 2048.0));
    EXPECT_EQ (hi, (int) (30.0 * std::pow (600.0, 61.0 / 110.0) / 44100.0 * 2048.0));

    levels.fill (-100.0f);
    view.analyse (signal, levels);
    const float peak = levels[(size_t) band];
    EXPECT_NEAR (peak, directLevel (signal, lo, hi), 0.01);
    EXPECT_GT (peak, 0.0f);                   // about +4.7 dB: 1024 less Hann scalloping, over the 512 reference
    EXPECT_LT (levels[(size_t) band - 20], peak - 40.0f);

    // A louder frame rises at once; silence then falls 18 % of the way to the floor per update.
    const std::vector<float> silence (4096, 0.0f);
    float expected = peak;

    for (int update = 1; update <= 30; ++update)
    {
        view.analyse (silence, levels);
        expected = 0.82f * expected + 0.18f * -100.0f;
        EXPECT_NEAR (levels[(size_t) band], expected, 1.0e-3f) << update;
    }

    EXPECT_LT (levels[(size_t) band] + 100.0f, 0.01f * (peak + 100.0f));   // about a second: most of the height gone

    view.analyse (signal, levels);
    EXPECT_FLOAT_EQ (levels[(size_t) band], peak);
}

TEST_F (ScopeViewTest, TopFrequencyAndBands)
{
    EXPECT_DOUBLE_EQ (brivox::SpectrumAnalyser::topFrequency (32000.0), 15360.0);
    EXPECT_DOUBLE_EQ (brivox::SpectrumAnalyser::topFrequency (37500.0), 18000.0);
    EXPECT_DOUBLE_EQ (brivox::SpectrumAnalyser::topFrequency (44100.0), 18000.0);
    EXPECT_DOUBLE_EQ (brivox::SpectrumAnalyser::topFrequency (96000.0), 18000.0);

    // The lowest bands share bin 1 (30 Hz is bin 1.39 at 44.1 kHz); the top band ends at 18 kHz, bin 835.9.
    EXPECT_EQ (brivox::SpectrumAnalyser::bandBins (0, 44100.0), std::make_pair (1, 1));
    EXPECT_EQ (brivox::SpectrumAnalyser::bandBins (1, 44100.0).first, 1);
    EXPECT_EQ (brivox::SpectrumAnalyser::bandBins (109, 44100.0).second, 835);
    EXPECT_EQ (brivox::SpectrumAnalyser::bandBins (109, 32000.0).second, 983);   // 15360 / 32000 x 2048 = 983.04

    for (int b = 0; b < brivox::ScopeView::numBands; ++b)
    {
        const auto [lo, hi] = brivox::SpectrumAnalyser::bandBins (b, 44100.0);
        EXPECT_GE (lo, 1);
        EXPECT_LE (hi, 1023);
        EXPECT_LE (lo, hi);
    }
}

TEST_F (ScopeViewTest, SampleRateOfTheChainMovesTheGrid)
{
    const auto [wave, spectrum] = brivox::ScopeView::plotAreas (912.0f, 250.0f);
    const auto at44 = brivox::ScopeView::gridLineX (1000.0, spectrum, 44100.0);
    const auto at32 = brivox::ScopeView::gridLineX (1000.0, spectrum, 32000.0);

    EXPECT_NEAR (at44, 414.72f + 4.0f + 477.28f * (float) (std::log (1000.0 / 30.0) / std::log (600.0)), 1.0e-3f);
    EXPECT_NEAR (at32, 414.72f + 4.0f + 477.28f * (float) (std::log (1000.0 / 30.0) / std::log (512.0)), 1.0e-3f);
    EXPECT_GT (at32, at44);

    // The view follows the rate the chain was prepared with: a 15 kHz sine is inside the top band only at 32 kHz.
    processor.prepareToPlay (32000.0, 512);
    levels.fill (-100.0f);
    view.analyse (sine (15000.0, 32000.0, 1.0f), levels);
    EXPECT_GT (levels[109], -10.0f);
}

TEST_F (ScopeViewTest, PlotAreas)
{
    const auto [wave, spectrum] = brivox::ScopeView::plotAreas (912.0f, 250.0f);
    EXPECT_EQ (wave, juce::Rectangle<float> (12.0f, 30.0f, 390.72f, 210.0f));
    EXPECT_FLOAT_EQ (spectrum.getX(), 414.72f);
    EXPECT_FLOAT_EQ (spectrum.getWidth(), 485.28f);
    EXPECT_EQ (spectrum.getY(), 30.0f);
    EXPECT_EQ (spectrum.getHeight(), 210.0f);

    for (const auto& [w, h] : { std::pair<float, float> { 0.0f, 0.0f }, { 20.0f, 35.0f }, { 100.0f, 20.0f }, { 30.0f, 400.0f } })
    {
        const auto [smallWave, smallSpectrum] = brivox::ScopeView::plotAreas (w, h);

        for (const auto& area : { smallWave, smallSpectrum })
        {
            EXPECT_GE (area.getWidth(), 0.0f) << w << " x " << h;
            EXPECT_GE (area.getHeight(), 0.0f) << w << " x " << h;
            EXPECT_LE (area.getBottom(), juce::jmax (h, 0.0f)) << w << " x " << h;
        }
    }
}

TEST_F (ScopeViewTest, EnvelopeReach)
{
    const juce::Rectangle<float> area (12.0f, 30.0f, 390.0f, 210.0f);
    const auto centre = 30.0f + 105.0f;

    const auto [flatTop, flatBottom] = guitest::makeWavePaths (area, std::vector<float> (4096, 0.0f));
    EXPECT_FLOAT_EQ (flatTop.getBounds().getY(), centre);
    EXPECT_FLOAT_EQ (flatTop.getBounds().getHeight(), 0.0f);
    EXPECT_FLOAT_EQ (flatBottom.getBounds().getY(), centre);
    EXPECT_FLOAT_EQ (flatTop.getBounds().getWidth(), 389.0f);   // one point per column, from x to x + 389

    // Peaks of 0.5 are clipped to the full reach, 0.46 of the height each side of the centre line.
    std::vector<float> loud (4096);

    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i % 2) == 0 ? 0.5f : -0.5f;

    const auto [loudTop, loudBottom] = guitest::makeWavePaths (area, loud);
    EXPECT_FLOAT_EQ (loudTop.getBounds().getY(), centre - 0.46f * 210.0f);
    EXPECT_FLOAT_EQ (loudBottom.getBounds().getY(), centre + 0.46f * 210.0f);

    // A quiet 0.1 peak shows at 2.6 x 0.1 of the reach.
    const auto [quietTop, quietBottom] = guitest::makeWavePaths (area, std::vector<float> (4096, 0.1f));
    EXPECT_NEAR (quietTop.getBounds().getY(), centre - 0.26f * 0.46f * 210.0f, 1.0e-3f);
    EXPECT_NEAR (quietBottom.getBounds().getY(), centre - 0.26f * 0.46f * 210.0f, 1.0e-3f);   // a steady level is one line

    const auto [narrowTop, narrowBottom] = guitest::makeWavePaths ({ 0.0f, 0.0f, 2.5f, 50.0f }, loud);
    EXPECT_FLOAT_EQ (narrowTop.getBounds().getWidth(), 1.0f);   // two columns
}

TEST_F (ScopeViewTest, PaintedSilenceHasAnEmptyOutputArea)
{
    view.setBounds (0, 0, 912, 250);
    view.update();
    const auto image = guitest::draw (912, 250, neon::Palette::background, [this] (juce::Graphics& g) { view.paintEntireComponent (g, true); });
    guitest::savePng (image, "scope-silence");

    int orange = 0;

    for (int y = 32; y < 30 + 210 - 8; ++y)
        for (int x = 416; x < 898; ++x)
            orange += guitest::isOrange (image.getPixelAt (x, y)) ? 1 : 0;

    EXPECT_EQ (orange, 0);

    // Both envelopes lie on the centre line of the wave area (y = 135); the rest of the area is its fill.
    const auto fill = image.getPixelAt (200, 80);
    EXPECT_EQ (guitest::countDifferent (image, { 20, 40, 370, 90 }, fill, 0), 0);
    EXPECT_GT (guitest::countDifferent (image, { 20, 134, 370, 3 }, fill, 10), 300);
}

TEST_F (ScopeViewTest, PaintedSignalFillsTheOutputArea)
{
    processor.prepareToPlay (44100.0, 512);
    guitest::setParameter (processor, "mix", 0.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int position = 0;

    for (int block = 0; block < 16; ++block)
    {
        for (int i = 0; i < 512; ++i, ++position)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, 0.3f * (float) std::sin (twoPi * 1000.0 * position / 44100.0));

        processor.processBlock (buffer, midi);
    }

    view.setBounds (0, 0, 912, 250);
    view.update();
    const auto image = guitest::draw (912, 250, neon::Palette::background, [this] (juce::Graphics& g) { view.paintEntireComponent (g, true); });
    guitest::savePng (image, "scope-sine");

    EXPECT_GT (view.getDryLevels()[60], -20.0f);
    EXPECT_GT (view.getWetLevels()[60], -20.0f);

    // Under the 1 kHz peak the output's orange fill warms the dark area (which is bluish where empty), and the
    // wet envelope reaches 2.6 x 0.3 of the way out from the centre line.
    const int x = (int) (414.72f + 4.0f + 60.0f * 477.28f / 109.0f);
    int warm = 0;

    for (int y = 140; y < 226; ++y)
        for (int dx = -2; dx <= 2; ++dx)
            warm += image.getPixelAt (x + dx, y).getRed() > image.getPixelAt (x + dx, y).getBlue() + 10 ? 1 : 0;

    EXPECT_GT (warm, 100);
    int highest = 250;

    for (int y = 30; y < 135 && highest == 250; ++y)
        for (int column = 20; column < 400; ++column)
            if (guitest::isOrange (image.getPixelAt (column, y)))
                highest = y;

    EXPECT_NEAR (highest, 135.0f - 0.78f * 0.46f * 210.0f, 1.5f);
}

namespace
{
    /** Plays a signal (one sample per call, the same on both channels) through the processor. */
    void play (BrivoxProcessor& processor, const std::function<float (int)>& signal, int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int start = 0; start < numSamples; start += 512)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, signal (start + i));

            processor.processBlock (buffer, midi);
        }
    }

    /** How two renderings of the same rings differ, against the line pixels of the first. */
    struct RenderingDifference
    {
        int differing = 0;            // pixels that differ at all
        int farFromTheLines = 0;      // of those, pixels with no line pixel of the first rendering within one pixel
        int strongLinePixels = 0;     // pixels the first rendering's lines cover by half or more
        int strongLinePixelsKept = 0; // of those, pixels where the second rendering draws a line too
        juce::Image picture;          // first | second | difference (x 4; red where far from the lines)
    };

    RenderingDifference compareRenderings (const juce::Image& before, const juce::Image& after, const juce::Image& lines,
                                           const juce::Image& newLines)
    {
        RenderingDifference result;
        const int w = before.getWidth();
        const int h = before.getHeight();
        result.picture = juce::Image (juce::Image::ARGB, 3 * w, h, true);

        {
            juce::Graphics g (result.picture);
            g.drawImageAt (before, 0, 0);
            g.drawImageAt (after, w, 0);
            g.fillAll (juce::Colours::transparentBlack);
            g.setColour (juce::Colours::black);
            g.fillRect (2 * w, 0, w, h);
        }

        const auto isLine = [&] (int x, int y)
        {
            return x >= 0 && y >= 0 && x < w && y < h && lines.getPixelAt (x, y).getAlpha() > 0;
        };

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const auto first = before.getPixelAt (x, y);
                const auto second = after.getPixelAt (x, y);

                if (lines.getPixelAt (x, y).getAlpha() >= 128)
                {
                    ++result.strongLinePixels;
                    result.strongLinePixelsKept += newLines.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
                }

                if (first == second)
                    continue;

                ++result.differing;
                bool nearALine = false;

                for (int dy = -1; dy <= 1 && ! nearALine; ++dy)
                    for (int dx = -1; dx <= 1 && ! nearALine; ++dx)
                        nearALine = isLine (x + dx, y + dy);

                const auto grey = (juce::uint8) juce::jmin (255, 4 * guitest::distance (first, second));
                result.picture.setPixelAt (2 * w + x, y, nearALine ? juce::Colour (grey, grey, grey) : juce::Colours::red);
                result.farFromTheLines += nearALine ? 0 : 1;
            }
        }

        return result;
    }

    /** The view painted with both layers over the window background at a scale. */
    juce::Image paintScaled (brivox::ScopeView& view, float scale)
    {
        return guitest::draw (juce::roundToInt ((float) view.getWidth() * scale), juce::roundToInt ((float) view.getHeight() * scale),
                              neon::Palette::background, [&] (juce::Graphics& g)
                              {
                                  g.addTransform (juce::AffineTransform::scale (scale));
                                  view.paintEntireComponent (g, true);
                              });
    }

    /** The same with the envelopes stroked, as earlier versions drew them. */
    juce::Image paintScaledWithStrokes (brivox::ScopeView& view, float scale)
    {
        return guitest::draw (juce::roundToInt ((float) view.getWidth() * scale), juce::roundToInt ((float) view.getHeight() * scale),
                              neon::Palette::background, [&] (juce::Graphics& g)
                              {
                                  g.addTransform (juce::AffineTransform::scale (scale));
                                  guitest::paintWithStrokedEnvelopes (view, g);
                              });
    }
}

// The envelopes are filled as one span per pixel column instead of being stroked as paths. Both renderings of
// the same rings go side by side into the test output with their difference; a pixel may differ only next to
// a line pixel of the stroked rendering, and the spans must draw where the strokes drew.
TEST (ScopeEnvelopes, SpansLookLikeTheStrokedLines)
{
    struct Case
    {
        const char* name;
        int rollNumber;
        float mix;
        std::function<float (int)> signal;
    };

    std::minstd_rand random (12);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    const Case cases[] {
        { "chord-2894", 2894, 1.0f, [] (int n) { return (float) (0.2 * std::sin (twoPi * 220.0 * n / 44100.0) + 0.1 * std::sin (twoPi * 1330.0 * n / 44100.0)); } },
        { "slow-sine", 7, 0.0f, [] (int n) { return 0.3f * (float) std::sin (twoPi * 40.0 * n / 44100.0); } },
        { "fast-sine", 7, 0.0f, [] (int n) { return 0.12f * (float) std::sin (twoPi * 5000.0 * n / 44100.0); } },
        { "clicks", 1179, 0.6f, [] (int n) { return n % 397 == 0 ? 0.35f : (n % 397 == 5 ? -0.2f : 0.0f); } },
        { "loud-noise", 36, 1.0f, [&] (int) { return noise (random); } },
        { "quiet-noise", 35, 0.5f, [&] (int) { return 0.05f * noise (random); } },
        { "silence", 7, 1.0f, [] (int) { return 0.0f; } },
    };

    for (const auto& c : cases)
    {
        BrivoxProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        guitest::setRollAndTwin (processor, c.rollNumber, true);
        guitest::setParameter (processor, "mix", c.mix);
        play (processor, c.signal, 44100 / 2);

        brivox::ScopeView view (processor);
        view.setBounds (0, 0, 912, 250);
        view.update();

        for (const float scale : { 1.0f, 2.0f })
        {
            const auto label = juce::String (c.name) + " at scale " + juce::String (scale);
            const auto stroked = paintScaledWithStrokes (view, scale);
            const auto spans = paintScaled (view, scale);

            const auto difference = compareRenderings (stroked, spans, guitest::strokedEnvelopesAlone (view, scale),
                                                       guitest::spannedEnvelopesAlone (view, scale));
            guitest::savePng (difference.picture, "scope-envelopes-" + juce::String (c.name) + (scale > 1.0f ? "-x2" : ""));

            EXPECT_EQ (difference.farFromTheLines, 0) << label;

            // Where the strokes cover a pixel by half or more, the spans draw as well.
            if (difference.strongLinePixels > 0)
                EXPECT_GE (difference.strongLinePixelsKept, 0.9 * difference.strongLinePixels) << label;

            std::cout << label << ": " << difference.differing << " pixels differ, " << difference.strongLinePixelsKept
                      << " of " << difference.strongLinePixels << " strong line pixels drawn\n";
        }
    }
}

// Each pixel of the envelopes' layer holds the four lines laid over each other in turn, each at the share of
// the pixel that its spans cover (their exact areas over the pixel, summed, at most all of it): worked out
// here span by span over the whole layer, in doubles, with the framework's own blend. Float sums against
// double ones may round a level the other way, which moves a component by a step or two.
TEST (ScopeEnvelopes, TheLayerHoldsEachPixelsShareOfTheSpans)
{
    struct Case
    {
        const char* name;
        std::function<float (int)> signal;
    };

    std::minstd_rand random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    const Case cases[] {
        { "chord", [] (int n) { return (float) (0.2 * std::sin (twoPi * 220.0 * n / 44100.0) + 0.1 * std::sin (twoPi * 1330.0 * n / 44100.0)); } },
        { "fast-sine", [] (int n) { return 0.12f * (float) std::sin (twoPi * 5000.0 * n / 44100.0); } },
        { "clicks", [] (int n) { return n % 397 == 0 ? 0.35f : (n % 397 == 5 ? -0.2f : 0.0f); } },
        { "loud-noise", [&] (int) { return noise (random); } },
    };

    struct Line
    {
        juce::Colour colour;
        float thickness;
    };

    const Line lines[] { { neon::Palette::teal.withAlpha ((juce::uint8) 230), 1.2f }, { neon::Palette::orange.withAlpha ((juce::uint8) 242), 1.6f } };

    for (const auto& c : cases)
    {
        BrivoxProcessor processor;
        processor.prepareToPlay (44100.0, 512);
        guitest::setRollAndTwin (processor, 2894, true);
        guitest::setParameter (processor, "mix", 0.6f);
        play (processor, c.signal, 44100 / 2);

        brivox::ScopeView view (processor);
        view.setBounds (0, 0, 700, 250);
        view.update();

        for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        {
            const auto label = juce::String (c.name) + " at scale " + juce::String (scale);
            paintScaled (view, scale);

            const auto& envelopes = view.getEnvelopeRasteriser();
            const auto& layer = envelopes.getLayer();
            const auto area = envelopes.getLayerArea();
            ASSERT_EQ (envelopes.getLayerScale(), scale) << label;
            ASSERT_EQ (area, brivox::ScopeView::plotAreas (700.0f, 250.0f).first) << label;

            // The layer covers the wave area and three units around it, in the display's pixels.
            const auto layerArea = area.getSmallestIntegerContainer().expanded (3);
            const int width = layer.getWidth();
            const int height = layer.getHeight();
            ASSERT_EQ (width, (int) std::ceil ((float) layerArea.getWidth() * scale)) << label;
            ASSERT_EQ (height, (int) std::ceil ((float) layerArea.getHeight() * scale)) << label;

            std::vector<juce::PixelARGB> expected ((size_t) (width * height), juce::PixelARGB (0, 0, 0, 0));
            std::vector<double> shares ((size_t) (width * height));

            for (size_t lineIndex = 0; lineIndex < 4; ++lineIndex)
            {
                const auto& line = lines[lineIndex / 2];
                juce::RectangleList<float> spans;
                brivox::EnvelopeRasteriser::addSpans (area, envelopes.getLayerColumns()[lineIndex], line.thickness, spans);
                std::fill (shares.begin(), shares.end(), 0.0);

                for (const auto& span : spans)
                {
                    const auto left = ((double) span.getX() - layerArea.getX()) * scale;
                    const auto right = ((double) span.getRight() - layerArea.getX()) * scale;
                    const auto top = ((double) span.getY() - layerArea.getY()) * scale;
                    const auto bottom = ((double) span.getBottom() - layerArea.getY()) * scale;

                    for (int y = std::max (0, (int) std::floor (top)); y < std::min (height, (int) std::ceil (bottom)); ++y)
                        for (int x = std::max (0, (int) std::floor (left)); x < std::min (width, (int) std::ceil (right)); ++x)
                            shares[(size_t) (y * width + x)] += (std::min (right, x + 1.0) - std::max (left, (double) x))
                                                              * (std::min (bottom, y + 1.0) - std::max (top, (double) y));
                }

                const juce::PixelARGB ink (255, line.colour.getRed(), line.colour.getGreen(), line.colour.getBlue());

                for (size_t i = 0; i < shares.size(); ++i)
                    expected[i].blend (ink, (juce::uint32) (std::min (1.0, shares[i]) * line.colour.getAlpha() + 0.5));
            }

            const juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readOnly);
            int largest = 0, inked = 0, differing = 0;

            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    const auto got = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
                    const auto want = expected[(size_t) (y * width + x)];
                    int distance = 0;

                    for (const auto& [a, b] : { std::pair { got.getAlpha(), want.getAlpha() }, std::pair { got.getRed(), want.getRed() },
                                                std::pair { got.getGreen(), want.getGreen() }, std::pair { got.getBlue(), want.getBlue() } })
                        distance = std::max (distance, std::abs ((int) a - (int) b));

                    largest = std::max (largest, distance);
                    inked += want.getAlpha() > 0 ? 1 : 0;
                    differing += distance > 0 ? 1 : 0;
                }
            }

            EXPECT_GT (inked, 1000) << label;
            EXPECT_LE (largest, 2) << label;
            EXPECT_LE (differing, inked / 100) << label;
            std::cout << label << ": " << inked << " pixels inked, " << differing << " differ, by at most " << largest << "\n";
        }
    }
}

// In the whole window only the envelopes may change: every pixel outside the scope's wave area (and the edge
// pixels that the lines' ends spill past it) is the same byte for byte, and inside it a pixel differs only next to a line pixel of the stroked rendering.
TEST (ScopeEnvelopes, NothingElseInTheWindowChanges)
{
    BrivoxProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    guitest::setRollAndTwin (processor, 2894, true);
    play (processor, [] (int n) { return (float) (0.25 * std::sin (twoPi * 180.0 * n / 44100.0) + 0.1 * std::sin (twoPi * 2500.0 * n / 44100.0)); }, 44100 / 2);

    BrivoxEditor editor (processor);
    editor.timerCallback();
    brivox::ScopeView* scope = nullptr;

    for (auto* child : editor.getChildren())
        if (auto* view = dynamic_cast<brivox::ScopeView*> (child))
            scope = view;

    ASSERT_NE (scope, nullptr);

    for (const float scale : { 1.0f, 2.0f })
    {
        scope->setCachedComponentImage (new guitest::StrokedEnvelopesPainting (*scope));   // the scope owns it
        const auto stroked = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        scope->setCachedComponentImage (nullptr);
        const auto spans = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        ASSERT_EQ (stroked.getBounds(), spans.getBounds());

        // The line pixels of the stroked envelopes, placed in the window.
        const auto viewLines = guitest::strokedEnvelopesAlone (*scope, scale);
        juce::Image lines (juce::Image::ARGB, stroked.getWidth(), stroked.getHeight(), true);
        juce::Graphics (lines).drawImageAt (viewLines, juce::roundToInt ((float) scope->getX() * scale), juce::roundToInt ((float) scope->getY() * scale));

        const auto waveArea = (brivox::ScopeView::plotAreas ((float) scope->getWidth(), (float) scope->getHeight()).first
                                   + scope->getPosition().toFloat()) * scale;
        const auto waveBox = waveArea.getSmallestIntegerContainer().expanded (2);   // the lines' edges spill a pixel past the ends
        int changedOutside = 0;

        for (int y = 0; y < stroked.getHeight(); ++y)
            for (int x = 0; x < stroked.getWidth(); ++x)
                if (! waveBox.contains (x, y) && stroked.getPixelAt (x, y) != spans.getPixelAt (x, y))
                    ++changedOutside;

        EXPECT_EQ (changedOutside, 0) << "scale " << scale;

        const auto difference = compareRenderings (stroked, spans, lines, lines);
        EXPECT_EQ (difference.farFromTheLines, 0) << "scale " << scale;
        EXPECT_GT (difference.differing, 0) << "scale " << scale;   // the two renderers really are both there
        guitest::savePng (difference.picture, scale > 1.0f ? "editor-envelopes-x2" : "editor-envelopes");
    }
}

// The envelopes' layer is rasterised again only when its points, its area or the display scale changed. A view
// that paints at every step shows at each step what a view painting for the first time shows, byte for byte.
TEST (ScopeEnvelopes, TheLayerIsDrawnAgainWheneverWhatItShowsChanges)
{
    BrivoxProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    guitest::setRollAndTwin (processor, 2894, true);
    int position = 0;
    const auto chord = [&position] (int n)
    {
        const auto t = (double) (position + n) / 44100.0;
        return (float) (0.2 * std::sin (twoPi * 220.0 * t) + 0.1 * std::sin (twoPi * 1330.0 * t));
    };

    play (processor, chord, 8192);
    position += 8192;

    std::vector<std::unique_ptr<brivox::ScopeView>> views;   // the first paints at every step, each other once
    const auto resizeAll = [&views] (int width, int height) { for (auto& v : views) v->setSize (width, height); };

    const std::pair<const char*, std::function<void()>> steps[] {
        { "the same rings again", [] {} },
        { "new audio", [&] { play (processor, chord, 1536); position += 1536; } },
        { "silence arriving", [&] { play (processor, [] (int) { return 0.0f; }, 4096); } },
        { "a narrower view", [&] { resizeAll (700, 250); } },
        { "a taller view", [&] { resizeAll (700, 300); } },
        { "the chord again", [&] { play (processor, chord, 4096); position += 4096; } },
    };

    for (size_t i = 0; i < 1 + 2 * std::size (steps); ++i)
    {
        views.push_back (std::make_unique<brivox::ScopeView> (processor));
        views.back()->setBounds (0, 0, 912, 250);
    }

    auto& everyStep = *views.front();
    size_t next = 1;

    for (const float scale : { 1.0f, 2.0f })   // the second round starts on a layer rasterised at scale 1
    {
        for (const auto& [name, step] : steps)
        {
            step();

            for (auto& v : views)
                v->update();

            const auto painted = paintScaled (everyStep, scale);
            const auto label = juce::String (name) + " at scale " + juce::String (scale);
            EXPECT_EQ (guitest::countChanged (paintScaled (everyStep, scale), painted, painted.getBounds(), 0), 0) << label;
            EXPECT_EQ (guitest::countChanged (paintScaled (*views[next++], scale), painted, painted.getBounds(), 0), 0) << label;
        }
    }
}
