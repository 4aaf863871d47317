// The built LV2 plug-in beside other drum plug-ins, measured as a host sees them:
// each is loaded through lilv and driven with 256-frame blocks. Rounds interleave the
// plug-ins and every figure is the median of its rounds. Run by hand, pinned to one
// core (taskset -c N), with LV2_PATH naming this build's bundle folder first, as a
// full path (lilv crashes on a relative one):
//
//   LV2_PATH=$PWD/build/TamberloMax_artefacts/Release/LV2:/usr/lib/lv2 \
//     taskset -c 3 build/bench/lv2_peers [rounds] [--idle | --voice] [uri...]
//
// Every peer plays samples: the program writes 16 short drum-like WAV files (notes
// 36-51) to a temporary folder and gives them to drumkv1 (its state names an element's
// sample file) and to DrumGizmo (a small kit and MIDI map written beside them, which it
// loads on a thread of its own); avldrums brings its own. Every instance is waited for
// until a struck note sounds before it is measured. This plug-in plays its default kit.
//
// Figures per plug-in:
// - idle: share of one core with no note sounding, 48 kHz, on a loaded instance that
//   has not sounded yet;
// - create: instantiate alone; 1st blk: instantiate + state + activate + first block;
//   ready: until a struck note first sounds (a peer that loads on its own thread);
// - rss: resident memory each further instance adds, measured with four of them alive
//   and played;
// - busy: cost per block with notes 36-51 re-struck 8 times a second, 44.1 and 48 kHz,
//   and that cost less the idle cost, per frame (what the plug-in's sounds cost).
// --idle measures the idle figure alone, over 20 s of audio a round (also for a
// profiler), and prints it in nanoseconds per block as well.
//
// --voice measures the sample voice instead, beside drumkv1 only, at 44.1 kHz: both
// plug-ins get the same 16 two-second samples (48 kHz, so both resample), one per note;
// this plug-in once per quality level (its state names the level and a kit of 16 pads
// playing those files). Note 36 alone, then notes 36-51, are struck once, so one voice
// sounds per pad, and the blocks while all of them sound are timed, less the same
// instance's idle block: nanoseconds per voice-frame, and per-round ratios to drumkv1;
// also what each voice past the first adds (16 pads less 1 pad, over 15 voices).
// These isolate one voice's work. What a host sees is the last table: whole blocks,
// the idle work included, with the 16 notes played 8 times a second. There each
// plug-in's voice policy counts too: a pad of this plug-in keeps one hit ringing
// (polyphony 1, the earlier hit fades out), while drumkv1 lets every hit of a note
// ring on with its filter and LFO, so its whole blocks cost many times its single
// voice.

#include "PeerMeasures.h"
#include "PeerSamples.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace
{

constexpr int blockSize = 256;

//==============================================================================
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names { "" };

    LV2_URID map (const char* uri)
    {
        auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        names.emplace_back (uri);
        return ids[uri] = (LV2_URID) (names.size() - 1);
    }

    static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
    static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto* self = static_cast<UridMap*> (h);
        return id < self->names.size() ? self->names[id].c_str() : nullptr;
    }
};

UridMap urids;

using measures::median;
using measures::nowMs;

//==============================================================================
/** Base64 as the toolkit's MemoryBlock writes it: "<size in bytes>." then six bits a
    character from the alphabet ".ABC...xyz0123456789+", least significant first. */
std::string toolkitBase64 (const std::string& bytes)
{
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const size_t numChars = (bytes.size() * 8 + 5) / 6;
    std::string out = std::to_string (bytes.size()) + ".";
    for (size_t i = 0; i < numChars; ++i)
    {
        const size_t bit = i * 6;
        const size_t byte = bit >> 3;
        const unsigned shift = (unsigned) (bit & 7);
        unsigned v = (unsigned char) bytes[byte] >> shift;
        if (shift > 2 && byte + 1 < bytes.size())
            v |= (unsigned) (unsigned char) bytes[byte + 1] << (8 - shift);
        out += alphabet[v & 63];
    }
    return out;
}

//==============================================================================
/** 16 short drum-like sounds (notes 36-51) as 48 kHz 16-bit WAV files in a temporary
    folder, with a DrumGizmo kit and MIDI map naming them; the folder goes with it. */
class SampleSet
{
public:
    static constexpr int firstNote = 36, numNotes = 16;

    /** Sounds of `seconds`, decaying by e every 1 / `decayPerSecond` seconds. */
    explicit SampleSet (double seconds = 0.5, double decayPerSecond = 12.0)
    {
        char pattern[] = "/tmp/lv2_peers.XXXXXX";
        if (::mkdtemp (pattern) == nullptr)
            return;
        folder = pattern;

        std::string instruments, map;
        for (int n = firstNote; n < firstNote + numNotes; ++n)
        {
            const auto name = std::to_string (n);
            if (! peersamples::writeDrumWav (file (name + ".wav"), n, seconds, decayPerSecond))
                return;
            if (! peersamples::writeText (file ("i" + name + ".xml"),
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<instrument version=\"2.0\" name=\"i" + name
                                 + "\">\n <samples>\n  <sample name=\"s" + name + "\" power=\"1\">\n   <audiofile channel=\"Main\" file=\""
                                 + name + ".wav\" filechannel=\"1\"/>\n  </sample>\n </samples>\n</instrument>\n"))
                return;
            instruments += "  <instrument name=\"i" + name + "\" file=\"i" + name + ".xml\">\n   <channelmap in=\"Main\" out=\"Main\" main=\"true\"/>\n  </instrument>\n";
            map += " <map note=\"" + name + "\" instr=\"i" + name + "\"/>\n";
        }
        ok = peersamples::writeText (file ("drumkit.xml"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit name=\"peers\" samplerate=\"48000\" version=\"2.0\">\n"
                        " <channels>\n  <channel name=\"Main\"/>\n </channels>\n <instruments>\n" + instruments + " </instruments>\n</drumkit>\n")
          && peersamples::writeText (file ("midimap.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<midimap>\n" + map + "</midimap>\n");
    }

    ~SampleSet()
    {
        if (! folder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all (folder, ignored);
        }
    }

    bool isValid() const { return ok; }
    std::string file (const std::string& name) const { return folder + "/" + name; }

    /** drumkv1's state: one element per note, each naming its sample file. */
    std::string drumkv1State() const { return peersamples::drumkv1State (folder, firstNote, numNotes); }

    /** This plug-in's state as its LV2 wrapper keeps it: the quality level's name and a
        kit of one pad per note, each playing its sample file on layer 1; the rest of the
        pads and every setting at their defaults. */
    std::string tamberloState (const char* quality) const
    {
        std::string xml = "<RuskarMaxState quality=\"" + std::string (quality) + "\"><RuskarMaxKit formatVersion=\"1\" name=\"peers\">";
        for (int n = firstNote; n < firstNote + numNotes; ++n)
            xml += "<Pad note=\"" + std::to_string (n) + "\"><Layer index=\"0\"><File path=\"" + file (std::to_string (n) + ".wav")
                 + "\"/></Layer></Pad>";
        xml += "</RuskarMaxKit></RuskarMaxState>";

        // The wrapper's string is the base64 of the toolkit's binary XML block: "VC2!",
        // the text's length (32 bits, little-endian), the text and a zero byte.
        std::string block = "VC2!";
        const auto length = (uint32_t) xml.size();
        for (int k = 0; k < 4; ++k)
            block += (char) ((length >> (8 * k)) & 0xff);
        block += xml;
        block += '\0';
        return toolkitBase64 (block);
    }

    /** DrumGizmo's state: the kit and MIDI map to load, and its power map's default
        points (a state without them leaves them all at zero, which it asserts against). */
    std::string drumgizmoState() const
    {
        std::string xml = "<config version=\"1.0\">\n";
        auto value = [&xml] (const char* name, const std::string& v) { xml += "  <value name=\"" + std::string (name) + "\">" + v + "</value>\n"; };
        value ("drumkitfile", file ("drumkit.xml"));
        value ("midimapfile", file ("midimap.xml"));
        value ("enable_powermap", "false");
        value ("powermap_fixed0_x", "0");
        value ("powermap_fixed0_y", "0");
        value ("powermap_fixed1_x", "0.5");
        value ("powermap_fixed1_y", "0.5");
        value ("powermap_fixed2_x", "1");
        value ("powermap_fixed2_y", "1");
        value ("powermap_shelf", "true");
        return xml + "</config>\n";
    }

private:
    std::string folder;
    bool ok = false;
};

/** What a peer is given before it plays: state items (key URI, type URI, value). */
struct StateItem
{
    std::string key, type, value;
};

std::vector<StateItem> stateFor (const std::string& uri, const SampleSet& samples)
{
    if (uri == "http://drumkv1.sourceforge.net/lv2")
        return { { "http://drumkv1.sourceforge.net/lv2#state", LV2_ATOM__Chunk, samples.drumkv1State() } };
    if (uri == "http://drumgizmo.org/lv2")
        return { { "http://drumgizmo.org/lv2/atom#config", LV2_ATOM__Chunk, samples.drumgizmoState() } };
    return {};
}

//==============================================================================
/** One running instance with every port connected to a buffer of its own. */
class Instance
{
public:
    Instance (LilvWorld* world, const LilvPlugin* plugin, double rate)
        : sampleRate (rate)
    {
        mapFeature.handle = &urids;
        mapFeature.map = UridMap::mapFn;
        unmapFeature.handle = &urids;
        unmapFeature.unmap = UridMap::unmapFn;
        schedule.handle = this;
        schedule.schedule_work = scheduleWork;

        const LV2_URID atomInt = urids.map (LV2_ATOM__Int);
        const LV2_URID atomFloat = urids.map (LV2_ATOM__Float);
        rateValue = (float) rate;
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), atomFloat, &rateValue },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        features = { { LV2_URID__map, &mapFeature },
                     { LV2_URID__unmap, &unmapFeature },
                     { LV2_WORKER__schedule, &schedule },
                     { LV2_OPTIONS__options, options.data() },
                     { LV2_BUF_SIZE__boundedBlockLength, nullptr },
                     { "http://lv2plug.in/ns/lv2core#hardRTCapable", nullptr } };
        for (auto& f : features)
            featurePointers.push_back (&f);
        featurePointers.push_back (nullptr);

        instance = lilv_plugin_instantiate (plugin, rate, featurePointers.data());
        if (instance == nullptr)
            return;

        worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        LilvNode* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri (world, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri (world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri (world, LV2_CORE__InputPort);

        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> defaults (numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        controls.resize (numPorts, 0.0f);
        atoms.resize (numPorts);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, input);
            if (lilv_port_is_a (plugin, port, audio))
            {
                audioBuffers.emplace_back (blockSize, 0.0f);
                if (! isInput)
                    outputs.push_back (audioBuffers.size() - 1);
                lilv_instance_connect_port (instance, i, audioBuffers.back().data());
            }
            else if (lilv_port_is_a (plugin, port, control))
            {
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                atoms[i].assign (8192 / 8, 0);
                if (isInput)
                    midiIn = i;
                else
                    atomOuts.push_back (i);
                lilv_instance_connect_port (instance, i, atoms[i].data());
            }
            else
            {
                lilv_instance_connect_port (instance, i, nullptr);
            }
        }

        lilv_node_free (audio);
        lilv_node_free (control);
        lilv_node_free (atom);
        lilv_node_free (input);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr; }

    /** Gives the instance its state through its state interface; false when it has none
        or refuses it. */
    bool restore (const std::vector<StateItem>& items)
    {
        if (items.empty())
            return true;
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr || state->restore == nullptr)
            return false;
        restoring = &items;
        const auto status = state->restore (lilv_instance_get_handle (instance), retrieve, this,
                                            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featurePointers.data());
        restoring = nullptr;
        return status == LV2_STATE_SUCCESS;
    }

    /** Strikes note 36 now and then until the output sounds: a plug-in that loads on a
        thread of its own is ready only then. False after a minute of silence. */
    bool waitUntilSounding()
    {
        const double start = nowMs();
        for (int block = 0; nowMs() - start < 60000.0; ++block)
        {
            if (run (block % 64 == 0 ? std::vector<int> { 36 } : std::vector<int> {}) > 0.0f)
                return true;
            if (block % 64 == 63)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));   // the loader's turn on a pinned core
        }
        return false;
    }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    /** Runs one block with the given notes struck at its start; the output's peak, or
        0 without `measurePeak` (a timed block: scanning a plug-in's outputs is the
        host's work, and it grows with the number of outputs). */
    float run (const std::vector<int>& notes, bool measurePeak = true, const std::vector<int>& releases = {})
    {
        // Looked up once: a string lookup per block is host work inside the timing.
        static const LV2_URID sequence = urids.map (LV2_ATOM__Sequence);
        static const LV2_URID midiEvent = urids.map (LV2_MIDI__MidiEvent);
        static const LV2_URID chunk = urids.map (LV2_ATOM__Chunk);

        if (midiIn < atoms.size() && ! atoms[midiIn].empty())
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (atoms[midiIn].data());
            seq->atom.type = sequence;
            seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
            seq->body.unit = 0;
            seq->body.pad = 0;
            auto append = [&] (uint8_t status, int note, uint8_t velocity)
            {
                struct { LV2_Atom_Event event; uint8_t msg[3]; } ev {};
                ev.event.time.frames = 0;
                ev.event.body.type = midiEvent;
                ev.event.body.size = 3;
                ev.msg[0] = status;
                ev.msg[1] = (uint8_t) note;
                ev.msg[2] = velocity;
                lv2_atom_sequence_append_event (seq, (uint32_t) (atoms[midiIn].size() * 8 - sizeof (LV2_Atom)), &ev.event);
            };
            for (int note : releases)
                append (0x80, note, 0);
            for (int note : notes)
                append (0x90, note, 100);
        }
        for (auto i : atomOuts)
        {
            auto* out = reinterpret_cast<LV2_Atom*> (atoms[i].data());
            out->type = chunk;
            out->size = (uint32_t) (atoms[i].size() * 8 - sizeof (LV2_Atom));
        }

        lilv_instance_run (instance, blockSize);

        if (worker != nullptr)
        {
            auto pending = std::move (responses);
            responses.clear();
            for (auto& r : pending)
                worker->work_response (lilv_instance_get_handle (instance), (uint32_t) r.size(), r.data());
            if (worker->end_run != nullptr)
                worker->end_run (lilv_instance_get_handle (instance));
        }

        float peak = 0.0f;
        if (measurePeak)
            for (auto o : outputs)
                for (float s : audioBuffers[o])
                    peak = std::max (peak, std::abs (s));
        return peak;
    }

    double sampleRate;

private:
    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        // Work is done at once on the calling thread; its responses are delivered after run.
        auto* self = static_cast<Instance*> (h);
        if (self->worker == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;

        return self->worker->work (lilv_instance_get_handle (self->instance), respond, self, size, data);
    }

    static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto* self = static_cast<Instance*> (h);
        if (self->restoring == nullptr)
            return nullptr;
        for (const auto& item : *self->restoring)
        {
            if (urids.map (item.key.c_str()) != key)
                continue;
            *size = item.value.size();
            *type = urids.map (item.type.c_str());
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return item.value.data();
        }
        return nullptr;
    }

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Instance*> (h);
        const auto* bytes = static_cast<const uint8_t*> (data);
        self->responses.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* worker = nullptr;
    bool active = false;

    LV2_URID_Map mapFeature {};
    LV2_URID_Unmap unmapFeature {};
    LV2_Worker_Schedule schedule {};
    int32_t minBlock = 1, maxBlock = blockSize;
    float rateValue = 48000.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featurePointers;

    std::vector<std::vector<float>> audioBuffers;
    std::vector<size_t> outputs;
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atoms;
    uint32_t midiIn = (uint32_t) -1;
    std::vector<uint32_t> atomOuts;
    std::vector<std::vector<uint8_t>> responses;
    const std::vector<StateItem>* restoring = nullptr;
};

//==============================================================================
struct Figures
{
    std::vector<double> idleNs, idlePercent, createMs, firstBlockMs, readyMs, rssMiB, busyNs441, busyNs48;
    bool sounded = false;
};

struct Peer
{
    std::string uri;
    const LilvPlugin* plugin = nullptr;
    std::vector<StateItem> state;
    bool sounds = true;   // false: it stayed silent when first tried, so nothing waits for it
};

/** Seconds of audio per measurement run. */
constexpr double measureSeconds = 2.0;

/** Mean nanoseconds per block over `seconds` of audio at rate, with notes 36-51
    each re-struck 8 times a second (busy) or none (idle); with `release`, each note
    is also released a block after its strike. */
double blockCost (Instance& inst, double rate, bool busy, double seconds = measureSeconds, bool release = false)
{
    const int blocks = (int) (seconds * rate / blockSize);
    const double strikeEvery = rate / 8.0;   // frames between strikes of one note
    double nextStrike = 0.0;
    std::vector<int> notes;

    // Warm up: voices started, caches filled.
    for (int b = 0; b < blocks / 4; ++b)
        inst.run (busy && b % 4 == 0 ? std::vector<int> { 36 + b % 16 } : std::vector<int> {}, false);

    std::vector<int> releases;
    const double start = nowMs();
    for (int b = 0; b < blocks; ++b)
    {
        releases.clear();
        if (release)
            releases.swap (notes);
        notes.clear();
        const double blockEnd = (b + 1) * (double) blockSize;
        while (busy && nextStrike < blockEnd)
        {
            for (int n = 36; n <= 51; ++n)
                notes.push_back (n);
            nextStrike += strikeEvery;
        }
        inst.run (notes, false, releases);
    }
    return (nowMs() - start) * 1.0e6 / blocks;
}

/** Runs silent blocks until the output has been silent for a second of audio (the
    notes struck while waiting have died away); false after 30 s of audio. */
bool runUntilSilent (Instance& inst)
{
    const int second = (int) (inst.sampleRate / blockSize);
    for (int block = 0, silent = 0; block < 30 * second; ++block)
    {
        silent = inst.run ({}) > 0.0f ? 0 : silent + 1;
        if (silent >= second)
            return true;
    }
    return false;
}

/** An instance given its state, activated, waited for until it sounds, then left until
    silent again: loaded and idle, as in a session; nullptr when it never sounds. */
std::unique_ptr<Instance> loadedInstance (LilvWorld* world, const Peer& peer, double rate)
{
    auto inst = std::make_unique<Instance> (world, peer.plugin, rate);
    if (! inst->isValid() || ! inst->restore (peer.state))
        return nullptr;
    inst->activate();
    if (peer.sounds && (! inst->waitUntilSounding() || ! runUntilSilent (*inst)))
        return nullptr;
    return inst;
}

/** Resident memory each of four further instances adds, all alive, each loaded and
    played for a second. */
double residentPerInstanceMiB (LilvWorld* world, const Peer& peer)
{
    constexpr int count = 4;
    ::malloc_trim (0);   // what earlier instances freed goes back to the system first
    const double before = measures::residentMiB();
    std::vector<std::unique_ptr<Instance>> alive;
    for (int i = 0; i < count; ++i)
    {
        alive.push_back (loadedInstance (world, peer, 48000.0));
        if (alive.back() == nullptr)
            return 0.0;
        for (int b = 0; b < (int) (48000 / blockSize); ++b)
            alive.back()->run (b % 24 == 0 ? std::vector<int> { 36 + (b / 24) % 16 } : std::vector<int> {});
    }
    return (measures::residentMiB() - before) / count;
}

/** The plug-in of that URI among `all`; a miss is reported on stderr. */
const LilvPlugin* findPlugin (LilvWorld* world, const LilvPlugins* all, const std::string& uri)
{
    LilvNode* node = lilv_new_uri (world, uri.c_str());
    const LilvPlugin* p = lilv_plugins_get_by_uri (all, node);
    lilv_node_free (node);
    if (p == nullptr)
        std::fprintf (stderr, "not found: %s\n", uri.c_str());
    return p;
}

//==============================================================================
// The sample voice beside drumkv1 (--voice).

constexpr double voiceRate = 44100.0;
constexpr int voiceStrikes = 4;     // strikes of all 16 notes per instance and round

/** Blocks from a strike of notes 36-51 until the output first falls silent (at most
    30 s of audio), then until silent for a second. */
int soundingBlocks (Instance& inst)
{
    std::vector<int> all;
    for (int n = SampleSet::firstNote; n < SampleSet::firstNote + SampleSet::numNotes; ++n)
        all.push_back (n);
    int blocks = 0;
    for (bool sounding = inst.run (all) > 0.0f; sounding && blocks < (int) (30 * voiceRate / blockSize); ++blocks)
        sounding = inst.run ({}) > 0.0f;
    runUntilSilent (inst);
    return blocks;
}

/** Mean nanoseconds per block over `timed` blocks that start `skip` blocks after a
    strike of the first `pads` notes from 36 on (one voice per pad), the mean of
    voiceStrikes strikes; each strike dies away before the next. 0 when the output is
    silent right after them. */
double voiceBlockCost (Instance& inst, int pads, int skip, int timed)
{
    std::vector<int> notes;
    for (int n = SampleSet::firstNote; n < SampleSet::firstNote + pads; ++n)
        notes.push_back (n);

    double total = 0.0;
    for (int strike = 0; strike < voiceStrikes; ++strike)
    {
        inst.run (notes, false);
        for (int b = 1; b < skip; ++b)
            inst.run ({}, false);

        const double start = nowMs();
        for (int b = 0; b < timed; ++b)
            inst.run ({}, false);
        total += nowMs() - start;

        if (inst.run ({}) <= 0.0f)
            return 0.0;
        runUntilSilent (inst);
    }
    return total * 1.0e6 / (voiceStrikes * timed);
}

/** This plug-in at each quality level and drumkv1 playing the same samples at 44.1 kHz:
    nanoseconds per voice-frame in interleaved rounds, and their per-round ratios. */
int measureVoices (LilvWorld* world, const LilvPlugins* all, int rounds)
{
    // Two seconds, slowly decaying: every voice still sounds through the timed blocks.
    const SampleSet samples (2.0, 1.5);
    if (! samples.isValid())
    {
        std::fprintf (stderr, "cannot write the sample files in /tmp\n");
        return 1;
    }

    const std::string drumkv1Uri = "http://drumkv1.sourceforge.net/lv2";
    const auto* ours = findPlugin (world, all, TAMBERLO_LV2_URI);
    const auto* drumkv1 = findPlugin (world, all, drumkv1Uri);
    if (ours == nullptr || drumkv1 == nullptr)
        return 1;

    const std::string stateKey = std::string (TAMBERLO_LV2_URI) + ":StateString";
    std::vector<std::pair<std::string, Peer>> peers;
    for (const char* level : { "Eco", "Standard", "Studio" })
        peers.push_back ({ std::string ("tamberlo ") + level,
                           Peer { TAMBERLO_LV2_URI, ours, { { stateKey, LV2_ATOM__String, samples.tamberloState (level) } } } });
    peers.push_back ({ "drumkv1", Peer { drumkv1Uri, drumkv1, stateFor (drumkv1Uri, samples) } });

    // The timed blocks: from the 8th after the strike while every plug-in still sounds.
    constexpr int skip = 8;
    int timed = 1 << 30;
    for (const auto& [label, peer] : peers)
    {
        auto inst = loadedInstance (world, peer, voiceRate);
        if (inst == nullptr)
        {
            std::fprintf (stderr, "%s: cannot instantiate, refuses its state or stays silent\n", label.c_str());
            return 1;
        }
        const int sounding = soundingBlocks (*inst);
        std::printf ("%-20s sounds %d blocks after a strike\n", label.c_str(), sounding);
        timed = std::min (timed, sounding * 3 / 4 - skip);
    }
    if (timed < 16)
    {
        std::fprintf (stderr, "the voices end too soon to be measured\n");
        return 1;
    }
    std::printf ("timed: blocks %d to %d after the strike, %d strikes per round, 16 voices\n", skip, skip + timed, voiceStrikes);

    // One pad struck (the voice alone) and all 16 (one voice on each pad).
    // A third figure: what each voice past the first adds (16 pads less 1, over 15),
    // without the work that runs once whenever anything sounds.
    constexpr int padCounts[] = { 1, SampleSet::numNotes };
    std::vector<std::vector<double>> perVoiceFrame[3], idle (peers.size()), wholeBlock (peers.size());
    for (auto& v : perVoiceFrame)
        v.resize (peers.size());

    for (int round = 0; round < rounds; ++round)
    {
        for (size_t k = 0; k < peers.size(); ++k)
        {
            auto inst = loadedInstance (world, peers[k].second, voiceRate);
            const double idleNs = blockCost (*inst, voiceRate, false);
            idle[k].push_back (idleNs);
            double blockNs[2] {};
            for (int c = 0; c < 2; ++c)
            {
                blockNs[c] = voiceBlockCost (*inst, padCounts[c], skip, timed);
                if (blockNs[c] <= 0.0)
                {
                    std::fprintf (stderr, "%s fell silent in the timed blocks\n", peers[k].first.c_str());
                    return 1;
                }
                perVoiceFrame[c][k].push_back ((blockNs[c] - idleNs) / (padCounts[c] * blockSize));
            }
            perVoiceFrame[2][k].push_back ((blockNs[1] - blockNs[0]) / ((padCounts[1] - padCounts[0]) * blockSize));

            // What a host sees: whole blocks, the idle work included, while the 16 notes
            // are played 8 times a second as a clip plays them (each note released a
            // block after its strike), every strike on top of what still sounds.
            runUntilSilent (*inst);
            wholeBlock[k].push_back (blockCost (*inst, voiceRate, true, 4.0, true));
        }
        std::fprintf (stderr, "round %d of %d\n", round + 1, rounds);
    }

    std::printf ("\nns per voice-frame at 44.1 kHz, the instance's idle block taken out (medians; ratios: per-round)\n");
    std::printf ("%-20s %14s %10s %9s %10s %9s %12s %9s\n", "", "idle ns/block", "1 pad", "x drumkv1", "16 pads",
                 "x drumkv1", "added voice", "x drumkv1");
    for (size_t k = 0; k < peers.size(); ++k)
    {
        std::printf ("%-20s %14.1f", peers[k].first.c_str(), median (idle[k]));
        for (const auto& figure : perVoiceFrame)
            std::printf (" %10.2f %9.2f", median (figure[k]), measures::medianRatio (figure[k], figure.back()));
        std::printf ("\n");
    }

    std::printf ("\nwhole blocks at 44.1 kHz with notes 36-51 re-struck 8 times a second (what a host sees)\n");
    std::printf ("%-20s %14s %9s\n", "", "ns per block", "x drumkv1");
    for (size_t k = 0; k < peers.size(); ++k)
        std::printf ("%-20s %14.1f %9.2f\n", peers[k].first.c_str(), median (wholeBlock[k]),
                     measures::medianRatio (wholeBlock[k], wholeBlock.back()));
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    int rounds = 8;
    bool idleOnly = false, voices = false;
    std::vector<std::string> uris;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--idle") == 0)
            idleOnly = true;
        else if (std::strcmp (argv[i], "--voice") == 0)
            voices = true;
        else if (std::isdigit ((unsigned char) argv[i][0]))
            rounds = std::max (1, std::atoi (argv[i]));
        else
            uris.push_back (argv[i]);
    }
    if (voices)
    {
        LilvWorld* world = lilv_world_new();
        lilv_world_load_all (world);
        const int result = measureVoices (world, lilv_world_get_all_plugins (world), rounds);
        lilv_world_free (world);
        return result;
    }

    if (uris.empty())
        uris = { TAMBERLO_LV2_URI, "http://drumkv1.sourceforge.net/lv2",
                 "http://drumgizmo.org/lv2", "http://gareus.org/oss/lv2/avldrums#BlackPearl" };

    const SampleSet samples;
    if (! samples.isValid())
    {
        std::fprintf (stderr, "cannot write the sample files in /tmp\n");
        return 1;
    }

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    const LilvPlugins* all = lilv_world_get_all_plugins (world);

    std::vector<Peer> peers;
    for (const auto& uri : uris)
    {
        const LilvPlugin* p = findPlugin (world, all, uri);
        if (p == nullptr)
            return 1;
        peers.push_back ({ uri, p, stateFor (uri, samples) });
    }

    // A first instance of each stays alive: the figures are those of further instances.
    // The first one's own time until its first block (a note struck in it) is printed.
    std::vector<std::unique_ptr<Instance>> firsts;
    for (auto& peer : peers)
    {
        const double t0 = nowMs();
        auto first = std::make_unique<Instance> (world, peer.plugin, 48000.0);
        if (! first->isValid() || ! first->restore (peer.state))
        {
            std::fprintf (stderr, "cannot instantiate %s or it refuses its state\n", peer.uri.c_str());
            return 1;
        }
        first->activate();
        first->run ({ 36 });
        std::printf ("first instance of %s: %.1f ms until its first block\n", peer.uri.c_str(), nowMs() - t0);
        if (! first->waitUntilSounding() || ! runUntilSilent (*first))
        {
            peer.sounds = false;
            std::fprintf (stderr, "%s stays silent: its busy figures measure nothing\n", peer.uri.c_str());
        }
        firsts.push_back (std::move (first));
    }

    std::vector<Figures> figures (peers.size());
    for (int round = 0; round < rounds; ++round)
    {
        for (size_t k = 0; k < peers.size(); ++k)
        {
            auto& f = figures[k];
            const auto& peer = peers[k];

            // Idle on a loaded instance whose first notes have died away.
            // Alone, idle is timed longer: a tenth of a millisecond is easily disturbed.
            auto quiet = loadedInstance (world, peer, 48000.0);
            const double idleNs = blockCost (*quiet, 48000.0, false, idleOnly ? 10 * measureSeconds : measureSeconds);
            f.idleNs.push_back (idleNs);
            quiet.reset();
            f.idlePercent.push_back (idleNs * 1.0e-9 / (blockSize / 48000.0) * 100.0);
            if (idleOnly)
                continue;

            const double t0 = nowMs();
            auto inst = std::make_unique<Instance> (world, peer.plugin, 48000.0);
            const double created = nowMs();
            inst->restore (peer.state);
            inst->activate();
            f.sounded = inst->run ({ 36 }) > 0.0f || f.sounded;
            const double firstBlock = nowMs();
            if (peer.sounds)
                inst->waitUntilSounding();
            f.createMs.push_back (created - t0);
            f.firstBlockMs.push_back (firstBlock - t0);
            f.readyMs.push_back (nowMs() - t0);

            if (peer.sounds)
                runUntilSilent (*inst);
            f.busyNs48.push_back (blockCost (*inst, 48000.0, true) - idleNs);
            inst.reset();

            auto quiet441 = loadedInstance (world, peer, 44100.0);
            const double idle441 = blockCost (*quiet441, 44100.0, false);
            quiet441.reset();
            auto inst441 = loadedInstance (world, peer, 44100.0);
            f.busyNs441.push_back (blockCost (*inst441, 44100.0, true) - idle441);
            inst441.reset();

            f.rssMiB.push_back (residentPerInstanceMiB (world, peer));
        }
        std::fprintf (stderr, "round %d of %d\n", round + 1, rounds);
    }

    std::printf ("%-48s %9s %9s %9s %9s %9s %11s %11s %s\n", "plug-in (medians)", "idle %", "create", "1st blk", "ready",
                 "rss MiB", "busy48 ns/f", "busy44 ns/f", "1st blk sounds");
    for (size_t k = 0; k < peers.size(); ++k)
    {
        const auto& f = figures[k];
        std::printf ("%-48s %9.4f %7.2fms %7.2fms %7.2fms %9.2f %11.2f %11.2f %s\n", uris[k].c_str(), median (f.idlePercent),
                     median (f.createMs), median (f.firstBlockMs), median (f.readyMs), median (f.rssMiB),
                     median (f.busyNs48) / blockSize, median (f.busyNs441) / blockSize,
                     ! peers[k].sounds ? "never (silent)" : f.sounded ? "yes" : "no");
    }
    if (idleOnly)
        for (size_t k = 0; k < peers.size(); ++k)
            std::printf ("%-48s idle %.1f ns per block\n", uris[k].c_str(), median (figures[k].idleNs));
    if (peers.size() > 1)
    {
        const auto ratio = measures::medianRatio;
        const auto& a = figures[0];
        const auto& b = figures[1];
        std::printf ("\nper-round ratios to %s (medians):\n", uris[1].c_str());
        std::printf ("idle x%.2f  create x%.2f  first block x%.2f  ready x%.2f  rss x%.2f  busy48 x%.2f  busy44 x%.2f\n",
                     ratio (a.idlePercent, b.idlePercent), ratio (a.createMs, b.createMs), ratio (a.firstBlockMs, b.firstBlockMs),
                     ratio (a.readyMs, b.readyMs), ratio (a.rssMiB, b.rssMiB), ratio (a.busyNs48, b.busyNs48),
                     ratio (a.busyNs441, b.busyNs441));
    }

    firsts.clear();
    lilv_world_free (world);
    return 0;
}
