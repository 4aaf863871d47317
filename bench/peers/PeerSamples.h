// What the peer programs give a sampler to play: short drum-like WAV files written
// to disk.

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace peersamples
{

inline bool writeText (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary);
    out << text;
    out.flush();
    return out.good();
}

/** Half a second (or `seconds`) at 48 kHz, 16 bits, mono: a pitched knock plus noise,
    decaying by e every 1 / `decayPerSecond` seconds, different for each note. */
inline bool writeDrumWav (const std::string& path, int note, double seconds = 0.5, double decayPerSecond = 12.0)
{
    constexpr int rate = 48000;
    const int frames = (int) (rate * seconds);
    std::vector<int16_t> pcm ((size_t) frames);
    uint32_t noise = 0x9e3779b9u * (uint32_t) note;
    const double hz = 60.0 * std::pow (2.0, (note - 36) / 6.0);
    for (int i = 0; i < frames; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const double t = i / (double) rate;
        const double v = std::exp (-t * decayPerSecond) * (0.6 * std::sin (2.0 * M_PI * hz * t) + 0.3 * ((noise >> 8) / 8388608.0 - 1.0));
        pcm[(size_t) i] = (int16_t) std::lround (std::clamp (v, -1.0, 1.0) * 32000.0);
    }
    auto le32 = [] (std::string& b, uint32_t v) { for (int k = 0; k < 4; ++k) b += (char) ((v >> (8 * k)) & 0xff); };
    auto le16 = [] (std::string& b, uint16_t v) { b += (char) (v & 0xff); b += (char) (v >> 8); };
    std::string b = "RIFF";
    le32 (b, (uint32_t) (36 + frames * 2));
    b += "WAVEfmt ";
    le32 (b, 16); le16 (b, 1); le16 (b, 1); le32 (b, rate); le32 (b, rate * 2); le16 (b, 2); le16 (b, 16);
    b += "data";
    le32 (b, (uint32_t) (frames * 2));
    b.append (reinterpret_cast<const char*> (pcm.data()), pcm.size() * 2);
    return writeText (path, b);
}

/** drumkv1's state: one element per note from firstNote on, each naming the sample
    file "<note>.wav" in the folder. */
inline std::string drumkv1State (const std::string& folder, int firstNote, int numNotes)
{
    std::string xml = "<!DOCTYPE drumkv1>\n<state>\n <elements>\n";
    for (int n = firstNote; n < firstNote + numNotes; ++n)
        xml += "  <element index=\"" + std::to_string (n) + "\">\n   <sample>" + folder + "/" + std::to_string (n)
             + ".wav</sample>\n  </element>\n";
    return xml + " </elements>\n</state>\n";
}

} // namespace peersamples
