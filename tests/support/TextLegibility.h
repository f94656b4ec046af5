#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <map>

// Measuring a text as it was drawn: how tall its ink stands and how much it stands out from what
// it is on, by the contrast ratio of the web's accessibility guidelines.
namespace gravlok_test
{

// The contrast a text needs against what it stands on.
constexpr double minimumContrast = 4.5;

inline double relativeLuminance (juce::Colour colour)
{
    const auto linear = [] (juce::uint8 channel)
    {
        const auto c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear (colour.getRed()) + 0.7152 * linear (colour.getGreen()) + 0.0722 * linear (colour.getBlue());
}

inline double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

// What a text drawn in an area of an image measures: the height of its ink, in pixels with the
// antialiased edges counted by how much of them is covered, and the contrast of its strongest
// pixel against the area's commonest colour (what the text stands on).
struct Ink
{
    float height = 0.0f;
    double contrast = 1.0;
};

inline Ink measureInk (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[pixels.getPixelColour (x, y).getARGB()];

    if (counts.empty())
        return {};

    const auto background = juce::Colour (
        std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; })->first);

    Ink ink;
    auto strongest = background;
    for (const auto& [argb, count] : counts)
        if (const auto contrast = contrastRatio (juce::Colour (argb), background); contrast > ink.contrast)
        {
            ink.contrast = contrast;
            strongest = juce::Colour (argb);
        }

    // Coverage along the channel in which the text differs most from its ground.
    const int channels[3][2] = { { strongest.getRed(), background.getRed() },
                                 { strongest.getGreen(), background.getGreen() },
                                 { strongest.getBlue(), background.getBlue() } };
    const auto channel =
        (int) (std::max_element (std::begin (channels), std::end (channels),
                                 [] (auto& a, auto& b) { return std::abs (a[0] - a[1]) < std::abs (b[0] - b[1]); })
               - std::begin (channels));
    const auto span = channels[channel][0] - channels[channel][1];

    if (span == 0)
        return ink;

    const auto valueOf = [channel] (juce::Colour c) {
        return channel == 0 ? c.getRed() : channel == 1 ? c.getGreen() : c.getBlue();
    };

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        auto rowCoverage = 0.0f;
        for (int x = area.getX(); x < area.getRight(); ++x)
            rowCoverage =
                std::max (rowCoverage, (float) (valueOf (pixels.getPixelColour (x, y)) - valueOf (background)) / (float) span);

        // Below a tenth is the glow of a neighbouring row's edge, not ink of this one.
        if (rowCoverage > 0.1f)
            ink.height += std::min (rowCoverage, 1.0f);
    }

    return ink;
}

// The ink height of a text drawn in a font of the given height, measured the same way.
inline float smallestInkHeight (const juce::String& text, bool bold, float fontHeight)
{
    juce::Image image (juce::Image::ARGB, 400, 100, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (fontHeight, bold ? juce::Font::bold : juce::Font::plain));
        g.drawText (text, juce::Rectangle<float> (4.0f, 20.0f, 392.0f, fontHeight * 2.0f), juce::Justification::centredLeft,
                    false);
    }
    return measureInk (image, image.getBounds()).height;
}

} // namespace gravlok_test
