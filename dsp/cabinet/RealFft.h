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
//
// Each transform can also run in steps of about equal cost, for a caller that spreads one
// transform over several calls. From 4096 points on, the real transform is a complex one of n/2
// points, and that one is cut into rows x columns: transforms of the columns, a twiddle step and
// transforms of the rows (FFTW plans for groups of each), then the step between the complex and the
// real spectrum. Smaller sizes take one step, the whole transform.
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

    // The same transforms, one step at a time: steps 0 ... stepCount() - 1 in order, with the same
    // buffers throughout, give what forward() and inverse() give within rounding, except that the
    // bins come in the order of the steps: bin binAt (i) at index i. Spectra from forwardStep()
    // multiply with each other and go back through inverseStep(), not through inverse(). The input
    // must not change until the last step; `work` (workSize() floats from allocateFftwBuffer)
    // carries the transform between steps.
    int stepCount() const { return stepped ? 2 * groups + conversionGroups : 1; }
    int workSize() const { return 2 * length + 2; }
    int binAt (int index) const;
    void forwardStep (int step, const float* timeDomain, float* spectrum, float* work) const;
    void inverseStep (int step, const float* spectrum, float* timeDomain, float* work) const;
    // Asks the memory system for what forward step `step` will read: a column step reads one
    // short run in every row of the input, the work and the twiddles, spread too far apart for the
    // hardware prefetcher, and run cold it waits on every one of those lines in turn.
    void prefetchForwardStep (int step, const float* timeDomain, const float* work) const;

private:
    explicit RealFft (int size);

    void toRealSpectrum (const float* transform, float* spectrum, int firstRow, int endRow) const;
    void fromRealSpectrum (const float* spectrum, float* work, int firstRow, int endRow) const;
    void twiddleColumns (float* work, int firstColumn) const;
    void conjugateTwiddleRows (float* work, int firstRow) const;
    int conversionStart (int group) const;

    int length;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;

    bool stepped = false;
    // The complex transform of n/2 = rows x columns points: one column transform has `rows`
    // points, one row transform `columns` points; each step does a group of them.
    int rows = 0;
    int columns = 0;
    int groups = 1;
    int conversionGroups = 1;
    void* columnsForward = nullptr;
    void* columnsInverse = nullptr;
    void* rowsForward = nullptr;
    void* rowsInverse = nullptr;
    // exp (-2 pi i r c / (n/2)) at [r × columns + c], and exp (-2 pi i binAt (i) / n) at [i], interleaved.
    FftwBuffer twiddles;
    FftwBuffer realTwiddles;
};

} // namespace amp_dsp
