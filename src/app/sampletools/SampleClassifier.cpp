/*
 * Sorts samples into categories by the words in their file and folder names, and also tells loops
 * and plain basses apart and tidies names for display. Text first becomes lower-case tokens in
 * tokenize(): raw words are cut, known pairs joined, compounds split and abbreviations completed.
 * bestRule() matches the tokens against the compiled rules, where the highest priority wins.
 * NameRecogniser::recognise() weighs the match of the file name against those of the folders, and
 * classify() asks the optional second recogniser only when the names yield nothing.
 */
#include "app/sampletools/SampleClassifier.h"

#include "app/sampletools/ClassifierTables.h"
#include "model/Category.h"

#include <algorithm>

#include <locale.h>
#include <wctype.h>

namespace rmx
{

namespace
{
    namespace T = ClassifierTables;

    constexpr int unknownCategory = (int) Category::Unknown;

    bool isLettersOnly (const juce::String& s) noexcept
    {
        // Plain a to z only: a word with an accented letter fails, so it is neither split as a
        // compound nor completed as an abbreviation.
        return s.isNotEmpty() && s.containsOnly ("abcdefghijklmnopqrstuvwxyz");
    }

    bool inVocabulary (const juce::String& w) { return T::containsSorted (T::vocabulary(), w); }

    bool anyTokenIn (const juce::StringArray& tokens, const juce::StringArray& sortedList)
    {
        for (const auto& t : tokens)
            if (T::containsSorted (sortedList, t))
                return true;
        return false;
    }

    /** The name without the text from its last '.'; a name whose only dot is its
        first character keeps it. */
    juce::String withoutExtension (const juce::String& name)
    {
        const int dot = name.lastIndexOfChar ('.');
        // Only the last dot counts: 'snare.01.wav' becomes 'snare.01'.
        return dot > 0 ? name.substring (0, dot) : name;
    }

    /** Letters and their case by one fixed Unicode classification: the host's own
        locale (often plain "C", which knows no accented letters) must not change
        how a name is read. Falls back to the process locale where that table is
        missing. */
    struct LetterClass
    {
        locale_t unicode = newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0);

        bool isLetter (juce::juce_wchar c) const noexcept
        {
            return unicode != (locale_t) 0 ? iswalpha_l ((wint_t) c, unicode) != 0
                                           : juce::CharacterFunctions::isLetter (c);
        }

        juce::juce_wchar toLower (juce::juce_wchar c) const noexcept
        {
            return unicode != (locale_t) 0 ? (juce::juce_wchar) towlower_l ((wint_t) c, unicode)
                                           : juce::CharacterFunctions::toLowerCase (c);
        }

        static const LetterClass& get()
        {
            static const LetterClass instance; // never freed: used until the process ends
            return instance;
        }
    };

    //==============================================================================
    // Phase 1: raw words. Letters and digits never share a word; camel case and a
    // run of capitals followed by a lower-case letter start new words.
    juce::StringArray rawWords (const juce::String& text)
    {
        enum class Kind { none, digit, lower, upper };

        const auto& letters = LetterClass::get();
        juce::StringArray raw;
        std::u32string word; // lower case already
        Kind previous = Kind::none;

        // Adds the first `length` characters as a word but leaves `word` as it is; the caller
        // clears or shortens it. A length of 0 adds nothing, so repeated separators make no empty
        // words.
        const auto flush = [&] (size_t length) {
            if (length > 0)
                raw.add (juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (word.data())),
                                       length));
        };

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const juce::juce_wchar c = p.getAndAdvance();
            Kind kind = Kind::none;
            juce::juce_wchar lower = c;

            if (c >= '0' && c <= '9')
            {
                kind = Kind::digit;
            }
            else if (letters.isLetter (c))
            {
                lower = letters.toLower (c);
                // Case is judged by whether lowering changes the character, so letters without
                // case count as lower.
                kind = lower != c ? Kind::upper : Kind::lower;
            }

            if (kind == Kind::none)
            {
                flush (word.size());
                word.clear();
                previous = Kind::none;
                continue;
            }

            if (previous != Kind::none)
            {
                // 'Kick808' is cut into 'kick' and '808' by the digit change, 'SnareTop' into
                // 'snare' and 'top' by camel case.
                const bool digitChange = (kind == Kind::digit) != (previous == Kind::digit);
                const bool camel = previous == Kind::lower && kind == Kind::upper;

                if (digitChange || camel)
                {
                    flush (word.size());
                    word.clear();
                }
                else if (kind == Kind::lower && previous == Kind::upper && word.size() >= 2)
                {
                    // The last capital belongs to the word that now begins. In 'TRSnare' the word
                    // holds 'trs' when 'n' arrives: 'tr' is added and 's' stays to become 'snare'.
                    // The size check keeps the 'K' of 'Kick' attached.
                    flush (word.size() - 1);
                    word.erase (0, word.size() - 1);
                }
            }

            word.push_back ((char32_t) lower);
            previous = kind;
        }

        // The last word has no separator after it to trigger its flush.
        flush (word.size());
        return raw;
    }

    //==============================================================================
    // Phase 2: a letters-only word of 5 or more characters that is no vocabulary
    // word may be two or three vocabulary words written together.
    juce::StringArray splitCompound (const juce::String& t)
    {
        const int n = t.length();
        if (n < 5 || inVocabulary (t) || ! isLettersOnly (t))
            return { t };

        // Runs from the longest first part down, with at least two letters on each side: for 9
        // letters, p goes from 7 to 2. One part must be an instrument word, which rejects chance
        // splits into two other vocabulary words.
        for (int p = n - 2; p >= 2; --p)
        {
            const auto a = t.substring (0, p), b = t.substring (p);
            if (inVocabulary (a) && inVocabulary (b) && hasInstrumentWord ({ a, b }))
                return { a, b };
        }

        // Three parts of two or more letters need at least 6 letters, so with n = 5 this loop does
        // not run. Unlike above, the shortest first part is tried first.
        for (int a = 2; a <= n - 4; ++a)
            for (int b = a + 2; b <= n - 2; ++b)
            {
                const auto x = t.substring (0, a), y = t.substring (a, b), z = t.substring (b);
                if (inVocabulary (x) && inVocabulary (y) && inVocabulary (z) && hasInstrumentWord ({ x, y, z }))
                    return { x, y, z };
            }

        // Digits are already cut off, so '10inchkick' arrives here as 'inchkick'. 'inch' has to be
        // tried before 'in', which would leave 'chkick' to look up. Here only the remainder needs
        // to be a known word.
        const auto& instruments = T::instrumentWords();
        if (t.startsWith ("inch") && T::containsSorted (instruments, t.substring (4)))
            return { "inch", t.substring (4) };
        if (t.startsWith ("in") && T::containsSorted (instruments, t.substring (2)))
            return { "in", t.substring (2) };

        return { t };
    }

    // Phase 3: a letters-only word of 4 or more characters that is no vocabulary
    // word may be the start of exactly one category's rule words ('snar' for 'snare').
    juce::String expandAbbreviation (const juce::String& t)
    {
        if (t.length() < 4 || ! isLettersOnly (t) || inVocabulary (t))
            return t;

        juce::String best;
        int bestCategory = -1;

        for (const auto& rule : T::compiledRules())
            for (const auto& w : rule.words)
            {
                if (w.length() <= t.length() || ! w.startsWith (t) || ! isLettersOnly (w))
                    continue;

                // A compound whose first word already covers t ('snaredrum' for 'snar').
                bool compound = false;
                // For 'snar' and 'snaredrum', k runs from 4 to 7 and the cut at 5 gives 'snare'
                // and 'drum'. If both are in the vocabulary the compound is passed over, so the
                // abbreviation does not grow into more than it says.
                for (int k = juce::jmax (2, t.length()); k <= w.length() - 2 && ! compound; ++k)
                    compound = inVocabulary (w.substring (0, k)) && inVocabulary (w.substring (k));
                if (compound)
                    continue;

                // The category is the one the word earns alone, not that of the rule it was found
                // in. A word whose rules all need a further word scores 0 and is no candidate.
                const auto r = bestRule (juce::StringArray (w), 1, 1000);
                if (r.score == 0)
                    continue;

                if (bestCategory >= 0 && bestCategory != r.category)
                    return t; // ambiguous

                bestCategory = r.category;
                // The shortest candidate wins and ties go to the alphabetically first, so the
                // outcome does not depend on the order of the rules.
                if (best.isEmpty() || w.length() < best.length()
                    || (w.length() == best.length() && w.compare (best) < 0))
                    best = w;
            }

        return best.isNotEmpty() ? best : t;
    }

    const T::JoinedPair* findPair (const juce::String& a, const juce::String& b)
    {
        for (const auto& p : T::joinedPairs)
            if (a == p.first && b == p.second)
                return &p;
        return nullptr;
    }

    juce::StringArray tokensOfFileName (const juce::String& fileName)
    {
        auto stem = withoutExtension (fileName);
        return SampleClassifier::tokenize (stem.isEmpty() ? fileName : stem);
    }

    int groupOf (int category) noexcept { return categoryInfo (category).group; }

    bool isTempo (const juce::String& t) noexcept
    {
        // The length limit comes first and keeps the number small. '120' passes, while '59' and
        // '808' fall outside the range.
        if (t.length() < 2 || t.length() > 3 || ! t.containsOnly ("0123456789"))
            return false;
        const int v = t.getIntValue();
        return v >= 60 && v <= 200;
    }
} // namespace

//==============================================================================
Classification bestRule (const juce::StringArray& tokens, int minPriority, int maxPriority,
                         bool* generic, std::vector<int>* categories)
{
    // A score of 0 means that no rule matched. Among rules of equal priority the first in compiled
    // order wins, because a later one must be strictly higher. `generic` is reset on each call,
    // whereas `categories` is only added to.
    Classification result;
    if (generic != nullptr)
        *generic = false;

    // Which rules each token names, looked up once per token.
    T::RuleMask required = 0, excluded = 0, named = 0;
    std::vector<T::RuleMask> namedBy ((size_t) tokens.size());
    for (int t = 0; t < tokens.size(); ++t)
    {
        const auto r = T::rulesNaming (tokens[t]);
        namedBy[(size_t) t] = r.words;
        named |= r.words;
        required |= r.requires;
        excluded |= r.excludes;
    }

    const auto& compiled = T::compiledRules();
    for (size_t i = 0; i < compiled.size(); ++i)
    {
        const auto& rule = compiled[i];
        // Bit i stands for compiled[i], so the masks from rulesNaming() must follow the same order
        // and the rules must fit into the width of RuleMask.
        const T::RuleMask bit = (T::RuleMask) 1 << i;

        if (rule.priority < minPriority || rule.priority > maxPriority)
            continue;
        // A rule that cannot beat the best so far is skipped only if no category list is wanted;
        // the list needs each matching rule, weaker ones included.
        if (categories == nullptr && rule.priority <= result.score)
            continue;
        if ((named & bit) == 0)
            continue;
        // One of the required words is enough, from whichever token. For exclusions, a single
        // excluded word among the tokens strikes the rule out.
        if (! rule.requires.isEmpty() && (required & bit) == 0)
            continue;
        if ((excluded & bit) != 0)
            continue;

        if (categories != nullptr && std::find (categories->begin(), categories->end(), rule.category) == categories->end())
            categories->push_back (rule.category);

        if (rule.priority > result.score)
        {
            // The first token, in token order, that named the rule.
            int t = 0;
            // Ends without a bounds check because the bit is set in `named`, which is the union of
            // these masks.
            while ((namedBy[(size_t) t] & bit) == 0)
                ++t;

            // Confidence stays 0 here; the recogniser sets it according to where the tokens came
            // from.
            result = { rule.category, rule.priority, 0, tokens[t] };
            if (generic != nullptr)
                *generic = rule.generic;
        }
    }

    return result;
}

bool hasInstrumentWord (std::initializer_list<juce::String> words)
{
    for (const auto& w : words)
        if (T::containsSorted (T::instrumentWords(), w))
            return true;
    return false;
}

//==============================================================================
juce::StringArray SampleClassifier::tokenize (const juce::String& text)
{
    const auto raw = rawWords (text);
    juce::StringArray tokens;

    for (int i = 0; i < raw.size();)
    {
        // Pairs are looked up on the raw words, before splitting and completing could change them.
        // Matching is greedy from the left, and the joined token skips both later phases.
        if (i + 1 < raw.size())
            if (const auto* pair = findPair (raw[i], raw[i + 1]))
            {
                tokens.add (pair->joined);
                i += 2;
                continue;
            }

        const auto parts = splitCompound (raw[i++]);
        // Parts of a compound are known words already, so only a word left whole can be an
        // abbreviation.
        if (parts.size() > 1)
            tokens.addArray (parts);
        else
            tokens.add (expandAbbreviation (parts[0]));
    }

    return tokens;
}

bool SampleClassifier::isLoop (const SampleDescription& d)
{
    const auto n = SampleClassifier::tokenize (withoutExtension (d.fileName));
    if (anyTokenIn (n, T::loopWords()))
        return true;

    for (const auto& folder : d.folders)
        if (anyTokenIn (SampleClassifier::tokenize (folder), T::loopWords()))
            return true;

    if (n.isEmpty())
        return false;

    // Only the file name is searched for a tempo. A number such as '120' is not enough alone: the
    // same name must also hold a phrase word.
    bool tempo = false;
    for (const auto& t : n)
        tempo = tempo || t == "bpm" || isTempo (t);

    return tempo && anyTokenIn (n, T::phraseWords());
}

bool SampleClassifier::isPlainBass (const juce::String& fileName)
{
    const auto s = withoutExtension (fileName);
    // Checked on the text itself, since rawWords() treats these signs as separators and they would
    // be missing from the tokens.
    if (s.containsChar ('#') || s.containsChar ((juce::juce_wchar) 0x266F) || s.containsChar ((juce::juce_wchar) 0x266D))
        return false;

    const auto tokens = SampleClassifier::tokenize (s);
    if (tokens.isEmpty() || ! anyTokenIn (tokens, T::bassWords()) || anyTokenIn (tokens, T::notBassWords()))
        return false;

    for (const auto& t : tokens)
    {
        // Skipped before the rule check below, as a bass word may itself match a rule and would
        // then disqualify its own name.
        if (T::containsSorted (T::bassWords(), t))
            continue;

        // A lone letter from a to g is read as a note, so 'Bass C' is refused. Other extra words
        // are tolerated as long as they are no flat note and match no rule.
        const bool noteLetter = t.length() == 1 && t[0] >= 'a' && t[0] <= 'g';
        if (noteLetter || T::containsSorted (T::flatNotes(), t) || bestRule (juce::StringArray (t), 1, 1000).score > 0)
            return false;
    }

    return true;
}

juce::String SampleClassifier::cleanName (const juce::String& fileName)
{
    auto s = fileName;
    const int dot = s.lastIndexOfChar ('.');
    // Only a short ending counts as an extension: '.aiff' has 4 characters after the dot and goes,
    // while the 6 after the dot in 'Vol.Sounds' stay.
    if (dot > 0 && s.length() - dot - 1 <= 4)
        s = s.substring (0, dot);

    s = s.replaceCharacters ("_-", "  ");

    juce::String out;
    bool pendingBlank = false;
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (juce::CharacterFunctions::isWhitespace (c))
        {
            // A blank is only remembered here and written before the next visible character, which
            // drops leading and trailing blanks and merges runs: '_Kick__01.wav' becomes 'Kick
            // 01'.
            pendingBlank = out.isNotEmpty();
            continue;
        }
        if (pendingBlank)
            out += " ";
        pendingBlank = false;
        out += juce::String::charToString (c);
    }

    // A name made up of separators alone would come out empty and is returned unchanged.
    return out.isEmpty() ? fileName : out;
}

Classification SampleClassifier::classify (const SampleDescription& d) const
{
    auto r = names.recognise (d);

    if (r.confidence == 0 && extra != nullptr)
    {
        r = extra->recognise (d);
        // Whatever confidence the second recogniser gave is replaced by 3, which marks its answers
        // apart from 1 for the file name and 2 for matches that involve folders.
        if (r.confidence != 0)
            r.confidence = 3;
    }

    if (r.confidence == 0)
        r.category = unknownCategory;

    return r;
}

//==============================================================================
Classification NameRecogniser::recognise (const SampleDescription& d) const
{
    const auto n = tokensOfFileName (d.fileName);

    bool fileGeneric = false;
    std::vector<int> fileCategories;
    // Rules below 50 are left out at first and tried only after the folders have failed too.
    // `fileCategories` also gathers the categories of weaker matches, for the comparison with the
    // folders.
    auto f = bestRule (n, 50, 1000, &fileGeneric, &fileCategories);

    if (f.score > 0)
    {
        auto fromFile = f;
        fromFile.confidence = 1;

        juce::StringArray folderTokens, allTokens (n);
        for (const auto& folder : d.folders)
        {
            const auto tokens = SampleClassifier::tokenize (folder);
            // Tokens add up from folder to folder, so a rule may find its words spread over
            // several. The first folder at which something matches settles the result, as each
            // path below returns.
            folderTokens.addArray (tokens);
            allTokens.addArray (tokens);

            bool folderGeneric = false;
            auto dr = bestRule (folderTokens, 50, 1000, &folderGeneric);
            if (dr.score == 0)
                continue;

            dr.confidence = 2;
            const bool groupsDiffer = groupOf (dr.category) != groupOf (f.category);

            // The file name itself also matched the folder's category, only with a lower priority.
            // The folder confirms that reading, so it wins even over a file score above 83.
            if (dr.category != f.category && groupsDiffer
                && std::find (fileCategories.begin(), fileCategories.end(), dr.category) != fileCategories.end())
                return dr;

            if (fileGeneric)
            {
                // A generic match may become more precise once file and folder words are read
                // together, for instance when a rule needs one word from each. It must score
                // strictly higher to count.
                auto refined = bestRule (allTokens, 50, 1000);
                if (refined.score > f.score)
                {
                    refined.confidence = 2;
                    return refined;
                }
            }

            if (f.score > 83 || dr.category == f.category)
                return fromFile;
            if (groupsDiffer)
                return dr;
            // Same group, different category: with a file score of 70, a folder rule of 60 that is
            // not generic wins, while one of 55 loses.
            return dr.score >= 60 && ! folderGeneric ? dr : fromFile;
        }

        return fromFile;
    }

    // Without a match of 50 or more, the file's words still take part: they can complete or
    // exclude a rule that a folder word names.
    juce::StringArray tokens (n);
    for (const auto& folder : d.folders)
    {
        tokens.addArray (SampleClassifier::tokenize (folder));
        auto dr = bestRule (tokens, 50, 1000);
        if (dr.score > 0)
        {
            dr.confidence = 2;
            return dr;
        }
    }

    // The weakest rules see the file name only, so a vague folder word cannot decide a category.
    auto low = bestRule (n, 1, 49);
    if (low.score > 0)
    {
        low.confidence = 1;
        return low;
    }

    return {};
}

} // namespace rmx
