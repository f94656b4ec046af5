/*
 * Runs four wave digital circuits through prepare, parameter changes, 2000 samples of a sine and
 * reset at three rising sample rates, under one heap call counter. At the end the count must be
 * zero and the summed output finite.
 */
#include "dsp/wdf/WdfHighPass.h"
#include "dsp/wdf/WdfLowPass.h"
#include "dsp/wdf/WdfPowerStage.h"
#include "dsp/wdf/WdfTriodeStage.h"
#include "tests/support/HeapCallCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace amp_dsp::wdf;

// The engine prepares its circuits on the audio thread when the oversampling changes, so
// preparing and re-parameterising must stay off the heap as well as processing.
TEST (WdfCircuitsRealTime, PrepareSetParamsAndProcessNeverAllocate)
{
    WdfHighPass highPass { 22.0e-9, 1.0e6 };
    WdfLowPass lowPass;
    WdfTriodeStage triode;
    WdfPowerStage power;

    // Declared after the circuits, so whatever their constructors do comes before the counter
    // exists.
    gravlok_test::ScopedHeapCallCounter counter;
    double sum = 0.0;
    for (const double rate : { 96000.0, 192000.0, 384000.0 })
    {
        highPass.prepare (rate);
        highPass.setCutoff (12.0, 100000.0);
        lowPass.prepare (rate);
        lowPass.setCutoff (8800.0, 10000.0);
        triode.prepare (rate);
        WdfTriodeStage::Params triodeSet;
        triodeSet.gridCap = 220.0e-12;
        triode.setParams (triodeSet);
        power.prepare (rate);
        WdfPowerStage::Params powerSet;
        powerSet.feedback = 0.55;
        power.setParams (powerSet);
        power.setHfDrive (0.9, true);

        for (int n = 0; n < 2000; ++n)
        {
            const double x = 2.0 * std::sin (0.01 * n);
            // An infinity or NaN stays non-finite under further additions, so one check of the sum
            // at the end covers every output of all three rates.
            sum += highPass.process (x) + lowPass.process (x) + triode.process (x, 1.0) + power.process (x);
        }
        triode.reset();
        power.reset();
        highPass.reset();
        lowPass.reset();
    }
    EXPECT_EQ (counter.calls(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
}

} // namespace
