#pragma once

namespace amp_dsp::pitch
{

// What the detector remembers between estimates: the note last called, and the pitch followed
// from one estimate to the next (called or not) with how far it has lately moved. A note already
// called stays called at a lower clarity near its pitch, and is not checked for a chord again
// while its pitch moves smoothly; a wavering one (a string whose pitch swings by some cents several
// times a second) stays called as long as it keeps to its own swing.
class NoteHold
{
public:
    // How one estimate ended.
    struct Reading
    {
        double followedHz = 0.0; // the pitch called, or else the first one refined; 0 for none
        bool tooEarly = false; // a candidate could not be judged yet
        bool called = false;
        double calledHz = 0.0;
    };

    void prepare (double sampleRate);
    void reset() noexcept;
    // Takes in the end of one estimate.
    void process (const Reading& reading) noexcept;

    // A period, in samples at the prepared rate, within the hold range of the note last called.
    bool isNearCalledNote (double period) const noexcept;
    double calledFrequency() const noexcept { return lastFrequency; }
    static double clarityNeeded (bool nearCalledNote) noexcept;

    // The step from the pitch followed to `frequency` is within what the note has lately moved.
    bool movesSmoothly (double frequency) const noexcept;
    // A note near the one called, measured at `frequency` and steady over `steadySamples`, stays
    // called without a new chord check; `smooth` as movesSmoothly (frequency).
    bool staysCalled (double frequency, int steadySamples, bool smooth) const noexcept;

private:
    void follow (double frequency) noexcept;

    double rate = 48000.0;
    double lastFrequency = 0.0;
    bool lastValid = false;
    double followedFrequency = 0.0;
    double waverCents = 0.0;
};

} // namespace amp_dsp::pitch
