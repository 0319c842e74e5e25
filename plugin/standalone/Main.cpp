// The program's entry point. --help and --version are answered here, before JUCE starts anything
// (JUCE's own start-up needs a display); otherwise JUCE runs our application class.
#include "plugin/standalone/StandaloneApplication.h"

#include <iostream>

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new kestrune::standalone::StandaloneApplication();
}

int main(int argc, char* argv[])
{
    if (const auto answer = kestrune::standalone::answerCommandLine(argc, argv))
    {
        (answer->toStandardError ? std::cerr : std::cout) << answer->text;
        return answer->exitCode;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
