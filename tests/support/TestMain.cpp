#include "JuceAssertions.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
// JUCE reports failed assertions through the logger (JUCE_LOG_ASSERTIONS); make each one a
// test failure instead of a line nobody reads.
class FailingLogger : public juce::Logger
{
    void logMessage(const juce::String& message) override
    {
        if (message.contains("JUCE Assertion failure") && ! kestrune::test::isMissingAlsaSequencer(message))
            ADD_FAILURE() << message;
    }
};
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    FailingLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    const int result = RUN_ALL_TESTS();
    juce::Logger::setCurrentLogger(nullptr);
    return result;
}
