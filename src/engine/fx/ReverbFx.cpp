#include "engine/fx/ReverbFx.h"

#include <cmath>

namespace rmx
{

using namespace sends;

namespace
{
// Character of each mode: base line length (ms), diffuser allpass gain, diffuser
// length scale, damping strength, damping cutoff (Hz), modulation depth scale,
// output level.
constexpr float modes[ReverbFx::numModes][7] = {
    { 7.0f, 0.55f, 1.0f, 1.1f, 3500.0f, 0.6f, 1.0f },     // Room
    { 4.5f, 0.72f, 0.8f, 0.6f, 5000.0f, 1.0f, 0.85f },    // Plate
    { 16.0f, 0.65f, 1.6f, 1.2f, 2500.0f, 1.2f, 0.8f },    // Hall
};

// Line lengths relative to the mode's base length: spread so that no two lines
// share a common period.
constexpr float lineRatio[ReverbFx::numLines] = {
    1.0f, 1.127f, 1.247f, 1.371f, 1.519f, 1.663f, 1.811f, 1.979f,
    2.153f, 2.341f, 2.539f, 2.741f, 2.957f, 3.187f, 3.433f, 3.701f
};

// Allpass lengths in ms at length scale 1: left channel, then right.
constexpr float diffMs[8] = { 1.13f, 1.71f, 2.89f, 4.21f, 1.21f, 1.63f, 3.07f, 3.97f };

// Modulation rate of each line (Hz).
constexpr float lfoRate[ReverbFx::numLines] = {
    0.31f, 0.43f, 0.37f, 0.53f, 0.47f, 0.61f, 0.59f, 0.71f,
    0.67f, 0.79f, 0.83f, 0.89f, 0.97f, 0.41f, 0.73f, 0.51f
};

// How each channel enters and leaves the lines.
constexpr float inSignL[ReverbFx::numLines]  = { 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, -1, -1, -1, -1, 1, 1 };
constexpr float inSignR[ReverbFx::numLines]  = { 1, -1, 1, -1, 1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1, 1 };
constexpr float outSignL[ReverbFx::numLines] = { 1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1, 1, -1, 1 };
constexpr float outSignR[ReverbFx::numLines] = { 1, 1, -1, -1, 1, 1, -1, -1, -1, -1, 1, 1, -1, -1, 1, 1 };

// The largest diffuser length scale (Hall), which sizes the allpass rings.
constexpr double maxDiffuserScale = 1.6;

// Room for the longest line (3.701 x 16 ms x 1.4) plus its modulation, in seconds.
constexpr double lineSeconds = 0.08390239944458007;
} // namespace

//==============================================================================
// Any thread.
ReverbFx::Params ReverbFx::paramsFrom (const HostValues& host) noexcept
{
    Params p;
    p.mode = host.revMode;
    p.size = host.revSize;
    p.decay = host.revDecay;
    p.damping = host.revDamp;
    p.preDelayMs = host.revPredelay;
    p.lowCutHz = host.revLowCut;
    p.width = host.revWidth;
    p.modulation = host.revMod;
    p.returnDb = host.revReturn;
    return p;
}

// Control side, no audio running.
void ReverbFx::prepare (double sampleRate)
{
    rate = usableRate (sampleRate);
    const double r = rate;

    lineSize = pow2Size ((int) (lineSeconds * r) + 16);
    lineMask = lineSize - 1;
    lineWrite = 0;
    network.allocate ((size_t) (numLines * lineSize), lazyPages);

    for (auto& bank : banks)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < 4; ++j)
            {
                bank.lines[ch][j].allocate ((int) (diffMs[ch * 4 + j] * maxDiffuserScale * 0.001 * r) + 12, lazyPages);
                bank.lengths[ch][j] = 1;
            }
        bank.gain = 0.0f;
        bank.mode = -1;
    }
    currentBank = 0;
    bankFading = false;
    bankPosition = 1.0f;
    bankStep = (float) (1.0 / (0.02 * r));

    historyLength = std::max (64, (int) (0.085 * r));
    for (auto& h : history)
        h.allocate (historyLength + 16, lazyPages);

    for (auto& ring : preDelay)
        ring.allocate ((int) (0.201 * r) + 16, lazyPages);
    preCurrent = preTarget = 0.0f;
    prePosition = 0.0f;
    preStep = (float) (1.0 / (0.03 * r));
    preFading = false;

    modDepth = 0.0f;
    dampRatio = 1.0f;
    dampCutoff = modes[1][4];
    for (int k = 0; k < numLines; ++k)
    {
        stage1[k] = stage2[k] = 0.0;
        readDelay[k] = readStep[k] = 0.0f;
        lineGain[k] = 0.0f;
        dampWeight[k] = 1.0f;
        dampState[k] = 0.0f;
        phase[k] = k / (double) numLines;
    }
    dampG = 0.0f;

    lowCut = SvfCoefs::make (120.0, r, 20.0);
    for (auto& s : lowCutState)
        s = {};

    returnGain = 0.0f;
    widthSmoothed = 1.0f;
    returnCoef = (float) glideCoefficient (1.0, 0.02 * r);
    glideCoef = glideCoefficient (controlInterval, 0.08 * r);

    clock.reset();
    sleepThreshold = (int) (0.33390239944458006 * r);
    prepared = true;
}

// Control side.
void ReverbFx::bringLinesIn()
{
    network.bringIn();
    for (auto& bank : banks)
        for (auto& channel : bank.lines)
            for (auto& line : channel)
                line.data.bringIn();
    for (auto* rings : { history, preDelay })
        for (int ch = 0; ch < 2; ++ch)
            rings[ch].data.bringIn();
}

//==============================================================================
// Audio thread. A value the host could never send (NaN, infinity) counts as the
// table default; the return is held within its range so that no gain overflows.
ReverbFx::Params ReverbFx::sanitisedParams() const noexcept
{
    const Params d;
    Params p;
    p.mode = std::clamp (params.mode, 0, numModes - 1);
    p.size = finiteOr (params.size, d.size);
    p.decay = finiteOr (params.decay, d.decay);
    p.damping = finiteOr (params.damping, d.damping);
    p.preDelayMs = finiteOr (params.preDelayMs, d.preDelayMs);
    p.lowCutHz = finiteOr (params.lowCutHz, d.lowCutHz);
    p.width = finiteOr (params.width, d.width);
    p.modulation = finiteOr (params.modulation, d.modulation);
    p.returnDb = limitedOr (params.returnDb, d.returnDb, -60.0, 6.0);
    return p;
}

// Audio thread: the 16-sample update of every control value.
void ReverbFx::controlUpdate (const Params& p) noexcept
{
    const double r = rate;
    const int row = p.mode;
    const float* m = modes[row];
    const double a = glideCoef;

    const double sf = clampD (p.size, 0.0, 1.0) * 0.8 + 0.6;

    // Damping and modulation glide over 80 ms.
    const double drTarget = clampD (std::exp (-2.4 * clampD (p.damping, 0.0, 1.0) * m[3]), 0.05, 1.0);
    const double mdTarget = clampD (p.modulation, 0.0, 1.0) * m[5] * 0.0004 * r;
    if (clock.first)
    {
        dampRatio = (float) drTarget;
        modDepth = (float) mdTarget;
        dampCutoff = m[4];
    }
    else
    {
        dampRatio += (float) ((drTarget - dampRatio) * a);
        modDepth += (float) ((mdTarget - modDepth) * a);
        dampCutoff += (float) ((m[4] - dampCutoff) * a);
    }

    const double g = std::tan (pi * std::min (std::max ((double) dampCutoff, 1.0), 0.49 * r) / r);
    dampG = (float) (g / (1.0 + g));

    // Per line: each loses 60 dB in the decay time; the damped part of the blend
    // (the highs) decays dampRatio times as fast.
    const double decaySamples = clampD (p.decay, 0.1, 20.0) * r;
    const double lossPerSample = -3.0 * std::log (10.0) / decaySamples;
    const double dampExponent = 1.0 / dampRatio - 1.0;
    for (int k = 0; k < numLines; ++k)
    {
        const double target = lineRatio[k] * m[0] * sf * 0.001 * r;
        if (clock.first)
        {
            stage1[k] = stage2[k] = target;
        }
        else
        {
            stage2[k] += (target - stage2[k]) * a;
            stage1[k] += (stage2[k] - stage1[k]) * a;
        }

        phase[k] += lfoRate[k] * controlInterval / r;
        if (phase[k] >= 1.0)
            phase[k] -= 1.0;

        const double depth = (k & 1) != 0 ? modDepth : 0.6 * modDepth;
        const double length = stage1[k] + std::sin (2.0 * pi * phase[k]) * depth;

        if (clock.first)
        {
            readDelay[k] = (float) length;
            readStep[k] = 0.0f;
        }
        else
        {
            readStep[k] = (float) ((length - readDelay[k]) / controlInterval);
        }

        const double logGain = lossPerSample * length;
        lineGain[k] = (float) std::exp (logGain);
        dampWeight[k] = (float) std::exp (logGain * dampExponent);
    }

    // Pre-delay: a move of more than half a sample crossfades two reads over 30 ms.
    const float pre = (float) (clampD (p.preDelayMs, 0.0, 200.0) * 0.001 * r);
    if (clock.first)
    {
        preCurrent = preTarget = pre;
        preFading = false;
    }
    else if (! preFading && std::abs (pre - preCurrent) > 0.5f)
    {
        preTarget = pre;
        prePosition = 0.0f;
        preFading = true;
    }

    lowCut = SvfCoefs::make (clampD (p.lowCutHz, 20.0, 500.0), r, 20.0);

    // Diffusers: a mode change takes the other bank into use, primed with the recent
    // input, and crossfades to it over 20 ms.
    if (clock.first)
    {
        setUpBank (banks[currentBank], row);
        bankFading = false;
        bankPosition = 1.0f;
    }
    else if (row != banks[currentBank].mode)
    {
        auto& fadingOut = banks[1 - currentBank];
        if (! bankFading)
        {
            currentBank = 1 - currentBank;
            auto& bank = banks[currentBank];
            setUpBank (bank, row);
            for (int ch = 0; ch < 2; ++ch)
                for (auto& line : bank.lines[ch])
                    line.clear();
            primeBank (bank);
            bankPosition = 0.0f;
            bankFading = true;
        }
        else if (row == fadingOut.mode)
        {
            currentBank = 1 - currentBank;
            bankPosition = 1.0f - bankPosition;
        }
    }

    clock.first = false;
}

// Audio thread (or prepare): gain and allpass lengths of a mode.
void ReverbFx::setUpBank (DiffuserBank& bank, int row) noexcept
{
    bank.mode = row;
    bank.gain = modes[row][1];
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < 4; ++j)
        {
            const int length = std::max (1, roundHalfAway (diffMs[ch * 4 + j] * modes[row][2] * 0.001 * rate));
            bank.lengths[ch][j] = std::min (length, bank.lines[ch][j].size() - 1);
        }
}

// Audio thread: runs the last historyLength input samples of each channel through
// the bank, so it enters a crossfade already filled like the bank it replaces.
void ReverbFx::primeBank (DiffuserBank& bank) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = historyLength; i > 0; --i)
            diffuse (bank, ch, history[ch].at (i));
}

float ReverbFx::diffuse (DiffuserBank& bank, int channel, float x) noexcept
{
    const float g = bank.gain;
    for (int j = 0; j < 4; ++j)
    {
        auto& line = bank.lines[channel][j];
        const float d = line.at (bank.lengths[channel][j]);
        const float v = x + g * d;
        line.push (v);
        x = d - g * v;
    }
    return x;
}

//==============================================================================
// Audio thread.
void ReverbFx::process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    if (n <= 0)
        return;

    const bool silentInput = isSilent (inL, n) && isSilent (inR, n);

    if (! prepared || (clock.idle && silentInput))
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        return;
    }

    clock.wake();

    const Params p = sanitisedParams();
    const float returnTarget = p.returnDb <= -60.0f
                                 ? 0.0f
                                 : (float) (std::pow (10.0, p.returnDb / 20.0) * modes[p.mode][6] * 0.35);
    const float widthTarget = (float) clampD (p.width, 0.0, 1.0);
    if (clock.first)
    {
        returnGain = returnTarget;
        widthSmoothed = widthTarget;
    }

    float peak = 0.0f;
    float diffused[2];
    const float* in[2] = { inL, inR };

    for (int i = 0; i < n; ++i)
    {
        if (clock.controlDue())
            controlUpdate (p);

        auto& bank = banks[currentBank];
        auto& otherBank = banks[1 - currentBank];

        for (int ch = 0; ch < 2; ++ch)
        {
            // Pre-delay: a delay of 0 gives the previous input sample.
            auto& ring = preDelay[ch];
            ring.push (in[ch][i]);
            float x = readCatmullRom (ring, ring.write, (double) preCurrent + 2.0);
            if (preFading)
            {
                const float next = readCatmullRom (ring, ring.write, (double) preTarget + 2.0);
                x += (next - x) * prePosition;
            }

            x = lowCutState[ch].highPass (lowCut, x);
            history[ch].push (x);

            float y = diffuse (bank, ch, x);
            if (bankFading)
            {
                const float other = diffuse (otherBank, ch, x);
                y = other + (y - other) * bankPosition;
            }
            diffused[ch] = y;
        }

        if (preFading)
        {
            prePosition += preStep;
            if (prePosition >= 1.0f)
            {
                preCurrent = preTarget;
                preFading = false;
            }
        }
        if (bankFading)
        {
            bankPosition += bankStep;
            if (bankPosition >= 1.0f)
            {
                bankPosition = 1.0f;
                bankFading = false;
            }
        }

        // Network: read every line, damp it, tap it, then feed back through the
        // Householder reflection I - (2/16) 1 1^T with the diffused input added.
        float ys[numLines], outs[numLines];
        const float* base = network.data();
        for (int k = 0; k < numLines; ++k)
        {
            const float delay = readDelay[k];
            const int d = (int) delay;
            ys[k] = readCatmullRom (base + k * lineSize, lineMask, lineWrite, d, delay - (float) d);
            readDelay[k] = delay + readStep[k];
        }

        for (int k = 0; k < numLines; ++k)
        {
            const float v = (ys[k] - dampState[k]) * dampG;
            const float lp = dampState[k] + v;
            dampState[k] = lp + v;
            outs[k] = (lp + (ys[k] - lp) * dampWeight[k]) * lineGain[k];
        }

        float sum = 0.0f, tapL = 0.0f, tapR = 0.0f;
        for (int k = 0; k < numLines; ++k)
        {
            sum += outs[k];
            tapL += outSignL[k] * ys[k];
            tapR += outSignR[k] * ys[k];
        }

        const float s = 0.125f * sum;
        const float dL = 0.25f * diffused[0];
        const float dR = 0.25f * diffused[1];
        float* target = network.data() + lineWrite;
        for (int k = 0; k < numLines; ++k)
            target[k * lineSize] = outs[k] - s + inSignL[k] * dL + inSignR[k] * dR;
        lineWrite = (lineWrite + 1) & lineMask;

        returnGain += (returnTarget - returnGain) * returnCoef;
        widthSmoothed += (widthTarget - widthSmoothed) * returnCoef;

        const float mid = 0.5f * (tapL + tapR);
        const float side = 0.5f * (tapL - tapR) * widthSmoothed;
        outL[i] = (mid + side) * returnGain;
        outR[i] = (mid - side) * returnGain;

        peak = std::max (peak, std::max (std::abs (tapL), std::abs (tapR)));
    }

    clock.settle (silentInput && peak < silenceLevel, n, sleepThreshold);
}

} // namespace rmx
