/*
 * Holds the fixed descriptions of the kit's pad, sample-layer and host numbers and hands out one
 * row at a time by index. A lookup clamps its index and asks for its table, which is built by
 * chained calls to TableBuilder::row on first use, moved into a function-local static and only
 * read from then on. A row's position is its index, so the order of the row calls must match the
 * PadParam, LayerParam and HostParam enums one for one. Choice rows point into the name arrays
 * defined first, and a choice's value is the position of its name there.
 */
#include "model/ParamInfo.h"

#include "model/SynthModels.h"

#include <algorithm>
#include <vector>

namespace rmx
{

// The extern declarations in ParamInfo.h give these const arrays external linkage; without them a
// namespace-scope const would be private to this source file and other files could not link to it.
// The sizes must agree with the header. A missing name would compile and leave a null pointer at
// the end of the array.
const char* const outputNames[16] = {
    "Main", "Out 2", "Out 3", "Out 4", "Out 5", "Out 6", "Out 7", "Out 8",
    "Out 9", "Out 10", "Out 11", "Out 12", "Out 13", "Out 14", "Out 15", "Out 16"
};
// The order follows the help text of the chokeMode row (Both, Send, Receive). Moving a name here
// changes the meaning of values 0, 1 and 2 without any compile error.
const char* const chokeModeNames[3] = { "Both", "Send", "Receive" };
const char* const playModeNames[2] = { "Trigger", "Gate" };
const char* const layerModeNames[3] = { "Velocity", "Round Robin", "Random" };
// Position 0 has to stay "Off", because the filterType row defaults to 0 and a reset pad therefore
// starts with no filter chosen.
const char* const filterTypeNames[5] = { "Off", "LP12", "LP24", "HP12", "BP12" };
const char* const driveTypeNames[4] = { "Soft", "Hard", "Tape", "Crush" };
const char* const sourceNames[3] = { "Sample", "Synth", "Both" };
const char* const limiterModeNames[2] = { "Limiter", "Clipper" };
// The rev_mode row defaults to 1, so "Plate" is the starting choice here, not the first name.
const char* const revModeNames[3] = { "Room", "Plate", "Hall" };
const char* const dlyModeNames[2] = { "Digital", "Tape" };
// Names come in groups of three per note value: T, plain, D. The index is therefore 3 * group +
// variant: the default 7 of dly_division is 3 * 2 + 1, the plain entry of the third group, "1/8".
const char* const dlyDivisionNames[18] = {
    "1/32T", "1/32", "1/32D", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D",
    "1/4T", "1/4", "1/4D", "1/2T", "1/2", "1/2D", "1/1T", "1/1", "1/1D"
};

namespace
{
    using K = ParamInfo::Kind;
    using U = ParamInfo::Unit;

    // Bits for the flags argument of row, so both can be combined with |. They share their names
    // with two bool members of ParamInfo, but inside TableBuilder the bare names mean these
    // constants.
    constexpr int offAtMin = 1, fullAtMax = 2;

    /** Appends one row; choices and flags are optional, a log offset only for the
        logarithmic rows whose range starts at 0. */
    struct TableBuilder
    {
        // Only sets capacity aside, so that adding the expected number of rows never reallocates.
        // The final size comes from the number of row calls alone, and the lookups rely on it
        // reaching the matching num...Params constant.
        explicit TableBuilder (size_t size) { rows.reserve (size); }

        // Returns the builder itself, so a whole table is one chained expression whose calls run
        // in written order. The optional arguments are positional: a row that needs just a log
        // offset must still spell out the ones before it, as ampAttack does with 0, nullptr, 0,
        // 1.0f.
        TableBuilder& row (const char* id, const char* name, float mn, float mx, float def,
                           K kind, U unit, const char* help, int flags = 0,
                           const char* const* choices = nullptr, int numChoices = 0,
                           float logOffset = 0.0f)
        {
            ParamInfo p;
            // Only the pointers are kept, here and for name, help and choices. Pass string
            // literals or static arrays; text owned by a temporary string would be gone by the
            // time the row is read.
            p.id = id;
            p.name = name;
            p.minValue = mn;
            p.maxValue = mx;
            // Nothing compares the default with the range, so a new row has to keep mn <= def <=
            // mx itself, and use a whole number for the integer, choice and toggle kinds.
            p.defaultValue = def;
            // ParamInfo stores kind and unit as plain ints, but row takes them as two separate
            // enum types, so swapping the two arguments or passing a bare number does not compile.
            p.kind = kind;
            p.unit = unit;
            p.help = help;
            p.choices = choices;
            // Has to equal the length of the choices array, with the row's range running from 0 to
            // one less: 16 output names go with the range 0..15. Rows without choices keep a null
            // pointer and 0.
            p.numChoices = numChoices;
            // A range starting at 0 has no logarithm at its lower end. With an offset of 1, the
            // 0..2000 ms of ampAttack is treated as 1..2001. Logarithmic rows that start above 0,
            // such as cutoff at 20 Hz, leave it at 0.
            p.logOffset = logOffset;
            // Flags of 1 set offAtMin alone, 2 sets fullAtMax alone and 3 would set both; the
            // comparison with 0 turns the masked bit into a bool.
            p.offAtMin = (flags & offAtMin) != 0;
            p.fullAtMax = (flags & fullAtMax) != 0;
            rows.push_back (p);
            return *this;
        }

        // Filled by row and then moved out by the make functions, after which the builder is
        // finished with.
        std::vector<ParamInfo> rows;
    };

    // Takes the array by reference, so the length is deduced at compile time and follows the array
    // when names are added. A plain pointer does not match the parameter and is rejected, where a
    // sizeof calculation would quietly give a wrong count.
    template <size_t N>
    constexpr int count (const char* const (&)[N]) { return (int) N; }

    // One text shared by the eight synP rows, since a row cannot know which model is selected.
    const char* const synthKnobHelp = "Synth control; its meaning depends on the selected model.";
    const char* const macroHelp = "Macro control that moves all pad controls assigned to it.";

    // Inserting or moving a row shifts the index of the rows after it, so the PadParam enum and
    // numPadParams must change in the same step. The eight synP rows must stay together at the
    // end, 44..51, where the synth knob handling expects them.
    std::vector<ParamInfo> makePadTable()
    {
        TableBuilder t (numPadParams);
        // Percent rows hold fractions, so 0.8 and not 80. Some defaults sit on a flagged end on
        // purpose of the display: both sends start at -60 and read "Off", chokeGroup 0 reads
        // "Off", and ampHold at 5000 reads "Full". The 0.5 of the synP rows is only the table's
        // own default; padParamDefault replaces it with the default of the pad's model.
        t.row ("volume", "Volume", -60, 12, 0, K::linear, U::dB, "Level of this pad; all the way down switches it off.", offAtMin)
         .row ("pan", "Pan", -1, 1, 0, K::linear, U::pan, "Position of this pad in the stereo field.")
         .row ("mute", "Mute", 0, 1, 0, K::toggle, U::none, "Silences this pad.")
         .row ("solo", "Solo", 0, 1, 0, K::toggle, U::none, "Plays only the soloed pads.")
         .row ("sendA", "Reverb Send", -60, 6, -60, K::linear, U::dB, "How much of this pad goes to the reverb (send A).", offAtMin)
         .row ("sendB", "Delay Send", -60, 6, -60, K::linear, U::dB, "How much of this pad goes to the delay (send B).", offAtMin)
         .row ("output", "Output", 0, 15, 0, K::choice, U::none, "Main mix or a separate stereo output of the plugin.", 0, outputNames, count (outputNames))
         .row ("chokeGroup", "Choke Group", 0, 16, 0, K::integer, U::none, "Pads in the same choke group cut each other off.", offAtMin)
         .row ("chokeMode", "Choke Mode", 0, 2, 0, K::choice, U::none, "Both - cuts and gets cut, Send - cuts others, Receive - gets cut.", 0, chokeModeNames, count (chokeModeNames))
         .row ("polyphony", "Polyphony", 1, 16, 1, K::integer, U::none, "How many hits of this pad may ring at the same time.")
         .row ("playMode", "Play Mode", 0, 1, 0, K::choice, U::none, "Trigger plays the whole sound, Gate stops it when the key is released.", 0, playModeNames, count (playModeNames))
         .row ("layerMode", "Layer Mode", 0, 2, 0, K::choice, U::none, "How the sample layers are chosen for each hit.", 0, layerModeNames, count (layerModeNames))
         .row ("tune", "Tune", -24, 24, 0, K::integer, U::semitones, "Pitch of this pad in semitones.")
         .row ("fine", "Fine", -100, 100, 0, K::linear, U::cents, "Fine pitch of this pad in cents.")
         .row ("pitchEnvAmt", "Pitch Env", -48, 48, 0, K::linear, U::semitones, "Pitch jump at the start of each hit that glides back to the normal pitch.")
         .row ("pitchEnvDecay", "Pitch Env Decay", 1, 2000, 60, K::logarithmic, U::milliseconds, "How fast the pitch jump glides back.")
         .row ("velToPitch", "Vel > Pitch", -12, 12, 0, K::linear, U::semitones, "How much harder hits raise the pitch.")
         .row ("rndPitch", "Random Pitch", 0, 50, 0, K::linear, U::cents, "Random pitch variation for each hit.")
         .row ("ampAttack", "Attack", 0, 2000, 0, K::logarithmic, U::milliseconds, "Fade-in time at the start of each hit.", 0, nullptr, 0, 1.0f)
         .row ("ampHold", "Length", 0, 5000, 5000, K::logarithmic, U::milliseconds, "How long the sound holds before it decays; Full plays the whole sample.", fullAtMax, nullptr, 0, 1.0f)
         .row ("ampDecay", "Decay", 1, 10000, 150, K::logarithmic, U::milliseconds, "Time the sound needs to fade out after the hold.")
         .row ("velToVol", "Vel > Volume", 0, 1, 0.8f, K::linear, U::percent, "How much the hit strength changes the level.")
         .row ("rndVolume", "Random Volume", 0, 6, 0, K::linear, U::dB, "Random level reduction for each hit, up to this many decibels.")
         .row ("filterType", "Filter", 0, 4, 0, K::choice, U::none, "Filter type of this pad.", 0, filterTypeNames, count (filterTypeNames))
         .row ("cutoff", "Cutoff", 20, 20000, 20000, K::logarithmic, U::hertz, "Corner frequency of the filter.")
         .row ("resonance", "Resonance", 0, 1, 0.1f, K::linear, U::percent, "Emphasis around the corner frequency.")
         .row ("filterEnvAmt", "Filter Env", -60, 60, 0, K::linear, U::semitones, "Cutoff jump at the start of each hit that falls back over time.")
         .row ("filterEnvDecay", "Filter Env Decay", 1, 5000, 200, K::logarithmic, U::milliseconds, "How fast the cutoff jump falls back.")
         .row ("velToFilter", "Vel > Filter", -60, 60, 0, K::linear, U::semitones, "How much harder hits open the filter.")
         .row ("transAttack", "Punch", -1, 1, 0, K::linear, U::percent, "Makes the start of each hit stronger or softer.")
         .row ("transSustain", "Sustain", -1, 1, 0, K::linear, U::percent, "Makes the ringing tail of each hit louder or shorter.")
         .row ("drive", "Drive", 0, 1, 0, K::linear, U::percent, "Saturation of this pad at an even level.")
         .row ("driveType", "Drive Type", 0, 3, 0, K::choice, U::none, "Character of the saturation.", 0, driveTypeNames, count (driveTypeNames))
         .row ("tone", "Tone", -1, 1, 0, K::linear, U::percent, "Tilts the sound darker or brighter around 800 Hz.")
         .row ("eqLowFreq", "Low Freq", 40, 600, 100, K::logarithmic, U::hertz, "Frequency of the low shelf.")
         .row ("eqLowGain", "Low Gain", -18, 18, 0, K::linear, U::dB, "Boost or cut of the low shelf.")
         .row ("eqMidFreq", "Mid Freq", 200, 8000, 1000, K::logarithmic, U::hertz, "Frequency of the mid band.")
         .row ("eqMidGain", "Mid Gain", -18, 18, 0, K::linear, U::dB, "Boost or cut of the mid band.")
         .row ("eqMidQ", "Mid Q", 0.3f, 6, 0.9f, K::logarithmic, U::none, "Width of the mid band; higher is narrower.")
         .row ("eqHighFreq", "High Freq", 1500, 16000, 8000, K::logarithmic, U::hertz, "Frequency of the high shelf.")
         .row ("eqHighGain", "High Gain", -18, 18, 0, K::linear, U::dB, "Boost or cut of the high shelf.")
         .row ("source", "Source", 0, 2, 0, K::choice, U::none, "Whether this pad plays its samples, its built-in drum synth or both together.", 0, sourceNames, count (sourceNames))
         .row ("synthModel", "Synth", 0, 9, 0, K::choice, U::none, "Built-in drum synth model, heard when the source is Synth.", 0, modelNames, numSynthModels)
         .row ("synthLevel", "Synth Level", -60, 12, 0, K::linear, U::dB, "Level of the built-in drum synth.")
         .row ("synP1", "Synth 1", 0, 1, 0.5f, K::linear, U::percent, synthKnobHelp)
         .row ("synP2", "Synth 2", 0, 1, 0.5f, K::linear, U::percent, synthKnobHelp)
         .row ("synP3", "Synth 3", 0, 1, 0.5f, K::linear, U::percent, synthKnobHelp)
         .row ("synP4", "Synth 4", 0, 1, 0.5f, K::linear, U::percent, synthKnobHelp)
         .row ("synP5", "Synth 5", 0, 1, 0.5f, K::linear, U::percent, synthKnobHelp)
         .row ("synP6", "Synth 6", 0, 1, 0.5f, K::linear, U::percent, synthKnobHelp)
         .row ("synP7", "Synth 7", 0, 1, 0.5f, K::linear, U::percent, synthKnobHelp)
         .row ("synP8", "Synth 8", 0, 1, 0.5f, K::linear, U::percent, synthKnobHelp);
        // The explicit move matters: rows is a member of a local object, not a local variable, so
        // a plain return would copy the whole vector.
        return std::move (t.rows);
    }

    std::vector<ParamInfo> makeLayerTable()
    {
        // These rows serve all eight layers of a pad; the layer number is never part of the index.
        TableBuilder t (numLayerParams);
        // The defaults describe a layer that plays its whole sample (start 0, end 1) for
        // velocities 1..127. Each row limits one number by itself, so the order of start and end,
        // or of velLo and velHi, is not expressed in this table.
        t.row ("gain", "Gain", -24, 24, 0, K::linear, U::dB, "Level of this sample layer.")
         .row ("pan", "Pan", -1, 1, 0, K::linear, U::pan, "Stereo position of this sample layer.")
         .row ("tune", "Tune", -24, 24, 0, K::integer, U::semitones, "Pitch of this sample layer in semitones.")
         .row ("fine", "Fine", -100, 100, 0, K::linear, U::cents, "Fine pitch of this sample layer in cents.")
         .row ("start", "Start", 0, 1, 0, K::linear, U::percent, "Where playback starts inside the sample.")
         .row ("end", "End", 0, 1, 1, K::linear, U::percent, "Where playback ends inside the sample.")
         .row ("reverse", "Reverse", 0, 1, 0, K::toggle, U::none, "Plays the sample backwards.")
         .row ("fadeIn", "Fade In", 0, 500, 0, K::logarithmic, U::milliseconds, "Short fade at the start of the sample.", 0, nullptr, 0, 1.0f)
         .row ("fadeOut", "Fade Out", 0, 2000, 0, K::logarithmic, U::milliseconds, "Fade before the end of the sample.", 0, nullptr, 0, 1.0f)
         .row ("velLo", "Vel Low", 1, 127, 1, K::integer, U::none, "Softest hit that plays this layer.")
         .row ("velHi", "Vel High", 1, 127, 127, K::integer, U::none, "Hardest hit that plays this layer.")
         .row ("enabled", "On", 0, 1, 1, K::toggle, U::none, "Switches this sample layer on or off.")
         .row ("normGain", "Norm Gain", -24, 24, 0, K::linear, U::dB, "Level correction set by the normalizer.");
        return std::move (t.rows);
    }

    std::vector<ParamInfo> makeHostTable()
    {
        // Counts 34 effect and master rows followed by the 16 macros, which gives the 50 of
        // numHostParams.
        TableBuilder t (numHostParams);
        // The ids must stay equal to the HostParam names, in the same order. The delay starts
        // synced, so dly_division applies and dly_time waits until sync is off; at 120 BPM its 250
        // ms lasts as long as the default "1/8".
        t.row ("master_volume", "Master Volume", -60, 6, 0, K::linear, U::dB, "Overall output level of the main mix.", offAtMin)
         .row ("velocity_curve", "Velocity Curve", -1, 1, 0, K::linear, U::none, "Makes soft hits louder (positive) or quieter (negative).")
         .row ("comp_on", "Glue", 0, 1, 0, K::toggle, U::none, "Switches the master bus compressor on.")
         .row ("comp_threshold", "Threshold", -40, 0, -12, K::linear, U::dB, "Level above which the compressor starts working.")
         .row ("comp_ratio", "Ratio", 1, 20, 4, K::logarithmic, U::ratio, "How strongly the compressor reduces loud parts.")
         .row ("comp_attack", "Attack", 0.1f, 100, 10, K::logarithmic, U::milliseconds, "How fast the compressor reacts.")
         .row ("comp_release", "Release", 10, 1000, 120, K::logarithmic, U::milliseconds, "How fast the compressor lets go.")
         .row ("comp_auto", "Auto Makeup", 0, 1, 1, K::toggle, U::none, "Makes up the level lost by compression automatically.")
         .row ("comp_makeup", "Makeup", 0, 18, 0, K::linear, U::dB, "Extra level after the compressor.")
         .row ("comp_mix", "Comp Mix", 0, 1, 1, K::linear, U::percent, "Blend of compressed and original signal.")
         .row ("comp_sc_hp", "Sidechain HP", 20, 300, 20, K::logarithmic, U::hertz, "Keeps deep bass from pumping the compressor.")
         .row ("sat_drive", "Warmth", 0, 1, 0, K::linear, U::percent, "Analog style saturation of the main mix.")
         .row ("limiter_on", "Limit", 0, 1, 0, K::toggle, U::none, "Switches the master limiter or clipper on.")
         .row ("limiter_mode", "Limiter Mode", 0, 1, 0, K::choice, U::none, "Smooth limiter or hard clipper at the end of the chain.", 0, limiterModeNames, count (limiterModeNames))
         .row ("limiter_ceiling", "Ceiling", -12, 0, -0.3f, K::linear, U::dB, "Highest level the main output may reach, before the master volume; in STUDIO as true peak (dBTP, also between the samples).")
         .row ("rev_mode", "Reverb Mode", 0, 2, 1, K::choice, U::none, "Character of the reverb room.", 0, revModeNames, count (revModeNames))
         .row ("rev_size", "Size", 0, 1, 0.5f, K::linear, U::percent, "Size of the reverb room.")
         .row ("rev_decay", "Space", 0.2f, 10, 1.6f, K::logarithmic, U::seconds, "How long the reverb rings out.")
         .row ("rev_damp", "Damping", 0, 1, 0.4f, K::linear, U::percent, "How quickly the reverb loses its highs.")
         .row ("rev_predelay", "Pre-Delay", 0, 200, 10, K::linear, U::milliseconds, "Gap before the reverb starts.")
         .row ("rev_lowcut", "Reverb Low Cut", 20, 500, 120, K::logarithmic, U::hertz, "Removes low end from the reverb.")
         .row ("rev_width", "Width", 0, 1, 1, K::linear, U::percent, "Stereo width of the reverb.")
         .row ("rev_mod", "Modulation", 0, 1, 0.3f, K::linear, U::percent, "Gentle movement that keeps the reverb from ringing.")
         .row ("rev_return", "Reverb Return", -60, 6, 0, K::linear, U::dB, "Level of the reverb in the main mix.", offAtMin)
         .row ("dly_mode", "Delay Mode", 0, 1, 0, K::choice, U::none, "Clean digital echoes or warm tape echoes.", 0, dlyModeNames, count (dlyModeNames))
         .row ("dly_sync", "Sync", 0, 1, 1, K::toggle, U::none, "Locks the delay time to the song tempo.")
         .row ("dly_division", "Division", 0, 17, 7, K::choice, U::none, "Delay time as a note value when synced.", 0, dlyDivisionNames, count (dlyDivisionNames))
         .row ("dly_time", "Time", 1, 2000, 250, K::logarithmic, U::milliseconds, "Delay time when not synced.")
         .row ("dly_feedback", "Feedback", 0, 0.95f, 0.35f, K::linear, U::percent, "How many echoes follow.")
         .row ("dly_pingpong", "Ping-Pong", 0, 1, 1, K::toggle, U::none, "Lets the echoes bounce between left and right.")
         .row ("dly_lowcut", "Delay Low Cut", 20, 1000, 150, K::logarithmic, U::hertz, "Removes low end from the echoes.")
         .row ("dly_highcut", "Delay High Cut", 1000, 20000, 8000, K::logarithmic, U::hertz, "Removes highs from the echoes.")
         .row ("dly_duck", "Ducking", 0, 1, 0, K::linear, U::percent, "Lowers the echoes while the drums play.")
         .row ("dly_return", "Delay Return", -60, 6, 0, K::linear, U::dB, "Level of the delay in the main mix.", offAtMin)
         .row ("macro_1", "Macro 1", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_2", "Macro 2", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_3", "Macro 3", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_4", "Macro 4", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_5", "Macro 5", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_6", "Macro 6", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_7", "Macro 7", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_8", "Macro 8", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_9", "Macro 9", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_10", "Macro 10", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_11", "Macro 11", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_12", "Macro 12", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_13", "Macro 13", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_14", "Macro 14", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_15", "Macro 15", 0, 1, 0, K::linear, U::percent, macroHelp)
         .row ("macro_16", "Macro 16", 0, 1, 0, K::linear, U::percent, macroHelp);
        return std::move (t.rows);
    }

    // Built once on first use (thread-safe static initialisation), read-only afterwards.
    const std::vector<ParamInfo>& padTable()
    {
        // Being local to the function, the table is also ready for initialisers in other source
        // files that ask for a row before main starts. The vector never changes afterwards, so
        // references to its rows stay valid.
        static const std::vector<ParamInfo> table = makePadTable();
        return table;
    }

    const std::vector<ParamInfo>& layerTable()
    {
        // Each table has its own static, so using one does not build the others.
        static const std::vector<ParamInfo> table = makeLayerTable();
        return table;
    }

    const std::vector<ParamInfo>& hostTable()
    {
        static const std::vector<ParamInfo> table = makeHostTable();
        return table;
    }
}

// The first call builds the table and therefore allocates memory; later calls only index into it.
// The returned reference may be kept, with no need to copy the row.
const ParamInfo& padParamInfo (int i) noexcept
{
    // The clamp must come before the cast, because -1 turned into a size_t would be a huge index.
    // An index outside the table gives an end row instead of an error: -1 yields volume and 60
    // yields synP8.
    return padTable()[(size_t) std::clamp (i, 0, numPadParams - 1)];
}

const ParamInfo& layerParamInfo (int i) noexcept
{
    // Here -1 yields gain and 13 yields normGain, so a caller that must notice a bad index has to
    // check it before the call.
    return layerTable()[(size_t) std::clamp (i, 0, numLayerParams - 1)];
}

const ParamInfo& hostParamInfo (int i) noexcept
{
    // The bound is the constant, not the size of the vector, so the table must hold at least
    // numHostParams rows. Index 50 is pulled back to 49, macro_16.
    return hostTable()[(size_t) std::clamp (i, 0, numHostParams - 1)];
}

} // namespace rmx
