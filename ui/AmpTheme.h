#pragma once

#include <juce_graphics/juce_graphics.h>

namespace amp_ui
{

// The colours an amp model gives its window, as 32-bit ARGB values.
struct AmpTheme
{
    juce::Colour background; // whole-window fill
    juce::Colour ampPanel; // the amp-control plate
    juce::Colour ampPanelOutline; // its 2-pixel border
    juce::Colour reserved1; // carried, not drawn
    juce::Colour accent; // value arcs, toggle-on state, header lamp, sag bar
    juce::Colour knobBody; // base of the knob body gradient
    juce::Colour knobRim; // knob rim and track arc
    juce::Colour knobPointer; // knob pointer
    juce::Colour panelText; // captions and value text of the model's controls
    juce::Colour reserved2; // carried, not drawn
    juce::Colour cabinetPanel; // the cabinet panel's fill
};

// The colours every model's window shares, by what they paint. Read at paint and construction
// time only, never by another static's initialiser.
namespace palette
{
// Header band
inline const juce::Colour headerFill { 0xff0f1115 };
inline const juce::Colour titleText { 0xffffffff };
inline const juce::Colour sectionText { 0xff9aa5b1 }; // tagline, captions of the bands, section labels
inline const juce::Colour readingText { 0xffd5dce3 }; // the CPU reading
inline const juce::Colour statusText { 0xff95a3b3 };
// A status line while it reports a failure: amber, so that it is not read as a success.
inline const juce::Colour statusWarning { 0xffffb347 };
inline const juce::Colour emptyTrack { 0xff20242c }; // behind the sag bar and the level meters

// Utility and cabinet panels
inline const juce::Colour utilityPanel { 0xff181b21 };
inline const juce::Colour utilityPanelOutline { 0xff303642 };
inline const juce::Colour utilityText { 0xffffffff };
inline const juce::Colour cabinetPanelOutline { 0xff353c48 };
inline const juce::Colour cabinetTitle { 0xffcfd8e3 };

// The toolkit's widgets and the knob
inline const juce::Colour widgetText { 0xffffffff };
inline const juce::Colour valueBoxOutline { 0x00000000 };
inline const juce::Colour comboBoxFill { 0xff23272e };
inline const juce::Colour comboBoxOutline { 0xff4a5260 };
inline const juce::Colour buttonFill { 0xff2b303a };
inline const juce::Colour knobShadow { 0x73000000 };
inline const juce::Colour disabledArc { 0xff808080 };

// Level meters: green, amber from -18 dBFS, red above full scale
inline const juce::Colour meterLow { 0xff3fbf5f };
inline const juce::Colour meterHigh { 0xffe0b040 };
inline const juce::Colour meterOver { 0xffff3b30 };
inline const juce::Colour meterHold { 0xffe8edf2 };
inline const juce::Colour clipLampOff { 0xff3a1c1c };
inline const juce::Colour clipLampOn { 0xffff3b30 };

// Tuner: its readings on a dark screen inside the amp plate's colour, every text light on it
inline const juce::Colour tunerScreen { 0xff0e1014 };
inline const juce::Colour tunerScreenOutline { 0xff2a2f38 };
inline const juce::Colour tunerInTuneLit { 0xff3ddc84 };
inline const juce::Colour tunerInTuneUnlit { 0xff1f3327 };
inline const juce::Colour tunerNeedleInTune { 0xffffffff };
inline const juce::Colour tunerScaleTrack { 0xff14171c };
inline const juce::Colour tunerTick { 0xff6b7683 };
inline const juce::Colour tunerDimText { 0xffa3adb8 }; // a held note, the idle hint
inline const juce::Colour tunerReadingText { 0xffe8edf2 };
inline const juce::Colour tunerScaleLabel { 0xffc4ccd4 };

// The standalone window's no-device banner
inline const juce::Colour bannerFill { 0xff8a1c1c };
inline const juce::Colour bannerText { 0xffffffff };
} // namespace palette

// The window's fonts, by what they set.
namespace fonts
{
inline juce::Font headerTitle()
{
    return juce::Font (22.0f, juce::Font::bold);
}

inline juce::Font tagline()
{
    return juce::Font (12.0f, juce::Font::plain);
}

// The sag meter's caption.
inline juce::Font headerCaption()
{
    return juce::Font (10.0f, juce::Font::bold);
}

// The smallest text the window adds to its layout: the CPU reading, and the floor of a small
// button's text.
inline constexpr float smallestAddedHeight = 11.0f;

inline juce::Font reading()
{
    return juce::Font (smallestAddedHeight, juce::Font::bold);
}

inline juce::Font panelTitle()
{
    return juce::Font (12.0f, juce::Font::bold);
}

// Under a knob, and beside the tuner's reference slider.
inline juce::Font controlCaption()
{
    return juce::Font (11.5f, juce::Font::bold);
}

inline juce::Font sectionLabel()
{
    return juce::Font (10.5f, juce::Font::bold);
}

inline juce::Font statusLine()
{
    return juce::Font (11.0f, juce::Font::plain);
}

inline juce::Font banner()
{
    return juce::Font (14.0f, juce::Font::bold);
}

inline juce::Font tunerNote()
{
    return juce::Font (72.0f, juce::Font::bold);
}

inline juce::Font tunerOctave()
{
    return juce::Font (30.0f, juce::Font::bold);
}

// A size above the smallest: the labels stand in narrow centred boxes, where 11 draws a shade short.
inline juce::Font tunerScaleLabel()
{
    return juce::Font (12.0f, juce::Font::plain);
}

inline juce::Font tunerFrequency()
{
    return juce::Font (26.0f, juce::Font::bold);
}

inline juce::Font tunerDetail()
{
    return juce::Font (18.0f, juce::Font::plain);
}
} // namespace fonts

} // namespace amp_ui
