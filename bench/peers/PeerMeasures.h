// What the peer programs measure alike: wall time, resident memory, medians of rounds
// and per-round ratios.

#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace measures
{

inline double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
}

/** The process's resident memory in MiB. */
inline double residentMiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atof (line.c_str() + 6) / 1024.0;
    return 0.0;
}

inline double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

/** The median of a[i] / b[i] over the rounds both have: the rounds interleave the
    plug-ins, so each ratio compares figures taken under the same conditions. */
inline double medianRatio (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        r.push_back (a[i] / std::max (1.0e-9, b[i]));
    return median (r);
}

} // namespace measures
