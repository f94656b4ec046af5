#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Test main for suites that touch JUCE objects needing a message manager (parameters,
// listeners, posted messages). The test body runs on the message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
