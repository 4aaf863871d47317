/*
 * Holds the vocabulary that ties words to numbered instrument categories, and turns it into lookup
 * structures once per process. The string tables are split into compiledRules(), and both the word
 * index behind rulesNaming() and the vocabulary lists are built from that result. Each list or
 * index is a function-local static, so the first caller builds it, concurrent callers wait, and
 * later ones share the same constant object. The word lists are returned sorted and without
 * duplicates, which containsSorted() relies on. Matching is exact and case-sensitive, against
 * entries written in lower case.
 */
#include "app/sampletools/ClassifierTables.h"

#include <algorithm>
#include <unordered_map>

namespace rmx::ClassifierTables
{

// clang-format off
const Rule rules[numRules] = {
    // category, priority, words, requires, excludes, generic
    { 5,  100, "rim rims rimshot rimshots sidestick sidesticks crossstick rimclick", "", "", false },
    { 5,   80, "rs", "", "", false },
    { 5,   80, "sstk rimsh", "", "", false },
    { 5,   78, "stick sticks", "", "", false },
    { 4,   99, "clap claps clapping handclap handclaps clp clps", "", "", false },
    { 4,   79, "cp", "", "", false },
    { 12,  98, "hat hats hihat hihats hh hhat hhats hht", "pedal pedals ped pd foot", "", false },
    { 12,  97, "pedalhat pedalhihat hhpedal", "", "", false },
    { 3,   97, "hat hats hihat hihats hh hhat hhats hht", "open opened opn op o half", "closed", false },
    { 3,   96, "openhat openhihat ophat ohat hhopen openhh hhop", "", "", false },
    { 2,   95, "hat hats hihat hihats hh hhat hhats hht", "", "", true },
    { 2,   95, "closedhat closedhihat clhat hhclosed hhc hhcl closedhh", "", "", false },
    { 3,   77, "oh ohh hho ophh", "", "", false },
    { 12,  76, "ph phh hhp", "", "", false },
    { 2,   75, "ch chh clh chat", "", "", false },
    { 12,  74, "pedal", "", "", false },
    { 0,   92, "kick kicks kik kiks kck kicker kickdrum bassdrum bassdrums kic", "", "", false },
    { 0,   78, "bd bdr kk", "", "", false },
    { 1,   90, "snare snares snr snrs snaredrum sna", "", "", false },
    { 1,   77, "sd sn", "", "", false },
    { 6,   89, "tom toms tomtom roto rototom rototoms", "low lo floor fl flo big l bottom deep", "", false },
    { 6,   89, "floortom lowtom lotom ltom", "", "", false },
    { 8,   89, "tom toms tomtom roto rototom rototoms", "high hi small top h", "", false },
    { 8,   89, "hightom hitom htom", "", "", false },
    { 7,   89, "tom toms tomtom roto rototom rototoms", "mid md medium m middle", "", false },
    { 7,   89, "midtom mtom", "", "", false },
    { 7,   88, "tom toms tomtom roto rototom rototoms", "", "", true },
    { 6,   74, "lt ft", "", "", false },
    { 8,   74, "ht", "", "", false },
    { 7,   74, "mt", "", "", false },
    { 9,   87, "crash crashes crsh", "", "", false },
    { 10,  87, "ride rides", "", "", false },
    { 14,  86, "cymbal cymbals cym cymb china splash sizzle swell", "", "", true },
    { 13,  85, "snap snaps fingersnap fingersnaps snp", "", "", false },
    { 9,   73, "cr", "", "78 8000", false },
    { 10,  73, "rd", "", "", false },
    { 14,  72, "cy", "", "", false },
    { 19,  84, "cowbell cowbells", "", "", false },
    { 20,  84, "clave claves clav clavs clv", "", "", false },
    { 16,  84, "conga congas bongo bongos timbale timbales djembe djembes", "", "", false },
    { 18,  84, "tambourine tambourines tamborine tambourin tamb tambo", "", "", false },
    { 17,  84, "shaker shakers shake maraca maracas cabasa cabassa egg", "", "", false },
    { 15,  84, "woodblock triangle guiro agogo cuica tabla cajon castanet castanets timpani sleigh vibraslap", "", "", false },
    { 19,  71, "cb", "", "", false },
    { 17,  71, "shk shkr", "", "", false },
    { 17,  55, "ma", "", "", false },
    { 18,  71, "tmb", "", "", false },
    { 16,  71, "lc mc hc lcg hcg", "", "", false },
    { 16,  71, "cga cgas", "", "", false },
    { 17,  71, "cbsa", "", "", false },
    { 20,  71, "cl", "", "", false },
    { 11,  80, "bass basses subbass bassline", "", "", true },
    { 22,  60, "vox vocal vocals voice voices chant chants shout shouts adlib adlibs choir vocoder", "", "", false },
    { 15,  58, "perc percs percussion percussive prc block wood bell bells chime chimes gong knock tick clank", "", "", true },
    { 21,  50, "fx sfx riser risers sweep sweeps uplifter downlifter impact impacts whoosh zap laser noise texture glitch reverse transition foley vinyl", "", "", false },
    { 11,  20, "808 808s sub boom", "", "", false },
};

// Two words and the single word that stands for both. Each joined word also stands in the words
// column of a rule, so rulesNaming() can find it; keep that true for new pairs. The pair matters
// because its parts can mean something else: "bass" alone names a rule of category 11 and "drum"
// names none, while "bassdrum" names one of category 0.
const JoinedPair joinedPairs[numJoinedPairs] = {
    { "hi", "hat", "hihat" },         { "hi", "hats", "hihat" },
    { "high", "hat", "hihat" },       { "high", "hats", "hihat" },
    { "bass", "drum", "bassdrum" },   { "bass", "drums", "bassdrum" },
    { "kick", "drum", "kick" },       { "snare", "drum", "snare" },
    { "side", "stick", "sidestick" }, { "cross", "stick", "crossstick" },
    { "x", "stick", "crossstick" },   { "rim", "shot", "rimshot" },
    { "rim", "click", "rimclick" },   { "hand", "clap", "handclap" },
    { "hand", "claps", "handclap" },  { "finger", "snap", "fingersnap" },
    { "finger", "snaps", "fingersnap" }, { "cow", "bell", "cowbell" },
    { "wood", "block", "woodblock" }, { "sub", "bass", "subbass" },
    { "floor", "tom", "floortom" },   { "tom", "tom", "tom" },
    { "vibra", "slap", "vibraslap" },
};
// clang-format on

namespace
{
    // An empty column gives an empty list, and doubled spaces leave no empty entries behind that
    // would otherwise be indexed as words.
    juce::StringArray splitWords (const char* text)
    {
        juce::StringArray list;
        list.addTokens (juce::String (text), " ", "");
        list.trim();
        list.removeEmptyStrings (true);
        return list;
    }

    // Takes the list by value, so the caller's copy keeps its order. The sort is case-sensitive to
    // agree with the comparison in containsSorted(); an order that ignores case could make its
    // binary search miss entries.
    juce::StringArray sortedUnique (juce::StringArray list)
    {
        list.sort (false);
        list.removeDuplicates (false);
        return list;
    }

    // Accepts a to z only, so upper case, digits and the empty string fail: "808s" is refused,
    // "kick" passes.
    bool isLettersOnly (const juce::String& s) noexcept
    {
        return s.isNotEmpty() && s.containsOnly ("abcdefghijklmnopqrstuvwxyz");
    }

    juce::StringArray filtered (const juce::StringArray& words, int minLength)
    {
        juce::StringArray out;
        for (const auto& w : words)
            if (w.length() >= minLength && isLettersOnly (w))
                out.add (w);
        return sortedUnique (out);
    }
}

// Keeps the order of the rules table, because the position of a rule here becomes its bit number
// in rulesNaming().
const std::vector<CompiledRule>& compiledRules()
{
    static const std::vector<CompiledRule> compiled = [] {
        std::vector<CompiledRule> v;
        v.reserve (numRules);
        for (const auto& r : rules)
            v.push_back ({ r.category, r.priority, splitWords (r.words), splitWords (r.requires),
                           splitWords (r.excludes), r.generic });
        return v;
    }();
    return compiled;
}

// Gives one mask per column, with bit i set when rule i lists the word there. "hat" is in the
// words of rules 6, 8 and 10, so its words mask is 64 + 256 + 1024 = 1344. "pedal" sets bit 15 in
// words and bit 6 in requires.
WordRules rulesNaming (const juce::String& word)
{
    static const auto index = [] {
        std::unordered_map<juce::String, WordRules> map;
        const auto& compiled = compiledRules();
        for (size_t i = 0; i < compiled.size(); ++i)
        {
            // The cast comes before the shift so that the shift has the width of RuleMask. The
            // table has 56 rows, so the type needs at least 56 bits, and a new row needs one more.
            // Inserting a row in the middle moves the bit of each later rule.
            const RuleMask bit = (RuleMask) 1 << i;
            for (const auto& w : compiled[i].words)    map[w].words |= bit;
            for (const auto& w : compiled[i].requires) map[w].requires |= bit;
            for (const auto& w : compiled[i].excludes) map[w].excludes |= bit;
        }
        return map;
    }();

    const auto it = index.find (word);
    // A word that no rule lists is a normal case and gets a default WordRules.
    return it != index.end() ? it->second : WordRules {};
}

// Draws on all three rule columns and the joined pairs, so it also holds words such as "side" and
// "finger" that no rule lists alone. Single letters such as "o" and "x" and entries with digits
// drop out.
const juce::StringArray& vocabulary()
{
    static const juce::StringArray list = [] {
        juce::StringArray all;
        for (const auto& r : compiledRules())
        {
            all.addArray (r.words);
            all.addArray (r.requires);
            all.addArray (r.excludes);
        }
        for (const auto& p : joinedPairs)
            all.addArray (juce::StringArray (p.first, p.second, p.joined));
        return filtered (all, 2);
    }();
    return list;
}

// Uses only the words column, so qualifiers such as "open" or "low" stay out. The minimum of three
// letters also drops short forms such as "bd" and "cp".
const juce::StringArray& instrumentWords()
{
    static const juce::StringArray list = [] {
        juce::StringArray all;
        for (const auto& r : compiledRules())
            all.addArray (r.words);
        return filtered (all, 3);
    }();
    return list;
}

const juce::StringArray& loopWords()
{
    static const juce::StringArray list = sortedUnique (splitWords ("loop loops looped looping"));
    return list;
}

// "drumloop" needs its own entry, since a lookup compares whole words and would not find the
// "loop" inside it.
const juce::StringArray& phraseWords()
{
    static const juce::StringArray list = sortedUnique (splitWords (
        "top tops fill fills groove grooves break breaks beat beats buildup build drumloop pattern phrase"));
    return list;
}

const juce::StringArray& bassWords()
{
    static const juce::StringArray list = sortedUnique (splitWords ("bass basses"));
    return list;
}

const juce::StringArray& notBassWords()
{
    // Not passed through filtered(), so "808" and "808s" stay in. The adjacent literals become one
    // string: without the space ending each line but the last, "git" and "electric" would fuse
    // into one word.
    static const juce::StringArray list = sortedUnique (splitWords (
        "808 808s sub subs subbass synth synths syn synthbass guitar guitars gtr guit gitarre git "
        "electric upright fretless slap pluck plucked reese acid bassline keys key note notes"));
    return list;
}

// "cb" is also a word of a category 19 rule, so the same token can be found both here and through
// rulesNaming().
const juce::StringArray& flatNotes()
{
    static const juce::StringArray list = sortedUnique (splitWords ("ab bb cb db eb fb gb"));
    return list;
}

// The list must come from sortedUnique() or be sorted the same way, as the binary search gives
// wrong answers on any other order. An empty list gives false.
bool containsSorted (const juce::StringArray& sortedList, const juce::String& word) noexcept
{
    const auto* begin = sortedList.begin();
    const auto* end = sortedList.end();
    const auto* it = std::lower_bound (begin, end, word,
                                       [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });
    // lower_bound gives the first entry not less than the word, which need not be equal: in "bass
    // basses", "bas" lands on "bass" and "bassy" on the end, and both must give false.
    return it != end && *it == word;
}

} // namespace rmx::ClassifierTables
