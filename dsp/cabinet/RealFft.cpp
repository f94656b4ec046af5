#include "dsp/cabinet/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace amp_dsp
{

void FftwDeleter::operator() (float* memory) const { fftwf_free (memory); }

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
RealFft::RealFft (int size) : length (size)
{
    auto time = allocateFftwBuffer ((size_t) size);
    auto spectrum = allocateFftwBuffer ((size_t) size + 2);
    auto* complex = reinterpret_cast<fftwf_complex*> (spectrum.get());
    forwardPlan = fftwf_plan_dft_r2c_1d (size, time.get(), complex, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    inversePlan = fftwf_plan_dft_c2r_1d (size, complex, time.get(), FFTW_ESTIMATE);

    if (forwardPlan == nullptr || inversePlan == nullptr)
        throw std::runtime_error ("FFTW could not plan a real FFT");
}

RealFft::~RealFft()
{
    const std::lock_guard lock (plannerMutex());
    fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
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

} // namespace amp_dsp
