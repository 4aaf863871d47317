// Plays 16 pads into a plug-in host over JACK, the way a drummer's MIDI track would:
// notes 36-51 struck together every period (125 ms unless given), velocity 100, each
// released just before the next strike. Run by hand or by tools/measure_play_gui.sh;
// connect its port "play_pads:out" to the host's MIDI input with jack_connect. When it
// ends (SIGTERM or SIGINT) it prints the peak level heard on its audio input
// "play_pads:in", so that a run can show that the plug-in connected there sounded.
//
//   build/bench/play_pads [period ms] [client name]
//   build/bench/play_pads --drumkv1-state DIR
//
// The second form writes drumkv1's part: the 16 samples (notes 36-51) and a state
// folder naming them (DIR/state.ttl with DIR/manifest.ttl, loaded by jalv -l DIR, or
// from jalv's Presets menu as "play_pads" when DIR is in LV2_PATH), so that drumkv1
// plays the same strikes as a sampler with a sample on every pad.

#include "PeerSamples.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace
{
constexpr int firstNote = 36, numNotes = 16, velocity = 100;

std::atomic<bool> quit { false };

struct Player
{
    jack_port_t* port = nullptr;
    jack_port_t* input = nullptr;
    std::atomic<float> peak { 0.0f };
    jack_nframes_t period = 0;    // frames between strikes
    jack_nframes_t untilNext = 0; // frames until the next strike, from the next block's start
    bool sounding = false;

    /** Audio thread: writes the strikes that fall inside this block. */
    static int process (jack_nframes_t frames, void* arg)
    {
        auto& p = *static_cast<Player*> (arg);
        void* out = jack_port_get_buffer (p.port, frames);
        jack_midi_clear_buffer (out);
        while (p.untilNext < frames)
        {
            const auto at = p.untilNext;
            for (int n = firstNote; n < firstNote + numNotes; ++n)
            {
                if (p.sounding)
                {
                    const jack_midi_data_t off[3] = { 0x80, (jack_midi_data_t) n, 0 };
                    jack_midi_event_write (out, at, off, 3);
                }
                const jack_midi_data_t on[3] = { 0x90, (jack_midi_data_t) n, velocity };
                jack_midi_event_write (out, at, on, 3);
            }
            p.sounding = true;
            p.untilNext += p.period;
        }
        p.untilNext -= frames;

        const auto* heard = static_cast<const float*> (jack_port_get_buffer (p.input, frames));
        float m = p.peak.load (std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames; ++i)
            m = std::max (m, std::abs (heard[i]));
        p.peak.store (m, std::memory_order_relaxed);
        return 0;
    }
};

std::string base64 (const std::string& in)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3)
    {
        const unsigned v = (unsigned char) in[i] << 16 | (unsigned char) in[i + 1] << 8 | (unsigned char) in[i + 2];
        out += { digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63] };
    }
    if (i + 1 == in.size())
    {
        const unsigned v = (unsigned char) in[i] << 16;
        out += { digits[v >> 18], digits[(v >> 12) & 63], '=', '=' };
    }
    else if (i + 2 == in.size())
    {
        const unsigned v = (unsigned char) in[i] << 16 | (unsigned char) in[i + 1] << 8;
        out += { digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '=' };
    }
    return out;
}

/** drumkv1's samples and a state folder for jalv -l naming them. */
int writeDrumkv1State (const std::string& dir)
{
    for (int n = firstNote; n < firstNote + numNotes; ++n)
        if (! peersamples::writeDrumWav (dir + "/" + std::to_string (n) + ".wav", n))
        {
            std::fprintf (stderr, "cannot write the samples into %s\n", dir.c_str());
            return 1;
        }

    const std::string prefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                 "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                 "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";
    const std::string uri = "<http://drumkv1.sourceforge.net/lv2>";
    const bool ok = peersamples::writeText (dir + "/manifest.ttl", prefixes + "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo " + uri
                                                                       + " ;\n\trdfs:seeAlso <state.ttl> .\n")
                 && peersamples::writeText (dir + "/state.ttl",
                                            prefixes + "<>\n\trdfs:label \"play_pads\" ;\n\ta pset:Preset ;\n\tlv2:appliesTo " + uri + " ;\n\tstate:state [\n"
                                                + "\t\t<http://drumkv1.sourceforge.net/lv2#state> \""
                                                + base64 (peersamples::drumkv1State (dir, firstNote, numNotes))
                                                + "\"^^xsd:base64Binary\n\t] .\n");
    if (! ok)
        std::fprintf (stderr, "cannot write the state into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && std::string (argv[1]) == "--drumkv1-state")
        return writeDrumkv1State (argv[2]);

    const double periodMs = argc > 1 ? std::atof (argv[1]) : 125.0;
    const char* name = argc > 2 ? argv[2] : "play_pads";
    if (periodMs < 1.0)
    {
        std::fprintf (stderr, "usage: %s [period ms] [client name] | --drumkv1-state DIR\n", argv[0]);
        return 2;
    }

    jack_client_t* client = jack_client_open (name, JackNoStartServer, nullptr);
    if (client == nullptr)
    {
        std::fprintf (stderr, "no JACK server to connect to\n");
        return 1;
    }

    Player player;
    player.period = (jack_nframes_t) (jack_get_sample_rate (client) * periodMs / 1000.0);
    player.port = jack_port_register (client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    player.input = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (player.port == nullptr || player.input == nullptr || jack_set_process_callback (client, Player::process, &player) != 0
        || jack_activate (client) != 0)
    {
        std::fprintf (stderr, "cannot start the JACK client\n");
        jack_client_close (client);
        return 1;
    }

    std::signal (SIGTERM, [] (int) { quit = true; });
    std::signal (SIGINT, [] (int) { quit = true; });
    while (! quit)
        ::usleep (50000);

    jack_deactivate (client);
    jack_client_close (client);
    std::printf ("peak heard: %.3f\n", player.peak.load());
    return 0;
}
