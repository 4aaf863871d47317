// The built LV2 plug-in beside other drum plug-ins, measured as a host sees them:
// each is loaded through lilv and driven with 256-frame blocks. Rounds interleave the
// plug-ins and every figure is the median of its rounds. Run by hand, pinned to one
// core (taskset -c N), with LV2_PATH naming this build's bundle folder first:
//
//   LV2_PATH=build/TamberloMax_artefacts/Release/LV2:/usr/lib/lv2 \
//     taskset -c 3 build/bench/lv2_peers [rounds] [uri...]
//
// Figures per plug-in:
// - idle: share of one core with no note sounding (default settings), 48 kHz, on an
//   instance that has not sounded yet;
// - create: instantiate alone, and create + activate + first block with a note, for an
//   instance made after a first one in the process;
// - rss: resident memory a further instance adds once it has run.
// - busy: cost per block with notes 36-51 re-struck 8 times a second, 44.1 and 48 kHz,
//   and that cost less the idle cost, per frame (what the plug-in's sounds cost).

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

long residentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return 0;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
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

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    /** Runs one block with the given notes struck at its start; the output's peak. */
    float run (const std::vector<int>& notes)
    {
        const LV2_URID sequence = urids.map (LV2_ATOM__Sequence);
        const LV2_URID midiEvent = urids.map (LV2_MIDI__MidiEvent);
        const LV2_URID chunk = urids.map (LV2_ATOM__Chunk);

        if (midiIn < atoms.size() && ! atoms[midiIn].empty())
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (atoms[midiIn].data());
            seq->atom.type = sequence;
            seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
            seq->body.unit = 0;
            seq->body.pad = 0;
            for (int note : notes)
            {
                struct { LV2_Atom_Event event; uint8_t msg[3]; } ev {};
                ev.event.time.frames = 0;
                ev.event.body.type = midiEvent;
                ev.event.body.size = 3;
                ev.msg[0] = 0x90;
                ev.msg[1] = (uint8_t) note;
                ev.msg[2] = 100;
                lv2_atom_sequence_append_event (seq, (uint32_t) (atoms[midiIn].size() * 8 - sizeof (LV2_Atom)), &ev.event);
            }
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
};

//==============================================================================
struct Figures
{
    std::vector<double> idlePercent, createMs, firstNoteMs, rssMiB, busyNs441, busyNs48;
    bool sounded = false;
};

/** Seconds of audio per measurement run. */
constexpr double measureSeconds = 2.0;

/** Mean nanoseconds per block over measureSeconds of audio at rate, with notes 36-51
    each re-struck 8 times a second (busy) or none (idle). */
double blockCost (Instance& inst, double rate, bool busy)
{
    const int blocks = (int) (measureSeconds * rate / blockSize);
    const double strikeEvery = rate / 8.0;   // frames between strikes of one note
    double nextStrike = 0.0;
    std::vector<int> notes;

    // Warm up: voices started, caches filled.
    for (int b = 0; b < blocks / 4; ++b)
        inst.run (busy && b % 4 == 0 ? std::vector<int> { 36 + b % 16 } : std::vector<int> {});

    const double start = nowMs();
    for (int b = 0; b < blocks; ++b)
    {
        notes.clear();
        const double blockEnd = (b + 1) * (double) blockSize;
        while (busy && nextStrike < blockEnd)
        {
            for (int n = 36; n <= 51; ++n)
                notes.push_back (n);
            nextStrike += strikeEvery;
        }
        inst.run (notes);
    }
    return (nowMs() - start) * 1.0e6 / blocks;
}

} // namespace

int main (int argc, char** argv)
{
    int rounds = 8;
    std::vector<std::string> uris;
    for (int i = 1; i < argc; ++i)
    {
        if (std::isdigit ((unsigned char) argv[i][0]))
            rounds = std::max (1, std::atoi (argv[i]));
        else
            uris.push_back (argv[i]);
    }
    if (uris.empty())
        uris = { TAMBERLO_LV2_URI, "http://drumkv1.sourceforge.net/lv2",
                 "http://drumgizmo.org/lv2", "http://gareus.org/oss/lv2/avldrums#BlackPearl" };

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    const LilvPlugins* all = lilv_world_get_all_plugins (world);

    std::vector<const LilvPlugin*> plugins;
    for (const auto& uri : uris)
    {
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        const LilvPlugin* p = lilv_plugins_get_by_uri (all, node);
        lilv_node_free (node);
        if (p == nullptr)
        {
            std::fprintf (stderr, "not found: %s\n", uri.c_str());
            return 1;
        }
        plugins.push_back (p);
    }

    // A first instance of each stays alive: the figures are those of further instances.
    std::vector<std::unique_ptr<Instance>> firsts;
    for (auto* p : plugins)
    {
        firsts.push_back (std::make_unique<Instance> (world, p, 48000.0));
        if (! firsts.back()->isValid())
        {
            std::fprintf (stderr, "cannot instantiate %s\n", lilv_node_as_uri (lilv_plugin_get_uri (p)));
            return 1;
        }
        firsts.back()->activate();
        firsts.back()->run ({ 36 });
    }

    std::vector<Figures> figures (plugins.size());
    for (int round = 0; round < rounds; ++round)
    {
        for (size_t k = 0; k < plugins.size(); ++k)
        {
            auto& f = figures[k];

            const long rssBefore = residentKiB();
            double t0 = nowMs();
            auto inst = std::make_unique<Instance> (world, plugins[k], 48000.0);
            const double created = nowMs();
            inst->activate();
            f.sounded = inst->run ({ 36 }) > 0.0f || f.sounded;
            const double firstBlock = nowMs();
            f.createMs.push_back (created - t0);
            f.firstNoteMs.push_back (firstBlock - t0);

            // Idle on an instance that has never sounded, so no tail rings in it.
            auto quiet = std::make_unique<Instance> (world, plugins[k], 48000.0);
            quiet->activate();
            const double idleNs = blockCost (*quiet, 48000.0, false);
            f.idlePercent.push_back (idleNs * 1.0e-9 / (blockSize / 48000.0) * 100.0);
            quiet.reset();

            f.busyNs48.push_back (blockCost (*inst, 48000.0, true) - idleNs);
            f.rssMiB.push_back ((residentKiB() - rssBefore) / 1024.0);
            inst.reset();

            auto quiet441 = std::make_unique<Instance> (world, plugins[k], 44100.0);
            quiet441->activate();
            const double idle441 = blockCost (*quiet441, 44100.0, false);
            quiet441.reset();
            auto inst441 = std::make_unique<Instance> (world, plugins[k], 44100.0);
            inst441->activate();
            f.busyNs441.push_back (blockCost (*inst441, 44100.0, true) - idle441);
        }
        std::fprintf (stderr, "round %d of %d\n", round + 1, rounds);
    }

    std::printf ("%-48s %9s %9s %9s %9s %11s %11s %s\n", "plug-in (medians)", "idle %", "create", "1st blk",
                 "rss MiB", "busy48 ns/f", "busy44 ns/f", "sounds");
    for (size_t k = 0; k < plugins.size(); ++k)
    {
        const auto& f = figures[k];
        std::printf ("%-48s %9.4f %7.2fms %7.2fms %9.2f %11.2f %11.2f %s\n", uris[k].c_str(), median (f.idlePercent),
                     median (f.createMs), median (f.firstNoteMs), median (f.rssMiB), median (f.busyNs48) / blockSize,
                     median (f.busyNs441) / blockSize, f.sounded ? "yes" : "no");
    }
    if (plugins.size() > 1)
    {
        std::printf ("\nratios to %s:\n", uris[1].c_str());
        const auto& b = figures[1];
        const auto& a = figures[0];
        std::printf ("idle x%.2f  create x%.2f  first block x%.2f  rss x%.2f  busy48 x%.2f  busy44 x%.2f\n",
                     median (a.idlePercent) / median (b.idlePercent), median (a.createMs) / median (b.createMs),
                     median (a.firstNoteMs) / median (b.firstNoteMs), median (a.rssMiB) / std::max (0.01, median (b.rssMiB)),
                     median (a.busyNs48) / median (b.busyNs48), median (a.busyNs441) / median (b.busyNs441));
    }

    firsts.clear();
    lilv_world_free (world);
    return 0;
}
