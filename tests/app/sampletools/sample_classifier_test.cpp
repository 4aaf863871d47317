/*
 * Checks how sample files are sorted into drum categories by their names and folders. Tables of
 * names go through tokenizing and classification, and the expected score, confidence and reported
 * word pin down which rule answered. A further test walks the compiled rule table through
 * bestRule(), so each row is tried with its own words, required words and exclusions. The rest
 * covers the vocabulary, loop detection, plain bass names and name cleaning.
 */
#include <gtest/gtest.h>

#include "app/sampletools/ClassifierTables.h"
#include "app/sampletools/SampleClassifier.h"

using namespace rmx;

namespace
{
// Folders keep the order given here, and the cases list the nearest one first.
SampleDescription describeName (const char* fileName, std::initializer_list<const char*> folders = {})
{
    SampleDescription d;
    d.fileName = fileName;
    for (auto* f : folders)
        d.folders.add (f);
    return d;
}

juce::String joined (const juce::StringArray& a) { return a.joinIntoString ("|"); }
}

TEST (SampleClassifier, TokenizerSplitsJoinsAndExpands)
{
    struct Case { const char* text; const char* tokens; };
    // "hihatopen" splits because "open" is in the vocabulary; "hard" is not, so "kickhard" stays
    // whole. VocabularyAndInstrumentWords checks both words.
    const Case cases[] = {
        { "KickHard_01", "kick|hard|01" },         // camel case, digits apart
        { "Hi Hat Open", "hihat|open" },           // joined pair
        { "HHOpen", "hh|open" },                   // capitals run into a word
        { "TR808Kick", "tr|808|kick" },
        { "snarehit", "snarehit" },                // 'hit' is no vocabulary word
        { "hihatopen", "hihat|open" },             // compound split
        { "snar", "snare" },                       // abbreviation of one category's words
        { "kickhard", "kickhard" },
        { "Bass Drum", "bassdrum" },
        { "tom tom low", "tom|low" },
        { "floortom2", "floortom|2" },
        { "  --  ", "" },
        { "Ünïcode Kick", "ünïcode|kick" },   // letters by Unicode, whatever the locale
        { "ÜBERKick", "über|kick" },
    };

    // Both sides are decoded as UTF-8 because some rows hold letters outside ASCII, which
    // juce::String does not accept from a plain char pointer.
    for (const auto& c : cases)
        EXPECT_EQ (joined (SampleClassifier::tokenize (juce::String::fromUTF8 (c.text))), juce::String::fromUTF8 (c.tokens))
            << c.text;
}

TEST (SampleClassifier, ClassifiesNamesAndFolders)
{
    struct Case
    {
        const char* file;
        std::initializer_list<const char*> folders;
        // Category 23 with score 0, confidence 0 and no word is the result when nothing matches.
        // In these rows confidence 1 means the file name decided alone, 2 that a folder decided or
        // refined the answer.
        int category, score, confidence;
        const char* word;
    };
    const Case cases[] = {
        { "KickHard_01.wav", {}, 0, 92, 1, "kick" },
        { "Hi Hat Open.wav", {}, 3, 97, 1, "hihat" },
        { "Hi Hat Closed Open.wav", {}, 2, 95, 1, "hihat" },  // "closed" excludes the open rule
        { "OH 01.wav", {}, 3, 77, 1, "oh" },
        { "CR78 Kick.wav", {}, 0, 92, 1, "kick" },
        { "CR 78.wav", {}, 23, 0, 0, "" },                     // "78" excludes the crash rule
        { "Hat 01.wav", { "Open Hats" }, 3, 97, 2, "hat" },    // generic rule refined by the folder
        { "Kick.wav", { "Snares" }, 0, 92, 1, "kick" },        // 92 is above 83
        { "BD 01.wav", { "Snares" }, 1, 90, 2, "snares" },     // groups differ
        { "SD 01.wav", { "Claps" }, 4, 99, 2, "claps" },       // same group, 99 >= 60
        { "01.wav", { "Kicks" }, 0, 92, 2, "kicks" },
        { "01.wav", { "Take 3", "Rides" }, 10, 87, 2, "rides" }, // nearest folders first
        { "Sub 808.wav", {}, 11, 20, 1, "sub" },               // only the low rule
        { "Ambience.wav", {}, 23, 0, 0, "" },
        { "snarehit.wav", {}, 23, 0, 0, "" },
        { "hihatopen.wav", {}, 3, 97, 1, "hihat" },
        { "Bass 01.wav", {}, 11, 80, 1, "bass" },
        { "Tom Low 2.wav", {}, 6, 89, 1, "tom" },
        { "Snar 3.wav", {}, 1, 90, 1, "snare" },
        { ".wav", {}, 23, 0, 0, "" },
        { "", {}, 23, 0, 0, "" },
    };

    SampleClassifier classifier;
    for (const auto& c : cases)
    {
        const auto r = classifier.classify (describeName (c.file, c.folders));
        EXPECT_EQ (r.category, c.category) << c.file;
        EXPECT_EQ (r.score, c.score) << c.file;
        EXPECT_EQ (r.confidence, c.confidence) << c.file;
        // The word is the matched token, not the text as typed: "Snar 3.wav" reports "snare" and
        // "Hi Hat Open.wav" reports "hihat".
        EXPECT_EQ (r.word, juce::String (c.word)) << c.file;
    }
}

TEST (SampleClassifier, ExtraRecogniserOnlyWhenNamesFindNothing)
{
    struct Always : SampleRecogniser
    {
        juce::String getName() const override { return "Always"; }
        Classification recognise (const SampleDescription&) const override { return { 21, 5, 1, "sound" }; }
    } always;

    SampleClassifier classifier;
    // The classifier keeps the address of a local, which is declared before it and so outlives it.
    classifier.extra = &always;

    // The recogniser itself answers with confidence 1; classify() keeps its category, score and
    // word but raises the confidence to 3. That is why the 1 for "Kick.wav" below proves that the
    // names answered there.
    EXPECT_EQ (classifier.classify (describeName ("Ambience.wav")), (Classification { 21, 5, 3, "sound" }));
    EXPECT_EQ (classifier.classify (describeName ("Kick.wav")).confidence, 1);
    EXPECT_EQ (classifier.names.getName(), "Names");
}

// Every rule of the table fires on its own words (with its first required word),
// and nothing of a higher priority is found for them unless another row says so.
TEST (SampleClassifier, EveryRuleOfTheTableFires)
{
    const auto& compiled = ClassifierTables::compiledRules();
    // A row lost while compiling would simply be missing from the loop below, so the count is
    // checked first.
    ASSERT_EQ (compiled.size(), (size_t) ClassifierTables::numRules);

    int below50 = 0;
    for (size_t i = 0; i < compiled.size(); ++i)
    {
        const auto& rule = compiled[i];
        below50 += rule.priority < 50 ? 1 : 0;
        ASSERT_FALSE (rule.words.isEmpty()) << "row " << i;

        for (const auto& w : rule.words)
        {
            // Only the first required word is added, even for a row that lists several, so one of
            // them has to be enough to make the row fire.
            juce::StringArray tokens (w);
            if (! rule.requires.isEmpty())
                tokens.add (rule.requires[0]);

            bool generic = true;
            std::vector<int> categories;
            // The range 1 to 1000 leaves other rows free to win with a higher priority. The row
            // under test must then still appear among the collected categories, though not as the
            // best one.
            const auto r = bestRule (tokens, 1, 1000, &generic, &categories);

            EXPECT_GE (r.score, rule.priority) << "row " << i << " word " << w;
            EXPECT_NE (std::find (categories.begin(), categories.end(), rule.category), categories.end())
                << "row " << i << " word " << w;
            // Category and generic flag belong to the winning row, so they are compared only when
            // the best score equals this row's priority. Two rows of equal priority that share a
            // word but differ in category would fail here.
            if (r.score == rule.priority)
            {
                EXPECT_EQ (r.category, rule.category) << "row " << i << " word " << w;
                EXPECT_EQ (generic, rule.generic) << "row " << i << " word " << w;
            }

            // Without its required word the row stays silent.
            if (! rule.requires.isEmpty())
            {
                std::vector<int> without;
                // The range is narrowed to this row's own priority; otherwise another row of the
                // same category, at a different priority, could answer for the word and look like
                // a failure.
                bestRule (juce::StringArray (w), rule.priority, rule.priority, nullptr, &without);
                EXPECT_EQ (std::find (without.begin(), without.end(), rule.category), without.end())
                    << "row " << i << " word " << w << " without " << rule.requires[0];
            }
        }

        for (const auto& x : rule.excludes)
        {
            juce::StringArray tokens (rule.words[0]);
            if (! rule.requires.isEmpty())
                tokens.add (rule.requires[0]);
            // The tokens before this one are enough to make the row fire, as the loop above has
            // shown, so the excluded word alone must account for its silence.
            tokens.add (x);
            std::vector<int> categories;
            bestRule (tokens, rule.priority, rule.priority, nullptr, &categories);
            EXPECT_EQ (std::find (categories.begin(), categories.end(), rule.category), categories.end())
                << "row " << i << " excluded by " << x;
        }
    }
    // The single row below 50 is the one that answers "808" in the two checks that follow: nothing
    // from 50 up, category 11 from 1 to 49. Another low row needs this count changed.
    EXPECT_EQ (below50, 1);

    // The priority range limits which rows may answer.
    EXPECT_EQ (bestRule (juce::StringArray ("808"), 50, 1000).score, 0);
    EXPECT_EQ (bestRule (juce::StringArray ("808"), 1, 49).category, 11);
}

TEST (SampleClassifier, VocabularyAndInstrumentWords)
{
    EXPECT_TRUE (ClassifierTables::containsSorted (ClassifierTables::vocabulary(), "open"));     // a required word
    EXPECT_TRUE (ClassifierTables::containsSorted (ClassifierTables::vocabulary(), "drum"));     // a pair word
    EXPECT_TRUE (ClassifierTables::containsSorted (ClassifierTables::vocabulary(), "closed"));   // an excluded word
    EXPECT_FALSE (ClassifierTables::containsSorted (ClassifierTables::vocabulary(), "o"));       // too short
    EXPECT_FALSE (ClassifierTables::containsSorted (ClassifierTables::vocabulary(), "808"));     // not letters
    EXPECT_FALSE (ClassifierTables::containsSorted (ClassifierTables::vocabulary(), "hard"));
    // This test is narrower than the vocabulary: "open" is in the vocabulary, yet it does not
    // count as an instrument word in the next check.
    EXPECT_TRUE (hasInstrumentWord ({ "hard", "kick" }));
    EXPECT_FALSE (hasInstrumentWord ({ "open", "hh" }));  // a required word and a 2-letter word
}

TEST (SampleClassifier, LoopsPlainBassAndCleanNames)
{
    struct LoopCase { const char* file; std::initializer_list<const char*> folders; bool loop; };
    // A number needs a fitting word beside it: "Fill 120" is a loop, while "Fill" and "Kick 120"
    // are not. A loop folder is enough by itself, even for "Kick.wav".
    const LoopCase loops[] = {
        { "Groove 95 BPM.wav", {}, true },
        { "Break 300.wav", {}, false },      // 300 is no tempo
        { "Kick 01.wav", { "Drum Loops" }, true },
        { "Kick.wav", { "Loops" }, true },
        { "Fill 120.wav", {}, true },
        { "Top Loop.wav", {}, true },
        { "Fill.wav", {}, false },
        { "Kick 120.wav", {}, false },
        { "Beat 60bpm.wav", {}, true },
        { "Beat 59.wav", {}, false },
        { "", {}, false },
    };
    for (const auto& c : loops)
        EXPECT_EQ (SampleClassifier::isLoop (describeName (c.file, c.folders)), c.loop) << c.file;

    struct BassCase { const char* name; bool plain; };
    // A note name after the word makes the bass no longer plain, as does a second sound word, but
    // a number or "Hard" does not. The flat sign is written as UTF-8 bytes in a literal of its
    // own, because a "3" directly after the last escape would be read as another hex digit.
    const BassCase basses[] = {
        { "Bass 01.wav", true }, { "BASS-2.wav", true }, { "Bass Hard.wav", true },
        { "Bass C.wav", false }, { "Bass Eb.wav", false }, { "Sub Bass.wav", false },
        { "Synth Bass.wav", false }, { "Bass Kick.wav", false }, { "Bass C#.wav", false },
        { "Bass \xe2\x99\xad" "3.wav", false }, { "Kick.wav", false }, { "Basses.wav", true },
    };
    for (const auto& c : basses)
        EXPECT_EQ (SampleClassifier::isPlainBass (juce::String::fromUTF8 (c.name)), c.plain) << c.name;

    struct CleanCase { const char* name; const char* clean; };
    // Runs of spaces, underscores and hyphens become one space, and only an audio extension is
    // removed, so ".backup" stays. When cleaning would leave nothing, as with "___.wav", the name
    // comes back unchanged.
    const CleanCase cleans[] = {
        { " Kick  01 .wav", "Kick 01" },
        { "808_Kick--Hard.wav", "808 Kick Hard" },
        { "___.wav", "___.wav" },
        { "Kick.final.wave", "Kick.final" },
        { "Kick.backup", "Kick.backup" },
        { ".wav", ".wav" },
        { "Snare", "Snare" },
    };
    for (const auto& c : cleans)
        EXPECT_EQ (SampleClassifier::cleanName (c.name), juce::String (c.clean)) << c.name;
}
