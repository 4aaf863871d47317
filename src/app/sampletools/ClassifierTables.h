#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The constant data the sample classifier reads: its weighted rules, the word
    pairs it joins and its fixed word lists. The tables are plain constants; the
    compiled forms are built on first use (thread-safe statics) and never change,
    so every function here may be called from any thread. */
namespace rmx::ClassifierTables
{
    /** One weighted rule. The word lists are blank-separated. */
    struct Rule
    {
        int category;          // the Category the rule names
        int priority;          // the highest priority among the rules that fire wins
        const char* words;     // some token must equal one of these
        const char* requires;  // when not empty, some token must equal one of these
        const char* excludes;  // a token equal to one of these stops the rule
        bool generic;          // a broad rule whose answer folder names may refine
    };

    constexpr int numRules = 56;
    extern const Rule rules[numRules];

    /** Two consecutive tokens equal to first and second become joined. */
    struct JoinedPair
    {
        const char* first;
        const char* second;
        const char* joined;
    };

    constexpr int numJoinedPairs = 23;
    extern const JoinedPair joinedPairs[numJoinedPairs];

    /** A rule with its three lists split at blanks. */
    struct CompiledRule
    {
        int category;
        int priority;
        juce::StringArray words, requires, excludes;
        bool generic;
    };

    /** The 56 rules compiled, in table order. */
    const std::vector<CompiledRule>& compiledRules();

    /** One bit per rule (bit i = row i). */
    using RuleMask = juce::uint64;
    static_assert (numRules <= 64, "one bit per rule");

    /** Which rules name a word in their words, requires and excludes lists. */
    struct WordRules
    {
        RuleMask words = 0, requires = 0, excludes = 0;
    };

    /** The rules that name word (all masks 0 for a word no rule names). */
    WordRules rulesNaming (const juce::String& word);

    /** Every rule and pair word of 2 or more letters a to z (sorted, unique). */
    const juce::StringArray& vocabulary();

    /** Every rule word of 3 or more letters a to z (sorted, unique). */
    const juce::StringArray& instrumentWords();

    const juce::StringArray& loopWords();
    const juce::StringArray& phraseWords();
    const juce::StringArray& bassWords();
    const juce::StringArray& notBassWords();
    const juce::StringArray& flatNotes();

    /** True when word is in a sorted, unique list (binary search, exact case). */
    bool containsSorted (const juce::StringArray& sortedList, const juce::String& word) noexcept;
}
