#pragma once

#include <cstddef>
#include <memory>

namespace amp_dsp
{

// Frees memory from fftwf_malloc, whose alignment FFTW's SIMD code paths rely on.
struct FftwDeleter
{
    void operator() (float* memory) const;
};

using FftwBuffer = std::unique_ptr<float[], FftwDeleter>;

// A zeroed buffer of `size` floats, aligned the way FFTW plans expect.
FftwBuffer allocateFftwBuffer (std::size_t size);

// Real FFTs of one power-of-two size n, unnormalised. Spectra are in split layout: the real parts
// of bins 0 ... n/2, and from imaginaryOffset() on their imaginary parts, so that products of
// spectra run over plain contiguous arrays, both halves starting on a 64-byte boundary. One instance per size is shared by every convolver in the process.
class RealFft
{
public:
    // Plans the size on its first use (estimated plans) and keeps it until the process ends. FFTW's
    // planner is not thread-safe, so all planning goes through one lock: call this off the audio
    // thread only.
    static const RealFft& forSize (int size);

    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int size() const { return length; }
    static int imaginaryOffset (int size) { return size / 2 + 16; }
    static int spectrumSize (int size) { return size + 32; }

    // Safe on any thread, also concurrently. The time-domain buffer and the scratch (n + 2 floats at
    // least, the interleaved spectrum FFTW works on) come from allocateFftwBuffer.
    void forward (const float* timeDomain, float* spectrum, float* scratch) const;
    void inverse (const float* spectrum, float* timeDomain, float* scratch) const;

private:
    explicit RealFft (int size);

    int length;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};

} // namespace amp_dsp
