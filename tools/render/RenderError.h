#pragma once

#include <juce_core/juce_core.h>

#include <exception>

namespace kestrune::render
{
// A failure the user can act on: one sentence naming the file or option at fault. Every such
// failure ends the program with exit code 2 and leaves no output file behind.
class RenderError : public std::exception
{
public:
    explicit RenderError(juce::String sentence) : message(std::move(sentence)), utf8(message.toStdString()) {}

    const juce::String& sentence() const noexcept { return message; }
    const char* what() const noexcept override { return utf8.c_str(); }

private:
    juce::String message;
    std::string utf8;
};
} // namespace kestrune::render
