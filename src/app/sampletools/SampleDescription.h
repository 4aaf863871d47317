#pragma once

#include <juce_core/juce_core.h>

namespace rmx
{

/** What the recognisers are given for one sample file. */
struct SampleDescription
{
    juce::String fileName;      // with its extension
    juce::StringArray folders;  // folders holding the file below the scanned folder, nearest first
    juce::String text;          // a further text for recognisers; the scanner leaves it empty
    double seconds = -1.0;      // the scanner does not pass the length
};

/** The answer of a recogniser: which drum sound a sample is, and how sure. */
struct Classification
{
    int category = 23;   // a Category 0..23; 23 "Unknown" when nothing matched
    int score = 0;       // priority of the winning rule; 0 when nothing matched
    int confidence = 0;  // 0 nothing matched, 1 file name, 2 with folder names, 3 a further recogniser
    juce::String word;   // the token that matched the winning rule

    bool operator== (const Classification& o) const noexcept
    {
        return category == o.category && score == o.score && confidence == o.confidence && word == o.word;
    }
};

} // namespace rmx
