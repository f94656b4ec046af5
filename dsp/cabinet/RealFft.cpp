#include "dsp/cabinet/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <stdexcept>

namespace amp_dsp
{

void FftwDeleter::operator() (float* memory) const
{
    fftwf_free (memory);
}

FftwBuffer allocateFftwBuffer (std::size_t size)
{
    auto* memory = fftwf_alloc_real (std::max<std::size_t> (size, 1));

    if (memory == nullptr)
        throw std::bad_alloc();

    std::memset (memory, 0, std::max<std::size_t> (size, 1) * sizeof (float));
    return FftwBuffer (memory);
}

namespace
{
// One planner for the whole process. The lock and the plans are never destroyed: static objects
// are destroyed as the process exits, while an impulse-response worker may still be transforming,
// and a plan freed under it crashes the process on its way out.
std::mutex& plannerMutex()
{
    static auto& mutex = *new std::mutex;
    return mutex;
}

constexpr int maximumLog2Size = 30;

// From this size on a transform runs in steps, each step transforms of pointsPerStep points
// together: about as long as a whole real transform of 1024 points, the one-step size below.
constexpr int smallestSteppedSize = 4096;
constexpr int pointsPerStep = 512;

fftwf_complex* asComplex (float* memory)
{
    return reinterpret_cast<fftwf_complex*> (memory);
}

#if defined(__GNUC__)
// Four floats at any float's alignment: the conversions between the complex and the real spectrum
// run four bins at a time (SSE in the baseline build).
typedef float Float4 __attribute__ ((vector_size (16), aligned (4), may_alias));

Float4 load4 (const float* source)
{
    return *reinterpret_cast<const Float4*> (source);
}

void store4 (float* destination, Float4 value)
{
    *reinterpret_cast<Float4*> (destination) = value;
}

// Lanes of a and b (b's numbered 4 to 7), in GCC's and in clang's spelling.
#if defined(__clang__)
#define GRAVLOK_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shufflevector (a, b, i0, i1, i2, i3)
#else
typedef int Int4 __attribute__ ((vector_size (16)));
#define GRAVLOK_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shuffle (a, b, Int4 { i0, i1, i2, i3 })
#endif

// The real and the imaginary parts of four interleaved complex values, in order or backwards.
Float4 realParts (Float4 low, Float4 high)
{
    return GRAVLOK_SHUFFLE4 (low, high, 0, 2, 4, 6);
}

Float4 imaginaryParts (Float4 low, Float4 high)
{
    return GRAVLOK_SHUFFLE4 (low, high, 1, 3, 5, 7);
}

Float4 realPartsBackwards (Float4 low, Float4 high)
{
    return GRAVLOK_SHUFFLE4 (low, high, 6, 4, 2, 0);
}

Float4 imaginaryPartsBackwards (Float4 low, Float4 high)
{
    return GRAVLOK_SHUFFLE4 (low, high, 7, 5, 3, 1);
}

Float4 backwards (Float4 value)
{
    return GRAVLOK_SHUFFLE4 (value, value, 3, 2, 1, 0);
}

// The first two and the last two complex values of re + i im, interleaved.
Float4 interleavedLow (Float4 re, Float4 im)
{
    return GRAVLOK_SHUFFLE4 (re, im, 0, 4, 1, 5);
}

Float4 interleavedHigh (Float4 re, Float4 im)
{
    return GRAVLOK_SHUFFLE4 (re, im, 2, 6, 3, 7);
}
#undef GRAVLOK_SHUFFLE4
#endif

// Plans `count` complex transforms of `points` points, element i of transform t at
// in[t × distance + i × stride] and out[t × outDistance + i × outStride]. Without buffering:
// FFTW's buffered solvers allocate while they execute, which the audio thread must not.
void* planMany (int points, int count, int stride, int distance, float* in, float* out, int outStride, int outDistance, int sign)
{
    return fftwf_plan_many_dft (1, &points, count, asComplex (in), nullptr, stride, distance, asComplex (out), nullptr, outStride,
                                outDistance, sign, FFTW_ESTIMATE | FFTW_NO_BUFFERING);
}
} // namespace

const RealFft& RealFft::forSize (int size)
{
    if (size < 2 || ! std::has_single_bit ((unsigned) size) || std::bit_width ((unsigned) size) > maximumLog2Size)
        throw std::invalid_argument ("FFT sizes are powers of two");

    static auto& plans = *new std::array<std::unique_ptr<RealFft>, maximumLog2Size + 1>;
    const std::lock_guard lock (plannerMutex());
    auto& plan = plans[(size_t) std::bit_width ((unsigned) size)];

    if (plan == nullptr)
        plan.reset (new RealFft (size));

    return *plan;
}

// Estimated out-of-place real-to-complex and complex-to-real plans on SIMD-aligned buffers. FFTW's
// halfcomplex (r2r) plans allocate while they execute at most sizes (buffered and indirect solvers);
// these do not, which the heap-call test checks at every size a convolver uses. Estimated rather
// than measured plans: a measured plan depends on the machine's load at planning time, and with it
// the rounding, so the same render would not give the same bytes twice.
RealFft::RealFft (int size)
    : length (size)
{
    auto time = allocateFftwBuffer ((size_t) size);
    auto spectrum = allocateFftwBuffer ((size_t) size + 2);
    auto* complex = reinterpret_cast<fftwf_complex*> (spectrum.get());
    forwardPlan = fftwf_plan_dft_r2c_1d (size, time.get(), complex, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    inversePlan = fftwf_plan_dft_c2r_1d (size, complex, time.get(), FFTW_ESTIMATE);

    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::runtime_error ("FFTW could not plan a real FFT");

    if (size < smallestSteppedSize)
        return;

    // The complex transform of half the size, as rows x columns with columns >= rows.
    const auto points = size / 2;
    const auto log2Points = std::bit_width ((unsigned) points) - 1;
    stepped = true;
    rows = 1 << (log2Points / 2);
    columns = points / rows;
    // At least four rows and columns per group keep every group's start on a 32-byte boundary,
    // the alignment of the buffers the plans are made on.
    groups = std::min (points / pointsPerStep, rows / 4);
    conversionGroups = groups;

    const auto columnsPerGroup = columns / groups;
    const auto rowsPerGroup = rows / groups;
    auto in = allocateFftwBuffer ((size_t) workSize());
    auto out = allocateFftwBuffer ((size_t) workSize());
    // Column transforms run side by side over adjacent columns. Every transform is out of place
    // (FFTW's in-place plans for these shapes are several times slower): the row transforms move
    // the transform from the first half of the work to the second.
    columnsForward = planMany (rows, columnsPerGroup, columns, 1, in.get(), out.get(), columns, 1, FFTW_FORWARD);
    columnsInverse = planMany (rows, columnsPerGroup, columns, 1, in.get(), out.get(), columns, 1, FFTW_BACKWARD);
    rowsForward = planMany (columns, rowsPerGroup, 1, columns, in.get(), out.get(), 1, columns, FFTW_FORWARD);
    rowsInverse = planMany (columns, rowsPerGroup, 1, columns, in.get(), out.get(), 1, columns, FFTW_BACKWARD);

    if (columnsForward == nullptr || columnsInverse == nullptr || rowsForward == nullptr || rowsInverse == nullptr)
        throw std::runtime_error ("FFTW could not plan the steps of a real FFT");

    twiddles = allocateFftwBuffer (2 * (size_t) points);
    realTwiddles = allocateFftwBuffer (2 * (size_t) points + 2);

    for (int index = 0; index <= points; ++index)
    {
        const auto r = index / columns;
        const auto c = index % columns;

        if (index < points)
        {
            const auto angle = -2.0 * std::numbers::pi * (double) ((long long) r * c) / (double) points;
            twiddles[2 * (size_t) index] = (float) std::cos (angle);
            twiddles[2 * (size_t) index + 1] = (float) std::sin (angle);
        }

        const auto angle = -2.0 * std::numbers::pi * (double) binAt (index) / (double) size;
        realTwiddles[2 * (size_t) index] = (float) std::cos (angle);
        realTwiddles[2 * (size_t) index + 1] = (float) std::sin (angle);
    }
}

int RealFft::binAt (int index) const
{
    return ! stepped || index == length / 2 ? index : index / columns + rows * (index % columns);
}

RealFft::~RealFft()
{
    const std::lock_guard lock (plannerMutex());

    for (auto* plan : { forwardPlan, inversePlan, columnsForward, columnsInverse, rowsForward, rowsInverse })
        if (plan != nullptr)
            fftwf_destroy_plan (static_cast<fftwf_plan> (plan));
}

void RealFft::forward (const float* timeDomain, float* spectrum, float* scratch) const
{
    // The new-array execute takes a non-const input; the plan preserves it.
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (timeDomain),
                           reinterpret_cast<fftwf_complex*> (scratch));

    const auto bins = length / 2 + 1;
    float* __restrict re = spectrum;
    float* __restrict im = spectrum + imaginaryOffset (length);
    const float* __restrict interleaved = scratch;

    for (int k = 0; k < bins; ++k)
    {
        re[k] = interleaved[2 * k];
        im[k] = interleaved[2 * k + 1];
    }
}

void RealFft::inverse (const float* spectrum, float* timeDomain, float* scratch) const
{
    const auto bins = length / 2 + 1;
    const float* __restrict re = spectrum;
    const float* __restrict im = spectrum + imaginaryOffset (length);
    float* __restrict interleaved = scratch;

    for (int k = 0; k < bins; ++k)
    {
        interleaved[2 * k] = re[k];
        interleaved[2 * k + 1] = im[k];
    }

    // Complex-to-real plans overwrite their input: it is the scratch.
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (scratch), timeDomain);
}

//==============================================================================
// The real input x of n points is the complex sequence z[m] = x[2m] + i x[2m + 1] of n/2 points,
// whose transform Z gives X[k] = E[k] + exp (-2 pi i k / n) O[k], with E[k] = (Z[k] + conj Z[n/2 - k]) / 2
// and O[k] = (Z[k] - conj Z[n/2 - k]) / 2i. The complex transform runs as rows x columns: the input's
// element r × columns + c is row r, column c; the column transforms and twiddles leave element
// (k1, c) at k1 × columns + c, and the row transforms Z[k1 + rows × k2] at k1 × columns + k2.
// The spectrum keeps that order, which products bin by bin do not mind, and the inverse runs the
// same steps backwards: rows, twiddles, columns.
void RealFft::forwardStep (int step, const float* timeDomain, float* spectrum, float* work) const
{
    if (! stepped)
    {
        forward (timeDomain, spectrum, work);
        return;
    }

    if (step < groups)
    {
        const auto first = step * (columns / groups);
        // An out-of-place complex plan leaves its input alone.
        fftwf_execute_dft (static_cast<fftwf_plan> (columnsForward), asComplex (const_cast<float*> (timeDomain) + 2 * first),
                           asComplex (work + 2 * first));
        twiddleColumns (work, first);
    }
    else if (step < 2 * groups)
    {
        const auto offset = 2 * (size_t) ((step - groups) * (rows / groups)) * (size_t) columns;
        fftwf_execute_dft (static_cast<fftwf_plan> (rowsForward), asComplex (work + offset), asComplex (work + length + offset));
    }
    else
    {
        const auto group = step - 2 * groups;
        toRealSpectrum (work + length, spectrum, conversionStart (group), conversionStart (group + 1));
    }
}

void RealFft::prefetchForwardStep (int step, const float* timeDomain, const float* work) const
{
    if (! stepped || step >= groups)
        return;

    const auto first = (size_t) (step * (columns / groups));

    for (size_t r = 0; r < (size_t) rows; ++r)
    {
        const auto offset = 2 * (r * (size_t) columns + first);
        __builtin_prefetch (timeDomain + offset);
        __builtin_prefetch (work + offset, 1);
        __builtin_prefetch (twiddles.get() + offset);
    }
}

void RealFft::inverseStep (int step, const float* spectrum, float* timeDomain, float* work) const
{
    if (! stepped)
    {
        inverse (spectrum, timeDomain, work);
        return;
    }

    if (step < conversionGroups)
    {
        fromRealSpectrum (spectrum, work, conversionStart (step), conversionStart (step + 1));
    }
    else if (step < conversionGroups + groups)
    {
        const auto first = (step - conversionGroups) * (rows / groups);
        const auto offset = 2 * (size_t) first * (size_t) columns;
        fftwf_execute_dft (static_cast<fftwf_plan> (rowsInverse), asComplex (work + offset), asComplex (work + length + offset));
        conjugateTwiddleRows (work + length, first);
    }
    else
    {
        const auto first = (step - conversionGroups - groups) * (columns / groups);
        fftwf_execute_dft (static_cast<fftwf_plan> (columnsInverse), asComplex (work + length + 2 * first),
                           asComplex (timeDomain + 2 * first));
    }
}

// Conversion group g covers whole rows; the last one also the bin n/2, kept after the rows.
int RealFft::conversionStart (int group) const
{
    const auto rowsPerGroup = (rows + conversionGroups - 1) / conversionGroups;
    return std::min (rows, group * rowsPerGroup);
}

void RealFft::twiddleColumns (float* work, int firstColumn) const
{
    const auto count = columns / groups;

    for (int r = 0; r < rows; ++r)
    {
        float* __restrict value = work + 2 * (size_t) (r * columns + firstColumn);
        const float* __restrict factor = twiddles.get() + 2 * (size_t) (r * columns + firstColumn);

        for (int c = 0; c < count; ++c)
        {
            const auto re = value[2 * c], im = value[2 * c + 1];
            value[2 * c] = re * factor[2 * c] - im * factor[2 * c + 1];
            value[2 * c + 1] = re * factor[2 * c + 1] + im * factor[2 * c];
        }
    }
}

void RealFft::conjugateTwiddleRows (float* work, int firstRow) const
{
    const auto begin = (size_t) firstRow * (size_t) columns;
    const auto end = begin + (size_t) (rows / groups) * (size_t) columns;
    float* __restrict value = work;
    const float* __restrict factor = twiddles.get();

    for (auto i = begin; i < end; ++i)
    {
        const auto re = value[2 * i], im = value[2 * i + 1];
        value[2 * i] = re * factor[2 * i] + im * factor[2 * i + 1];
        value[2 * i + 1] = im * factor[2 * i] - re * factor[2 * i + 1];
    }
}

// Bin n/2 - k of the element of bin k in row r, column c sits in row rows - r read backwards
// (column columns - 1 - c), or for row 0 in row 0 itself (column columns - c). Bin n/2, kept after
// the rows, mirrors bin 0: in Z, Z[n/2] is Z[0].
void RealFft::toRealSpectrum (const float* transform, float* spectrum, int firstRow, int endRow) const
{
    float* re = spectrum;
    float* im = spectrum + imaginaryOffset (length);

    // Bins first ... first + count - 1, bin first + c mirrored at mirror - c.
    const auto convert = [] (float* __restrict toRe, float* __restrict toIm, const float* __restrict z,
                             const float* __restrict mirror, const float* __restrict factors, int count)
    {
        int c = 0;

#if defined(__GNUC__)
        for (; c + 4 <= count; c += 4)
        {
            const auto z0 = load4 (z + 2 * c), z1 = load4 (z + 2 * c + 4);
            // The mirrored bins -c - 3 ... -c, read backwards.
            const auto m0 = load4 (mirror - 2 * c - 6), m1 = load4 (mirror - 2 * c - 2);
            const auto f0 = load4 (factors + 2 * c), f1 = load4 (factors + 2 * c + 4);
            const auto a = realParts (z0, z1), b = imaginaryParts (z0, z1);
            const auto cRe = realPartsBackwards (m0, m1), d = imaginaryPartsBackwards (m0, m1);
            const auto wRe = realParts (f0, f1), wIm = imaginaryParts (f0, f1);
            const auto eRe = 0.5f * (a + cRe), eIm = 0.5f * (b - d);
            const auto oRe = 0.5f * (b + d), oIm = -0.5f * (a - cRe);
            store4 (toRe + c, eRe + wRe * oRe - wIm * oIm);
            store4 (toIm + c, eIm + wRe * oIm + wIm * oRe);
        }
#endif

        for (; c < count; ++c)
        {
            const auto a = z[2 * c], b = z[2 * c + 1], cRe = mirror[-2 * c], d = mirror[1 - 2 * c];
            // E = ((a + cRe) + i (b - d)) / 2, O = ((b + d) - i (a - cRe)) / 2.
            const auto eRe = 0.5f * (a + cRe), eIm = 0.5f * (b - d);
            const auto oRe = 0.5f * (b + d), oIm = -0.5f * (a - cRe);
            const auto wRe = factors[2 * c], wIm = factors[2 * c + 1];
            toRe[c] = eRe + wRe * oRe - wIm * oIm;
            toIm[c] = eIm + wRe * oIm + wIm * oRe;
        }
    };

    for (int r = firstRow; r < endRow; ++r)
    {
        const auto first = (size_t) r * (size_t) columns;
        const auto* row = transform + 2 * first;
        const auto* factors = realTwiddles.get() + 2 * first;

        if (r == 0)
        {
            convert (re, im, transform, transform, factors, 1);
            convert (re + 1, im + 1, row + 2, row + 2 * (columns - 1), factors + 2, columns - 1);
        }
        else
        {
            const auto* mirrorRow = transform + 2 * (size_t) (rows - r) * (size_t) columns;
            convert (re + first, im + first, row, mirrorRow + 2 * (columns - 1), factors, columns);
        }
    }

    if (endRow == rows)
        convert (re + length / 2, im + length / 2, transform, transform, realTwiddles.get() + length, 1);
}

// The inverse's complex input: Z[k] = (X[k] + conj X[n/2 - k]) + i exp (2 pi i k / n) (X[k] - conj X[n/2 - k]),
// twice E + i O, so that the result carries the factor n of the unnormalised real inverse. Here
// bin 0 mirrors bin n/2.
void RealFft::fromRealSpectrum (const float* spectrum, float* work, int firstRow, int endRow) const
{
    const float* re = spectrum;
    const float* im = spectrum + imaginaryOffset (length);

    // Bins first ... first + count - 1, bin first + c mirrored at mirror - c.
    const auto convert = [] (float* __restrict to, const float* __restrict fromRe, const float* __restrict fromIm,
                             const float* __restrict mirrorRe, const float* __restrict mirrorIm, const float* __restrict factors,
                             int count)
    {
        int c = 0;

#if defined(__GNUC__)
        for (; c + 4 <= count; c += 4)
        {
            const auto a = load4 (fromRe + c), b = load4 (fromIm + c);
            // The mirrored bins -c - 3 ... -c, read backwards.
            const auto cRe = backwards (load4 (mirrorRe - c - 3));
            const auto d = -backwards (load4 (mirrorIm - c - 3));
            const auto f0 = load4 (factors + 2 * c), f1 = load4 (factors + 2 * c + 4);
            const auto wRe = realParts (f0, f1), wIm = imaginaryParts (f0, f1);
            const auto sumRe = a + cRe, sumIm = b + d;
            const auto differenceRe = a - cRe, differenceIm = b - d;
            const auto zRe = sumRe + wIm * differenceRe - wRe * differenceIm;
            const auto zIm = sumIm + wIm * differenceIm + wRe * differenceRe;
            store4 (to + 2 * c, interleavedLow (zRe, zIm));
            store4 (to + 2 * c + 4, interleavedHigh (zRe, zIm));
        }
#endif

        for (; c < count; ++c)
        {
            const auto a = fromRe[c], b = fromIm[c], cRe = mirrorRe[-c], d = -mirrorIm[-c];
            const auto sumRe = a + cRe, sumIm = b + d;
            const auto differenceRe = a - cRe, differenceIm = b - d;
            // i × conj (w) = wIm + i wRe for w = wRe + i wIm.
            const auto wRe = factors[2 * c], wIm = factors[2 * c + 1];
            to[2 * c] = sumRe + wIm * differenceRe - wRe * differenceIm;
            to[2 * c + 1] = sumIm + wIm * differenceIm + wRe * differenceRe;
        }
    };

    for (int r = firstRow; r < endRow; ++r)
    {
        const auto first = (size_t) r * (size_t) columns;
        const auto* factors = realTwiddles.get() + 2 * first;

        if (r == 0)
        {
            convert (work, re, im, re + length / 2, im + length / 2, factors, 1);
            convert (work + 2, re + 1, im + 1, re + columns - 1, im + columns - 1, factors + 2, columns - 1);
        }
        else
        {
            const auto mirror = (size_t) (rows - r) * (size_t) columns + (size_t) (columns - 1);
            convert (work + 2 * first, re + first, im + first, re + mirror, im + mirror, factors, columns);
        }
    }
}

} // namespace amp_dsp
