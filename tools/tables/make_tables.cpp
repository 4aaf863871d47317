// Writes the tables that never change (interpolation kernels, "Layers" wave tables,
// the drive's level compensation, and the compensation fits at the common rates)
// into one file in the layout of dsp/GeneratedTables.h, which the build assembles into
// the program. Usage: make_tables <output file>. The file is written whole under a
// temporary name and renamed into place, so a stopped build leaves no half file.

#include "dsp/GeneratedTables.h"
#include "dsp/Oversampling.h"
#include "dsp/SincTables.h"
#include "engine/channel/DriveTableDesign.h"
#include "engine/layers/LayerWaveTables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// This program makes the built tables, so it holds none: the design code it shares
// with the library computes every value.
rmx::dsp::generated::Floats rmx::dsp::generated::table (Table) noexcept
{
    return {};
}

namespace
{
using rmx::dsp::generated::Layout;
using rmx::dsp::generated::Table;

bool writeAll (int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const char*> (data);
    while (size > 0)
    {
        const ssize_t n = ::write (fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= (size_t) n;
    }
    return true;
}

bool writeFile (const std::string& path, const std::vector<char>& bytes)
{
    const std::string temporary = path + ".part";
    const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll (fd, bytes.data(), bytes.size()) && ::fsync (fd) == 0;
    const bool closed = ::close (fd) == 0;
    if (written && closed && ::rename (temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink (temporary.c_str());
    return false;
}

template <int N>
std::vector<float> sincKernels()
{
    std::vector<float> t ((size_t) rmx::SincTablesN<N>::numFloats);
    rmx::SincTablesN<N>::design (t.data());
    return t;
}
void append (std::vector<float>& t, const rmx::AdaaCompensation& c)
{
    float f[rmx::AdaaCompensation::numFloats];
    c.toFloats (f);
    t.insert (t.end(), f, f + rmx::AdaaCompensation::numFloats);
}

std::vector<float> adaaDesigns()
{
    using rmx::AdaaCompensation;
    std::vector<float> t;
    for (double rate : rmx::dsp::generated::builtRates)
        for (const auto& key : AdaaCompensation::builtKeys)
            append (t, AdaaCompensation::designFit (rate, key[0], key[1]));
    return t;
}

std::vector<float> tapeTables()
{
    using rmx::AdaaCompensation;
    std::vector<float> t;
    for (double rate : rmx::dsp::generated::builtRates)
        for (int factor : { 2, 8 })
        {
            AdaaCompensation entries[rmx::drivetables::numTapeEntries];
            rmx::drivetables::designTapeTable (rate, factor, entries);
            for (const auto& e : entries)
                append (t, e);
        }
    return t;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: make_tables <output file>\n");
        return 2;
    }

    std::vector<float> tables[(size_t) Table::count];
    tables[(size_t) Table::sinc8] = sincKernels<8>();
    tables[(size_t) Table::sinc16] = sincKernels<16>();
    tables[(size_t) Table::sinc32] = sincKernels<32>();
    tables[(size_t) Table::waves].resize (rmx::layergen::WaveTables::numFloats());
    rmx::layergen::WaveTables::design (tables[(size_t) Table::waves].data());
    tables[(size_t) Table::driveLevels].resize (rmx::drivetables::numShapedTypes * rmx::drivetables::numLevelEntries);
    rmx::drivetables::designLevels (tables[(size_t) Table::driveLevels].data());
    tables[(size_t) Table::adaaDesigns] = adaaDesigns();
    tables[(size_t) Table::tapeTables] = tapeTables();

    Layout layout {};
    layout.magicValue = Layout::magic;
    layout.numTables = (std::uint32_t) Table::count;

    std::vector<char> bytes (Layout::dataOffset, 0);
    std::uint64_t offset = 0;
    for (size_t t = 0; t < (size_t) Table::count; ++t)
    {
        // Each table starts on a 64-byte line.
        while ((offset * sizeof (float)) % 64 != 0)
        {
            bytes.insert (bytes.end(), sizeof (float), 0);
            ++offset;
        }
        layout.entries[t] = { offset, (std::uint64_t) tables[t].size() };
        const auto* p = reinterpret_cast<const char*> (tables[t].data());
        bytes.insert (bytes.end(), p, p + tables[t].size() * sizeof (float));
        offset += tables[t].size();
    }
    std::memcpy (bytes.data(), &layout, sizeof layout);

    if (! writeFile (argv[1], bytes))
    {
        std::perror (argv[1]);
        return 1;
    }
    return 0;
}
