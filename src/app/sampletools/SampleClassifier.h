#pragma once

#include "app/sampletools/SampleDescription.h"

#include <initializer_list>
#include <vector>

namespace rmx
{

/** One way of recognising which drum sound a sample holds. */
class SampleRecogniser
{
public:
    virtual ~SampleRecogniser() = default;
    virtual juce::String getName() const = 0;

    /** Any thread; implementations hold no mutable state. */
    virtual Classification recognise (const SampleDescription&) const = 0;
};

/** Recognises a sample by its file name and the names of the folders above it. */
class NameRecogniser : public SampleRecogniser
{
public:
    juce::String getName() const override { return "Names"; }
    Classification recognise (const SampleDescription&) const override;
};

/** The matcher over the weighted rule table: the rule of the highest priority in
    [minPriority, maxPriority] that fires on the tokens (the earliest row among
    equals), with the first token that named it as the word and confidence 0.
    generic receives the winning rule's generic flag; categories, when given,
    receives the category of every rule that fired (each once). Any thread. */
Classification bestRule (const juce::StringArray& tokens, int minPriority, int maxPriority,
                         bool* generic = nullptr, std::vector<int>* categories = nullptr);

/** True when one of the words is an instrument word of the rule table. Any thread. */
bool hasInstrumentWord (std::initializer_list<juce::String> words);

/** Decides from names alone which drum sound a sample file holds.

    Holds no mutable state: every function may run on several threads at once.
*/
class SampleClassifier
{
public:
    /** The names' answer; when they found nothing and extra is set, extra's answer
        with confidence 3. Category 23 when nothing matched. */
    Classification classify (const SampleDescription&) const;

    /** The lower-case words of a name: camel case and digits split, known word
        pairs joined, compound words split and abbreviations of rule words expanded. */
    static juce::StringArray tokenize (const juce::String& text);

    /** True when the file name or a folder name marks a loop, or the file name
        carries a tempo together with a phrase word. */
    static bool isLoop (const SampleDescription&);

    /** True when the name says "bass" and nothing that makes it a bass instrument
        or a note: such a file in a drum kit is a bass drum. */
    static bool isPlainBass (const juce::String& fileName);

    /** The display name: extension dropped, '_' and '-' as blanks, white space collapsed. */
    static juce::String cleanName (const juce::String& fileName);

    NameRecogniser names;
    const SampleRecogniser* extra = nullptr; // not owned; asked only when the names found nothing
};

} // namespace rmx
