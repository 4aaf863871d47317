#include "dsp/SincTables.h"
#include "dsp/KaiserWindow.h"
#include "dsp/DspMath.h"

#include <cmath>

// The kernels' design, apart from the tables that hold them, so that the program that
// writes the built tables (tools/tables) uses this very code.

namespace rmx
{

namespace
{
using dsp::pi;

constexpr double kaiserBeta (int n)
{
    return n == 8 ? 3.4056637159858103 : (n == 16 ? 7.5 : 15.582282666666668);
}
} // namespace

template <int N>
void SincTablesN<N>::design (float* out)
{
    const double beta = kaiserBeta (N);
    const double i0Beta = besselI0 (beta);
    constexpr int centre = N / 2 - 1;
    constexpr double half = N / 2;

    for (int i = 0; i < numFloats; ++i)
        out[i] = 0.0f;

    for (int v = 0; v < numVariants; ++v)
    {
        const double fc = v == 0 ? 1.0 : 1.0 / thresholds[v];

        for (int p = 0; p < numPhases; ++p)
        {
            float* taps = out + ((size_t) v * numPhases + (size_t) p) * N;

            // The full-band kernel at whole frames is an exact unit impulse.
            if (v == 0 && (p == 0 || p == numPhases - 1))
            {
                taps[p == 0 ? centre : centre + 1] = 1.0f;
                continue;
            }

            double raw[N];
            double sum = 0.0;

            for (int k = 0; k < N; ++k)
            {
                const double m = (double) (k - centre) - p / 256.0;
                const double arg = pi * fc * m;
                const double s = std::abs (arg) < 1e-12 ? 1.0 : std::sin (arg) / arg;
                const double u = m / half;
                const double w = kaiserWindow (u, beta, i0Beta);
                raw[k] = s * fc * w;
                sum += raw[k];
            }

            for (int k = 0; k < N; ++k)
                taps[k] = (float) (raw[k] / sum);
        }
    }
}

template void SincTablesN<8>::design (float*);
template void SincTablesN<16>::design (float*);
template void SincTablesN<32>::design (float*);

} // namespace rmx
