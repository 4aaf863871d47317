/*
 * Designs elliptic half-band filters, runs them in cascade to raise or lower a signal's rate by 2,
 * 4 or 8, and fits small one-pole, one-zero filters to a target response in decibels.
 * OversamplingDesign::make turns a rate and factor into stages; a chain's setDesign checks them
 * against its room and points its slots at them in reverse order; process then carries each sample
 * through the slots. Chains hold pointers, so a design must outlive the chains set to it. The
 * fitting part stands apart: design answers from built tables, then a locked cache, then a fresh
 * simplex search.
 */
#include "dsp/Oversampling.h"
#include "dsp/DspMath.h"
#include "dsp/GeneratedTables.h"
#include "dsp/ProcessWideCache.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <mutex>

namespace rmx
{

namespace
{
using dsp::pi;

// Theta-function series of the elliptic half-band design: terms are added until one
// below 1e-100 in magnitude has been added, 64 at most.
double thetaNumerator (double q, int order, int c)
{
    double acc = 0.0;

    for (int j = 0; j < 64; ++j)
    {
        const double sign = (j & 1) != 0 ? -1.0 : 1.0;
        // The powers of q run 0, 2, 6, 12, so for q well below 1 a handful of terms is enough.
        const double term = sign * std::pow (q, (double) (j * (j + 1)))
                                 * std::sin ((2 * j + 1) * c * pi / order);
        acc += term;

        if (std::abs (term) < 1e-100)
            break;
    }

    return acc;
}

double thetaDenominator (double q, int order, int c)
{
    double acc = 0.0;

    // Starts at j = 1 because the caller adds 0.5 for the j = 0 term. Both series leave out the
    // same factor of 2, which cancels in their ratio.
    for (int j = 1; j < 64; ++j)
    {
        const double sign = (j & 1) != 0 ? -1.0 : 1.0;
        const double term = sign * std::pow (q, (double) (j * j))
                                 * std::cos (2 * j * c * pi / order);
        acc += term;

        if (std::abs (term) < 1e-100)
            break;
    }

    return acc;
}
} // namespace

//==============================================================================
HalfbandCoefficients HalfbandCoefficients::design (double attenuation, double transitionWidth)
{
    HalfbandCoefficients h;

    // The limits keep k strictly between 0 and 1; at either end the divisions by k or the
    // logarithm of q below would break down.
    const double tw = std::clamp (transitionWidth, 0.0001, 0.4999);

    const double kRoot = std::tan ((1.0 - 2.0 * tw) * pi / 4.0);
    const double k = kRoot * kRoot;
    const double kk = std::pow (1.0 - k * k, 0.25);
    const double e = 0.5 * (1.0 - kk) / (1.0 + kk);
    const double e4 = e * e * e * e;
    const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));

    // Decibels to a power ratio: 120 dB gives 1e-12.
    const double a = std::pow (10.0, -attenuation / 10.0);
    const double hh = a / (1.0 - a);
    const double orderReal = std::ceil (std::log (hh * hh / 16.0) / std::log (q));

    // Requests under about 1 dB (or not a number) give no usable order: they get the
    // smallest stage rather than an undefined conversion to int.
    int order = 3;
    // The | 1 makes the order odd, so 16 becomes 17, and the cap at 33 keeps numCoefs within 16.
    // The cap is applied before the cast, so a huge estimate cannot overflow int. At 120 dB and a
    // transition of 0.1, q is about 0.0204 and the estimate 14.9, giving order 15 and 7
    // coefficients.
    if (orderReal >= 2.0)
        order = std::min (33, (int) std::min (orderReal, 33.0) | 1);

    h.numCoefs = (order - 1) / 2;

    for (int c = 1; c <= h.numCoefs; ++c)
    {
        const double num = thetaNumerator (q, order, c) * std::pow (q, 0.25);
        const double den = thetaDenominator (q, order, c) + 0.5;
        const double ww = num / den;
        const double w = ww * ww;
        const double x = std::sqrt ((1.0 - w * k) * (1.0 - w / k)) / (1.0 + w);
        // The index decides the path: runPaths and stagePhase take even entries for path 0 and odd
        // ones for path 1, so the order of the coefficients must not change.
        h.coefs[c - 1] = (float) ((1.0 - x) / (1.0 + x));
    }

    // The attenuation really reached, from the rounded order: the 120 dB example with order 15
    // comes to about 120.8 dB. When the cap at 33 took effect it can be lower than requested.
    const double r = std::exp (std::log (q) * order / 2.0);
    h.attenuationDb = -10.0 * std::log10 (4.0 * r / (1.0 + 4.0 * r));
    h.transition = tw;
    return h;
}

//==============================================================================
OversamplingDesign OversamplingDesign::make (double sampleRate, int factor, double attenuation)
{
    OversamplingDesign d;
    d.factor = 1;
    d.numStages = 0;

    // The band to keep ends at p. A stage whose higher rate is r must pass up to p and stop from r
    // / 2 - p, which is a transition of 0.5 - 2p / r. At 48000 Hz the x2 stage gets 0.083, the x4
    // stage 0.292 and the x8 stage 0.396, so the last entry of stages is the steepest and longest.
    // Factors in between round down (5 gives 4), and below 2 there are no stages.
    const double p = std::min (0.4535 * sampleRate, 20000.0);
    const double P = 2.0 * p;

    if (factor >= 8)
    {
        d.factor = 8;
        d.numStages = 3;
        d.stages[0] = HalfbandCoefficients::design (attenuation, 0.5 - P / (8.0 * sampleRate));
        d.stages[1] = HalfbandCoefficients::design (attenuation, 0.5 - P / (4.0 * sampleRate));
        d.stages[2] = HalfbandCoefficients::design (attenuation, 0.5 - P / (2.0 * sampleRate));
    }
    else if (factor >= 4)
    {
        d.factor = 4;
        d.numStages = 2;
        d.stages[0] = HalfbandCoefficients::design (attenuation, 0.5 - P / (4.0 * sampleRate));
        d.stages[1] = HalfbandCoefficients::design (attenuation, 0.5 - P / (2.0 * sampleRate));
    }
    else if (factor >= 2)
    {
        d.factor = 2;
        d.numStages = 1;
        d.stages[0] = HalfbandCoefficients::design (attenuation, 0.5 - P / (2.0 * sampleRate));
    }

    return d;
}

const OversamplingDesign& OversamplingDesign::shared (double sampleRate, int factor, double attenuationDb)
{
    // Compared bit for bit, so that a request that is not a number finds its entry too.
    struct Key
    {
        double rate;
        double attenuation;
        int factor;

        bool operator== (const Key& o) const noexcept
        {
            // Compared member by member, because padding bytes in the struct would have no defined
            // value. As bits, 0.0 and -0.0 are different keys.
            return std::memcmp (&rate, &o.rate, sizeof (double)) == 0 && factor == o.factor
                && std::memcmp (&attenuation, &o.attenuation, sizeof (double)) == 0;
        }
    };

    // Never deleted, so destructors running at exit cannot take the cache away from a chain that
    // still points into a design.
    static auto* cache = new dsp::ProcessWideCache<Key, OversamplingDesign>();
    return cache->get (Key { sampleRate, attenuationDb, factor }, [&] { return make (sampleRate, factor, attenuationDb); });
}

//==============================================================================
double stagePhase (const HalfbandCoefficients& stage, double omega)
{
    using C = std::complex<double>;
    // omega is in radians per sample at the stage's higher rate. The sections run at the lower
    // rate, so their one-sample delay is z^-2 here.
    const C zm2 = std::polar (1.0, -2.0 * omega);

    C p0 (1.0, 0.0), p1 (1.0, 0.0);

    for (int i = 0; i < stage.numCoefs; ++i)
    {
        const double a = stage.coefs[i];
        const C section = (a + zm2) / (1.0 + a * zm2);

        if ((i & 1) == 0)
            p0 *= section;
        else
            p1 *= section;
    }

    // Path 0 is one higher-rate sample ahead of path 1, hence its factor e^jw. The phase is
    // therefore relative to the later sample of each pair, and it wraps to -pi..pi, so a caller
    // following it over frequency has to unwrap it.
    const C h = 0.5 * (p1 + std::polar (1.0, omega) * p0);
    return std::atan2 (h.imag(), h.real());
}

//==============================================================================
namespace
{
// Runs both allpass paths of a stage on their inputs, in place. The two chains are
// independent, so stepping them side by side lets the processor overlap them; each
// value still follows the sequential recurrence exactly. xi and yo hold the
// sections' last inputs and outputs.
inline void runPaths (const HalfbandCoefficients& stage, float* xi, float* yo, float& path0, float& path1) noexcept
{
    const int n = stage.numCoefs;
    const float* c = stage.coefs;

    float s0 = path0, s1 = path1;
    int i = 0;

    for (; i + 1 < n; i += 2)
    {
        // First-order allpass, y = c (x - y1) + x1. Both outputs are computed from the old states
        // before the lines below overwrite them, and each output becomes the input of the next
        // section of its path.
        const float y0 = (s0 - yo[i]) * c[i] + xi[i];
        const float y1 = (s1 - yo[i + 1]) * c[i + 1] + xi[i + 1];
        xi[i] = s0;
        yo[i] = y0;
        xi[i + 1] = s1;
        yo[i + 1] = y1;
        s0 = y0;
        s1 = y1;
    }

    // With an odd count the section left over belongs to path 0: of 7 coefficients, path 0 runs
    // four and path 1 three.
    if (i < n)
    {
        const float y0 = (s0 - yo[i]) * c[i] + xi[i];
        xi[i] = s0;
        yo[i] = y0;
        s0 = y0;
    }

    path0 = s0;
    path1 = s1;
}

// Slot K of a chain: its stage and its states.
template <int K, typename Chain>
inline void runSlot (Chain& chain, float& path0, float& path1) noexcept
{
    // A slot's block holds capacity (K) last inputs, then as many last outputs. The split follows
    // the capacity, not the number of coefficients in use.
    float* xi = chain.states + Chain::offset (K);
    runPaths (*chain.slots[K].coefficients, xi, xi + Chain::capacity (K), path0, path1);
}

// x2 up: both paths start from s; path 0 gives the earlier output.
template <int K, typename Chain>
inline void upStage (Chain& chain, float s, float* out) noexcept
{
    float a = s, b = s;
    runSlot<K> (chain, a, b);
    out[0] = a;
    out[1] = b;
}

// x2 down: path 0 takes the later input, path 1 the earlier one.
template <int K, typename Chain>
inline float downStage (Chain& chain, const float* in) noexcept
{
    float a = in[1], b = in[0];
    runSlot<K> (chain, a, b);
    // Each allpass path passes a constant unchanged, so the half keeps the gain at 0 Hz at 1.
    // upStage needs no such factor, as each path there supplies its own output sample.
    return 0.5f * (a + b);
}

void copySamples (const float* in, float* out, int n) noexcept
{
    // memmove, since the buffers may overlap; the test on n keeps a negative count from becoming a
    // huge size.
    if (in != out && n > 0)
        std::memmove (out, in, (size_t) n * sizeof (float));
}

constexpr int stagesForFactor (int factor) noexcept
{
    return factor == 8 ? 3 : factor == 4 ? 2 : factor == 2 ? 1 : 0;
}
} // namespace

//==============================================================================
template <int S, int N, int F>
bool HalfbandChain<S, N, F>::fits (const OversamplingDesign& design) noexcept
{
    const int numStages = design.numStages;

    // The factor is checked apart from numStages because process switches on the factor alone. A
    // chain with S = 2 refuses factor 8.
    if (numStages < 0 || numStages > S || stagesForFactor (design.factor) > S)
        return false;

    // Stage numStages - 1 runs at twice the base rate, in slot 0.
    for (int s = 0; s < numStages; ++s)
        if (design.stages[s].numCoefs > capacity (numStages - 1 - s))
            return false;

    return true;
}

template <int S, int N, int F>
bool HalfbandChain<S, N, F>::setDesign (const OversamplingDesign& design) noexcept
{
    const bool taken = fits (design);
    // A refused design leaves a working chain: with factor 1, process just copies its input.
    factor = taken ? design.factor : 1;
    const int numStages = taken ? (int) design.numStages : 0;

    // Reverses the order: for x8, slot 0 takes stages[2], the steep one next to the base rate, and
    // slot 2 takes stages[0]. Unused slots get an empty stand-by stage, so no slot keeps a pointer
    // into the previous design.
    for (int k = 0; k < S; ++k)
        slots[k].coefficients = k < numStages ? &design.stages[numStages - 1 - k] : &noHalfbandStage;

    // The states belong to the former coefficients and must not feed the new ones.
    reset();
    return taken;
}

template <int S, int N, int F>
void HalfbandChain<S, N, F>::reset() noexcept
{
    std::fill (std::begin (states), std::end (states), 0.0f);
}

//==============================================================================
template <int S, int N, int F>
void BasicInterpolator<S, N, F>::process (const float* in, float* out, int n) noexcept
{
    auto& chain = *this;

    switch (this->factor)
    {
        case 2:
            // n counts input samples and out receives 2n. The buffers must not be the same: the
            // second output would overwrite in[1] before it is read.
            for (int i = 0; i < n; ++i)
                upStage<0> (chain, in[i], out + 2 * i);
            return;

        case 4:
            // The slots above S - 1 do not exist, so this code may only be compiled for chains
            // that have them. In a shorter chain the case falls to the plain copy.
            if constexpr (S >= 2)
            {
                for (int i = 0; i < n; ++i)
                {
                    float u[2];
                    upStage<0> (chain, in[i], u);
                    upStage<1> (chain, u[0], out + 4 * i);
                    upStage<1> (chain, u[1], out + 4 * i + 2);
                }
                return;
            }
            break;

        case 8:
            if constexpr (S >= 3)
            {
                for (int i = 0; i < n; ++i)
                {
                    float u[2], v[4];
                    // For each input, slot 0 runs once, slot 1 twice and slot 2 four times. Calls
                    // to the same slot must stay in time order, since each one advances that
                    // slot's states.
                    upStage<0> (chain, in[i], u);
                    upStage<1> (chain, u[0], v);
                    upStage<2> (chain, v[0], out + 8 * i);
                    upStage<2> (chain, v[1], out + 8 * i + 2);
                    upStage<1> (chain, u[1], v + 2);
                    upStage<2> (chain, v[2], out + 8 * i + 4);
                    upStage<2> (chain, v[3], out + 8 * i + 6);
                }
                return;
            }
            break;

        default:
            break;
    }

    copySamples (in, out, n);
}

template <int S, int N, int F>
void BasicDecimator<S, N, F>::process (const float* in, float* out, int n) noexcept
{
    auto& chain = *this;

    switch (this->factor)
    {
        case 2:
            // Here n counts output samples, and in holds 2n. Working in place is possible, because
            // the pair is read before out[i] is written and later pairs lie further on.
            for (int i = 0; i < n; ++i)
                out[i] = downStage<0> (chain, in + 2 * i);
            return;

        case 4:
            if constexpr (S >= 2)
            {
                for (int i = 0; i < n; ++i)
                {
                    const float* x = in + 4 * i;
                    // The elements of a braced list are evaluated left to right, which the states
                    // of slot 1 rely on; as function arguments the two calls could run in either
                    // order. The x8 case depends on the same rule.
                    const float d[2] = { downStage<1> (chain, x), downStage<1> (chain, x + 2) };
                    out[i] = downStage<0> (chain, d);
                }
                return;
            }
            break;

        case 8:
            if constexpr (S >= 3)
            {
                for (int i = 0; i < n; ++i)
                {
                    const float* x = in + 8 * i;
                    const float d[4] = { downStage<2> (chain, x), downStage<2> (chain, x + 2),
                                         downStage<2> (chain, x + 4), downStage<2> (chain, x + 6) };
                    const float e[2] = { downStage<1> (chain, d), downStage<1> (chain, d + 2) };
                    out[i] = downStage<0> (chain, e);
                }
                return;
            }
            break;

        default:
            break;
    }

    copySamples (in, out, n);
}

// The chains the engine uses: room for any design, and for the 120 dB and 140 dB designs.
template struct HalfbandChain<3, 16, 16>;
template struct BasicInterpolator<3, 16, 16>;
template struct BasicDecimator<3, 16, 16>;
template struct HalfbandChain<2, 10, 4>;
template struct BasicInterpolator<2, 10, 4>;
template struct BasicDecimator<2, 10, 4>;
// The member functions are defined in this file, so other files can link only the sizes listed
// here. This size has an interpolator but no decimator.
template struct HalfbandChain<3, 10, 4>;
template struct BasicInterpolator<3, 10, 4>;
template struct HalfbandChain<3, 11, 5>;
template struct BasicInterpolator<3, 11, 5>;
template struct BasicDecimator<3, 11, 5>;

//==============================================================================
namespace
{
// Rates one trial filter against the targets. The cosines are the same for every trial, so they
// are computed once; the targets are held by reference and must outlive the model.
struct FitModel
{
    const AdaaCompensation::FitPoints& targets;
    std::array<double, AdaaCompensation::numFitPoints> cosW {};
    double maxPole;

    FitModel (const AdaaCompensation::FitPoints& f, const AdaaCompensation::FitPoints& t,
              double rate, double maxPoleIn)
        : targets (t), maxPole (maxPoleIn)
    {
        for (int i = 0; i < AdaaCompensation::numFitPoints; ++i)
            cosW[(size_t) i] = std::cos (2.0 * pi * f[(size_t) i] / rate);
    }

    // Largest deviation in dB of K (1 - z0 z^-1) / (1 - p z^-1), K = (1 - p) / (1 - z0),
    // from the targets. |1 - c e^-jw|^2 = 1 - 2 c cos w + c^2. Once the deviation
    // reaches `enough` the rest is not looked at: the value returned is then some
    // deviation not below `enough`, which serves a caller that only asks whether the
    // error is below it.
    double error (double p, double z0, double enough = std::numeric_limits<double>::infinity()) const
    {
        // K brings the gain at 0 Hz to 1 whatever p and z0 are, so the search has just two
        // unknowns. z0 = 1 would divide by zero; the grid and vertexError keep away from it.
        const double gainDb = 20.0 * std::log10 (std::abs ((1.0 - p) / (1.0 - z0)));
        double worst = 0.0;

        // From the top frequency down, where the deviations are largest: the search
        // mostly stops after a few points. The largest value is the same in any order.
        for (size_t i = cosW.size(); i-- > 0;)
        {
            const double numSq = 1.0 - 2.0 * z0 * cosW[i] + z0 * z0;
            const double denSq = 1.0 - 2.0 * p * cosW[i] + p * p;
            const double db = gainDb + 10.0 * std::log10 (numSq / denSq);
            const double dev = std::abs (db - targets[i]);

            // Without this test a NaN would vanish: std::max (worst, dev) returns worst when the
            // comparison with NaN is false.
            if (std::isnan (dev))   // never preferred to a real response
                return std::numeric_limits<double>::infinity();

            worst = std::max (worst, dev);
            if (worst >= enough)
                return worst;
        }

        return worst;
    }

    double vertexError (double p, double z0) const
    {
        // A wall around the allowed region: a vertex stepping outside gets an error so large that
        // the simplex turns back.
        if (std::abs (p) > maxPole || std::abs (z0) > 0.9999)
            return 1e9;

        return error (p, z0);
    }
};

// One trial filter: its pole p, its zero z0 and its largest deviation in dB.
struct Vertex
{
    double p = 0.0, z0 = 0.0, err = 0.0;
};
} // namespace

AdaaCompensation AdaaCompensation::fit (const FitPoints& frequenciesHz, const FitPoints& targetsDb,
                                        double rate, double maxPole)
{
    const FitModel model (frequenciesHz, targetsDb, rate, maxPole);

    // Starts from p = z0 = 0, the filter that changes nothing, whose error is the largest target.
    // Only smaller errors replace it, so the fit is never worse than no correction.
    Vertex best;
    best.err = 0.0;
    for (double t : targetsDb)
        best.err = std::max (best.err, std::abs (t));

    // Coarse grid first, so the simplex starts in the right basin.
    for (int kp = -19; kp <= 19; ++kp)
    {
        const double p = kp * 0.05;
        if (std::abs (p) > maxPole)
            continue;

        for (int kz = -19; kz <= 19; ++kz)
        {
            const double z0 = kz * 0.05;
            // Passing best.err allows an early stop. The shortened value is not below best.err, so
            // it fails the test that follows.
            const double e = model.error (p, z0, best.err);

            if (e < best.err)
                best = { p, z0, e };
        }
    }

    // Each round starts a fresh triangle at the best point so far, which gives a simplex that has
    // collapsed its size back.
    for (int round = 0; round < 3; ++round)
    {
        // Kept in the order: kept best, kept middle, newest.
        Vertex v[3] = { { best.p, best.z0, 0.0 },
                        { best.p + 0.02, best.z0, 0.0 },
                        { best.p, best.z0 + 0.02, 0.0 } };
        for (auto& x : v)
            x.err = model.vertexError (x.p, x.z0);

        for (int iteration = 0; iteration < 400; ++iteration)
        {
            // Worst: the largest error, the later of equals.
            int w = 0;
            for (int i = 1; i < 3; ++i)
                if (v[i].err >= v[w].err)
                    w = i;

            // Best: the smaller of the other two, the earlier of equals.
            int b = -1, m = -1;
            // Since w is one of the three, both b and m are set at the end. Errors 0.2, 0.3, 0.1
            // give w = 1, then b = 0 at first, and finally b = 2 and m = 0.
            for (int i = 0; i < 3; ++i)
            {
                if (i == w)
                    continue;
                if (b < 0)
                    b = i;
                else if (v[i].err < v[b].err)
                {
                    m = b;
                    b = i;
                }
                else
                    m = i;
            }

            Vertex vb = v[b], vm = v[m], vw = v[w];

            // Stops once the worst vertex has practically met the best; the 400 iterations are the
            // limit otherwise.
            if (std::abs (vw.p - vb.p) + std::abs (vw.z0 - vb.z0) < 1e-9)
                break;

            const double cp = 0.5 * (vb.p + vm.p);
            const double cz = 0.5 * (vb.z0 + vm.z0);

            // Mirrors the worst vertex through the midpoint of the other two. With cp = 0.1 and
            // vw.p = 0.04, the reflection lies at 0.16, the expansion below at 0.22 and the
            // contraction at 0.07.
            Vertex r { cp + (cp - vw.p), cz + (cz - vw.z0), 0.0 };
            r.err = model.vertexError (r.p, r.z0);

            if (r.err < vb.err)
            {
                Vertex x { cp + 2.0 * (cp - vw.p), cz + 2.0 * (cz - vw.z0), 0.0 };
                x.err = model.vertexError (x.p, x.z0);
                vw = x.err < r.err ? x : r;
            }
            else if (r.err < vm.err)
            {
                vw = r;
            }
            else
            {
                // Contracts on the worst vertex's own side, even when the reflection was slightly
                // better than it.
                Vertex k { cp + 0.5 * (vw.p - cp), cz + 0.5 * (vw.z0 - cz), 0.0 };
                k.err = model.vertexError (k.p, k.z0);

                if (k.err < vw.err)
                {
                    vw = k;
                }
                else
                {
                    // Nothing along the line helped, so both other vertices move halfway to the
                    // best, which itself stays put.
                    vm = { vb.p + 0.5 * (vm.p - vb.p), vb.z0 + 0.5 * (vm.z0 - vb.z0), 0.0 };
                    vm.err = model.vertexError (vm.p, vm.z0);
                    vw = { vb.p + 0.5 * (vw.p - vb.p), vb.z0 + 0.5 * (vw.z0 - vb.z0), 0.0 };
                    vw.err = model.vertexError (vw.p, vw.z0);
                }
            }

            // The order matters for ties: the newest vertex comes last, and the later of equals is
            // taken as the worst.
            v[0] = vb;
            v[1] = vm;
            v[2] = vw;
        }

        for (const auto& x : v)
            if (x.err < best.err)
                best = x;
    }

    // Expands K (1 - z0 z^-1) / (1 - p z^-1) into y = b0 x + b1 x1 + a1 y1. a1 is the pole itself
    // and is added, unlike the biquad convention of subtracting it.
    const double K = (1.0 - best.p) / (1.0 - best.z0);

    AdaaCompensation result;
    result.b0 = (float) K;
    result.b1 = (float) (-best.z0 * K);
    result.a1 = (float) best.p;
    result.maxErrorDb = (float) best.err;
    return result;
}

//==============================================================================
namespace
{
struct CachedDesign
{
    double sampleRate;
    int factor;
    int matchFactor;
    AdaaCompensation result;
};

constexpr int maxCachedDesigns = 32;

// The lock guards entries and count. find does not take it, so the caller must already hold it.
struct DesignCache
{
    std::mutex lock;
    CachedDesign entries[maxCachedDesigns] {};
    int count = 0;

    const CachedDesign* find (double sampleRate, int factor, int matchFactor) const
    {
        for (int i = 0; i < count; ++i)
            if (entries[i].sampleRate == sampleRate && entries[i].factor == factor
                && entries[i].matchFactor == matchFactor)
                return entries + i;

        return nullptr;
    }
};

DesignCache& designCache()
{
    static DesignCache cache;
    return cache;
}
} // namespace

AdaaCompensation AdaaCompensation::designFit (double sampleRate, int factor, int matchFactor)
{
    const double R = sampleRate * factor;
    const double B = std::min (0.45 * sampleRate, 20000.0);

    FitPoints f {}, t {};
    for (int i = 0; i < numFitPoints; ++i)
    {
        const double fi = i * B / 40.0;
        f[(size_t) i] = fi;

        // Below 1, the target undoes the whole cosine droop at the oversampled rate R: for 48000
        // Hz at x2, about 2.0 dB at 20000 Hz. Otherwise the target is the droop at matchFactor
        // times the rate relative to that at R, so equal factors give 0 dB throughout. B stays
        // within 0.45 of the sample rate, which keeps the cosines positive for factors of 1 and
        // up.
        if (matchFactor < 1)
            t[(size_t) i] = 20.0 * std::log10 (1.0 / std::cos (pi * fi / R));
        else
            t[(size_t) i] = 20.0 * std::log10 (std::cos (pi * fi / (sampleRate * matchFactor))
                                                / std::cos (pi * fi / R));
    }

    return fit (f, t, R, 0.6);
}

AdaaCompensation AdaaCompensation::design (double sampleRate, int factor, int matchFactor)
{
    if (const int r = dsp::generated::builtRateIndex (sampleRate); r >= 0)
    {
        const auto built = dsp::generated::table (dsp::generated::Table::adaaDesigns);
        // The size must match exactly, which also rules out an empty table; otherwise the request
        // goes on to the cache. Entries are grouped by rate: 48000 Hz has index 3, so its key k
        // starts at float (3 * numBuiltKeys + k) * numFloats.
        if (built.size == (size_t) (dsp::generated::numBuiltRates * numBuiltKeys * numFloats))
            for (int k = 0; k < numBuiltKeys; ++k)
                if (builtKeys[k][0] == factor && builtKeys[k][1] == matchFactor)
                    return fromFloats (built.data + (r * numBuiltKeys + k) * numFloats);
    }

    auto& cache = designCache();

    {
        const std::lock_guard<std::mutex> sl (cache.lock);
        // Returned by value, so nothing refers to an entry once the lock is released.
        if (auto* hit = cache.find (sampleRate, factor, matchFactor))
            return hit->result;
    }

    // The fit takes a while: it runs outside the lock, so two threads asking for the
    // same new entry may both compute it (with the same result).
    const auto result = designFit (sampleRate, factor, matchFactor);

    const std::lock_guard<std::mutex> sl (cache.lock);

    if (auto* hit = cache.find (sampleRate, factor, matchFactor))
        return hit->result;   // another thread stored it meanwhile: keep one entry

    // Entries are never evicted. When all 32 are taken, a new request still gets its result but is
    // fitted again each time.
    if (cache.count < maxCachedDesigns)
        cache.entries[cache.count++] = { sampleRate, factor, matchFactor, result };

    return result;
}

// Counts designs fitted while running; those answered from the built table never enter the cache.
int AdaaCompensation::numCachedDesigns()
{
    auto& cache = designCache();
    const std::lock_guard<std::mutex> sl (cache.lock);
    return cache.count;
}

} // namespace rmx
