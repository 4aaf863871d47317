// The drive stage of PadChannel: four characters (Soft, Hard, Tape, Crush), the
// first three shaped at an oversampled rate with first-order antiderivative
// anti-aliasing and brought back to the clean level; two slots that crossfade when
// the character or the oversampling factor changes while the pad sounds.

#include "engine/channel/PadChannel.h"
#include "dsp/DspMath.h"
#include "dsp/GeneratedTables.h"
#include "dsp/ProcessWideCache.h"
#include "dsp/SpreadWork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace rmx
{

namespace
{
using dsp::pi;
using dsp::ln2;
using dsp::denormalFloor;
// Since the ring length is a power of two, masking with length - 1 also wraps a negative index: -2
// & delayMask gives maxDriveDelay - 2.
constexpr int delayMask = PadChannel::maxDriveDelay - 1;

static_assert ((PadChannel::maxDriveDelay & delayMask) == 0, "delay lines wrap with a mask");

using dsp::flushTiny;

// Computes ln(cosh(v)) without forming cosh, which overflows a double for |v| above about 710.
// Factoring out exp(a) leaves a + ln(1 + exp(-2a)) - ln 2, and the result is even in v.
double logCosh (double v) noexcept
{
    const double a = std::abs (v);
    // Above 18 the term exp(-2a) is below about 2.4e-16, which no longer shows in the sum, so the
    // exp and log1p are skipped.
    return a > 18.0 ? a - ln2 : a + std::log1p (std::exp (-2.0 * a)) - ln2;
}

// Used to prime a slot: the drive at 0 throughout.
const float zeroDrive[PadChannel::historyLength] = {};
} // namespace

//==============================================================================
// Shaping curves and their antiderivatives (control or audio thread; pure).

double PadChannel::shapeCurve (double u, int type, double bias) noexcept
{
    return drivetables::shapeCurve (u, type, bias);
}

// Antiderivative in x of the curve taken at gain * x + bias, which is why the results are divided
// by gain: the caller must not pass a gain of 0. The constant of integration cancels in shapeAdaa,
// but the pieces of one curve must join without a jump, or a difference taken across a joint would
// give a spike.
double PadChannel::shapeIntegral (double x, int type, double gain, double bias) noexcept
{
    switch (type)
    {
        case soft:
            return logCosh (gain * x) / gain;

        case hard:
        {
            const double a = std::abs (gain * x);

            // The curve is a straight line up to 0.75, bends as a - (a - 0.75)^2 up to 1.25, where
            // it reaches exactly 1, and stays flat from there. Working on the absolute value makes
            // the integral even, which matches an odd curve.
            if (a <= 0.75)
                return 0.5 * a * a / gain;

            if (a < 1.25)
            {
                const double e = a - 0.75;
                return (0.5 * a * a - e * e * e / 3.0) / gain;
            }

            // The constant is the knee's integral at a = 1.25: 0.5 * 1.5625 - 0.125 / 3 =
            // 0.7395833. It keeps the integral continuous, so change it together with the knee
            // limits.
            return (a - 1.25 + 0.7395833333333334) / gain;
        }

        case tape:
            // The derivative is tanh(gain * x + bias) - tanh(bias), so the biased curve still
            // passes through 0 at x = 0. The second term takes out that offset.
            return logCosh (gain * x + bias) / gain - std::tanh (bias) * x;

        default:
            return 0.5 * gain * x * x;
    }
}

// Returns the mean of the curve between the previous input and this one: the difference of the
// antiderivatives over the difference of the inputs. For Soft with gain 1, going from 0 to 1 gives
// ln(cosh(1)) = 0.434, where the plain curve would give 0.762. The state carries one sample over
// to the next call, so samples must arrive in order and each channel needs its own state.
float PadChannel::shapeAdaa (AdaaState& state, float x, int type, float gain, float bias, bool refresh) const noexcept
{
    // Both integrals must belong to the same gain and bias. While the drive moves, the stored one
    // was taken with the previous gain, so it is worked out again from the previous input; at a
    // constant drive it is reused, which saves one integral per sample.
    if (refresh || ! state.valid)
    {
        state.previousIntegral = shapeIntegral (state.previousInput, type, gain, bias);
        state.valid = true;
    }

    const double integral = shapeIntegral (x, type, gain, bias);
    const double dx = (double) x - (double) state.previousInput;
    double y;

    // Nearly equal inputs would divide rounding noise: take the curve at the midpoint.
    if (std::abs (dx) < 0.00001)
        y = shapeCurve ((double) gain * 0.5 * ((double) x + (double) state.previousInput) + bias, type, bias);
    else
        y = (integral - state.previousIntegral) / dx;

    state.previousInput = x;
    state.previousIntegral = integral;
    return (float) y;
}

//==============================================================================
// Tables (control side).

const PadChannel::LevelTable& PadChannel::compensationTable()
{
    // A function-local static, so the table is built once on the first call and later calls just
    // return it. prepareDrive makes a call on the control side and keeps the address for the audio
    // thread.
    static const LevelTable table = []
    {
        LevelTable t {};
        static_assert (sizeof (t) == sizeof (float) * drivetables::numShapedTypes * numLevelEntries, "rows follow each other");
        float* out = t[0].data();
        const auto built = dsp::generated::table (dsp::generated::Table::driveLevels);

        // The built-in table is copied only if its float count matches this layout exactly;
        // otherwise the levels are designed here. Either way the rows are written as one block
        // through the first row's pointer, which the assertion above makes valid.
        if (built.size == sizeof (t) / sizeof (float))
            std::memcpy (out, built.data, sizeof (t));
        else
            drivetables::designLevels (out);

        return t;
    }();

    return table;
}

const PadChannel::TapeEcoTable* PadChannel::tapeEcoTableFor (double rate, int factor)
{
    // Shared by every channel and every engine of the process.
    static auto* cache = new dsp::ProcessWideCache<std::pair<double, int>, TapeEcoTable>();

    return &cache->get ({ rate, factor }, [rate, factor]
    {
        TapeEcoTable table;
        table.sampleRate = rate;
        table.factor = factor;

        const auto built = dsp::generated::table (dsp::generated::Table::tapeTables);
        const int r = dsp::generated::builtRateIndex (rate);
        // Built-in tables exist for the factors 2 and 8. Another factor gives -1 and so falls
        // through to the design call below, as does a rate without a built-in index.
        const int f = factor == 2 ? 0 : factor == 8 ? 1 : -1;
        constexpr size_t perTable = (size_t) numTapeEntries * AdaaCompensation::numFloats;

        if (r >= 0 && f >= 0 && built.size == (size_t) dsp::generated::numBuiltRates * 2 * perTable)
        {
            // The tables lie by rate first, then by factor, so rate index 3 at factor 8 is table 3
            // * 2 + 1 = 7.
            const float* in = built.data + ((size_t) r * 2 + (size_t) f) * perTable;
            for (int k = 0; k < numTapeEntries; ++k)
                table.entries[(size_t) k] = AdaaCompensation::fromFloats (in + k * AdaaCompensation::numFloats);
        }
        else
        {
            drivetables::designTapeTable (rate, factor, table.entries.data());
        }

        return table;
    });
}

const PadChannel::RateDesigns& PadChannel::designsFor (double rate)
{
    // Shared by every channel and every engine of the process.
    static auto* cache = new dsp::ProcessWideCache<double, RateDesigns>();

    return cache->get (rate, [rate]
    {
        RateDesigns d;
        d.sampleRate = rate;
        d.design2 = OversamplingDesign::make (rate, 2, 140.0);
        d.design4 = OversamplingDesign::make (rate, 4, 140.0);
        d.design8 = OversamplingDesign::make (rate, 8, 140.0);
        // The slots' up- and down-samplers have room for the 140 dB designs only.
        for (const auto* design : { &d.design2, &d.design4, &d.design8 })
            if (! Interpolator140UpTo8::fits (*design) || ! Decimator140UpTo8::fits (*design))
                throw std::length_error ("PadChannel: an oversampling design exceeds the drive's states");
        // Four independent fits and tables, side by side; at a built rate each is a
        // copy, not worth a thread.
        const int threads = dsp::generated::builtRateIndex (rate) >= 0 ? 1 : 4;
        // The items write to different members of d, so they need no lock between them. The two
        // tape tables go through a cache of their own, not the one being filled here.
        dsp::spreadWork (4, [&d, rate] (int item)
        {
            if (item == 0)
                d.tapeTable2 = tapeEcoTableFor (rate, 2);
            else if (item == 1)
                d.tapeTable8 = tapeEcoTableFor (rate, 8);
            else if (item == 2)
                d.compensation2 = AdaaCompensation::design (rate, 2, 4);
            else
                d.compensation8 = AdaaCompensation::design (rate, 8, 4);
        }, threads);

        // Every channel delays by the largest of the three resampling delays; slots at
        // a smaller one (and Crush, which does not resample) wait for the difference.
        const int d2 = resamplingDelay (rate, 2);
        const int d4 = resamplingDelay (rate, 4);
        const int d8 = resamplingDelay (rate, 8);
        // A ring of maxDriveDelay samples can delay by at most maxDriveDelay - 1, hence the upper
        // limit. If the three delays were 20, 25 and 27, the drive delay would be 27 and the
        // alignments 7, 2 and 0, so every factor comes out equally late and two slots can be
        // crossfaded without combing.
        d.driveDelay = std::clamp (std::max ({ d2, d4, d8 }), 0, maxDriveDelay - 1);
        d.alignDelay2 = std::max (0, d.driveDelay - d2);
        d.alignDelay4 = std::max (0, d.driveDelay - d4);
        d.alignDelay8 = std::max (0, d.driveDelay - d8);
        return d;
    });
}

// Finds the whole number of base-rate samples that best matches the delay of going up and down
// again. It compares the phase delay at 64 frequencies with each candidate and keeps the one whose
// largest error is smallest.
int PadChannel::resamplingDelay (double rate, int factor)
{
    const auto design = OversamplingDesign::make (rate, factor, 140.0);
    constexpr int numPoints = 64;
    const double top = std::min (12000.0, 0.3 * rate);

    // Unwrapped phase of up- and down-sampling at the grid frequencies. Stage s runs
    // at r = factor >> s times the base rate; up and down each add its phase once,
    // and interleaving the two polyphase paths on the way up and combining them on
    // the way down adds one sample of the stage's rate.
    double phase[numPoints] {}, omega[numPoints] {};
    double previous[OversamplingDesign::maxStages] {}, unwrapped[OversamplingDesign::maxStages] {};

    for (int k = 0; k < numPoints; ++k)
    {
        // The grid starts at k + 1 because the phase is later divided by omega, which must not be
        // 0.
        omega[k] = 2.0 * pi * top * (k + 1) / numPoints / rate;

        for (int s = 0; s < design.numStages; ++s)
        {
            const double ratio = (double) (design.factor >> s);
            const double p = stagePhase (design.stages[s], omega[k] / ratio);
            // Adding the wrapped difference to the last grid point removes the jumps of 2 pi. This
            // holds as long as a stage's phase turns by less than pi between neighbouring points,
            // so a coarser grid could break it.
            unwrapped[s] += dsp::wrapToPi (p - previous[s]);
            previous[s] = p;
            phase[k] += 2.0 * unwrapped[s] - omega[k] / ratio;
        }
    }

    int best = 0;
    double bestError = std::numeric_limits<double>::max();

    for (int d = 0; d < maxDriveDelay; ++d)
    {
        double worst = 0.0;
        for (int k = 0; k < numPoints; ++k)
            worst = std::max (worst, std::abs (-phase[k] / omega[k] - d));

        // The strict comparison keeps the smaller delay when two are equally good.
        if (worst < bestError)
        {
            bestError = worst;
            best = d;
        }
    }

    return best;
}

//==============================================================================
// Preparation (control side) and state changes (audio thread).

void PadChannel::prepareDrive()
{
    characterCrossfadeLength = std::max (1, (int) std::lround (0.02 * sampleRate));
    factorCrossfadeLength = smoothingLength;

    designs = &designsFor (sampleRate);
    // Pole of Tape's DC blocker, with its corner at 15 Hz: about 0.99804 at 48 kHz. It belongs to
    // the base rate, where that filter runs after down-sampling.
    dcCoefficient = (float) std::exp (-2.0 * pi * 15.0 / sampleRate);
    levelTable = &compensationTable();

    // The rate may have changed under an unchanged factor: load every slot's designs.
    for (auto& slot : slots)
    {
        const int factor = slot.factor;
        // Setting the factor to 0 makes configureSlot see a change and load the designs again. The
        // designs pointer must already be set, as configureSlot reads through it.
        slot.factor = 0;
        configureSlot (slot, slot.type, factor);
    }
}

// Clears the signal memory of a slot but leaves its type, factor, loaded designs and alignment
// length as they are, so a configured slot can be cleared and used again at once.
void PadChannel::clearSlot (DriveSlot& slot) noexcept
{
    slot.upLeft.reset();
    slot.upRight.reset();
    slot.downLeft.reset();
    slot.downRight.reset();
    slot.tapeLowpassState[0] = slot.tapeLowpassState[1] = 0.0f;

    for (int c = 0; c < 2; ++c)
    {
        slot.adaa[c] = {};
        slot.compPrevShaped[c] = slot.compPrevOut[c] = 0.0f;
        slot.tapeFitPrevIn[c] = slot.tapeFitPrevOut[c] = 0.0f;
        slot.dcPrevIn[c] = slot.dcPrevOut[c] = 0.0f;
    }

    slot.crushHeldLeft = slot.crushHeldRight = 0.0f;
    // A huge count makes renderCrush take a new sample at the first step, instead of holding the
    // zeros set here for a whole period.
    slot.crushCounter = 1.0e9f;
    std::memset (slot.alignLeft, 0, sizeof (slot.alignLeft));
    std::memset (slot.alignRight, 0, sizeof (slot.alignRight));
    slot.alignPos = 0;
}

// Touches just what the change requires: filter designs when the factor differs, the alignment
// ring when its delay differs. Going from Soft to Hard at the same factor therefore keeps the
// running state. A factor other than 2 or 8 gets the x4 design.
void PadChannel::configureSlot (DriveSlot& slot, int type, int factor) noexcept
{
    slot.type = type;

    if (slot.factor != factor)
    {
        slot.factor = factor;
        const auto& design = factor == 2 ? designs->design2 : (factor == 8 ? designs->design8 : designs->design4);
        slot.upLeft.setDesign (design);
        slot.upRight.setDesign (design);
        slot.downLeft.setDesign (design);
        slot.downRight.setDesign (design);
    }

    const int align = type == crush ? designs->driveDelay
                    : factor == 2   ? designs->alignDelay2
                    : factor == 8   ? designs->alignDelay8 : designs->alignDelay4;

    // With another delay the read position would jump to samples of a different age, so the ring
    // starts again from silence.
    if (align != slot.alignDelay)
    {
        slot.alignDelay = align;
        std::memset (slot.alignLeft, 0, sizeof (slot.alignLeft));
        std::memset (slot.alignRight, 0, sizeof (slot.alignRight));
        slot.alignPos = 0;
    }
}

// Leaves the stage off, with the current slot at full weight and no crossfade pending. The input
// history is emptied too, so a later priming cannot replay sound from before the reset.
void PadChannel::resetDrive() noexcept
{
    driveSmoother.setImmediate (0.0f);
    driveOnOff.setImmediate (0.0f);
    clearSlot (slots[0]);
    clearSlot (slots[1]);
    crossfadeValue = crossfadeTarget = 1.0f;
    crossfadeStep = 0.0f;
    crossfadeCount = 0;
    crossfadeRunning = false;
    driveRunning = false;
    history.clear();
}

void PadChannel::activateDrive (const PadValues& values) noexcept
{
    const float drive = values.pad (PadParam::drive);
    const int type = std::clamp ((int) std::lround (values.pad (PadParam::driveType)), 0, 3);

    // The smoothers jump to their values instead of ramping, so a pad that starts with drive is
    // driven from its first sample. Setting driveRunning below also keeps processDrive from
    // priming the slot again.
    driveSmoother.setImmediate (drive);
    driveOnOff.setImmediate (drive > 0.0f ? 1.0f : 0.0f);
    configureSlot (slots[currentSlot], type, qualityFactor);
    // Every state was just cleared by the reset, which is what priming would give.
    driveRunning = drive > 0.0f;
}

// Stores the wanted factor, then applies it at once only when forced or when nothing is sounding.
// Otherwise processDrive notices the mismatch with the current slot and starts the crossfade.
void PadChannel::setQuality (QualityLevel level, bool force) noexcept
{
    qualityFactor = oversamplingFactorFor (level);

    // A sounding drive moves to the new factor through a crossfade at its next chunk.
    if (! force && (driveRunning || crossfadeRunning))
        return;

    auto& slot = slots[currentSlot];

    if (slot.factor != qualityFactor)
        configureSlot (slot, slot.type, qualityFactor);
}

// Replays the recent input through the cleared slot and throws the output away, so that its
// resamplers and alignment ring hold what they would have held had the slot been running. It must
// run before processDrive appends the current chunk to the history, or that chunk would pass
// through the slot twice, and before the fade buffers are filled for a crossfade.
void PadChannel::primeDriveSlot (DriveSlot& slot) noexcept
{
    clearSlot (slot);

    // The fade buffers are free at this point of the chunk.
    history.copyOldestFirst (scratch->fadeLeft, scratch->fadeRight);

    renderDriveSlot (slot, scratch->fadeLeft, scratch->fadeRight, historyLength, zeroDrive, true);
    // The stored integrals belong to drive 0. Marking them invalid makes shapeAdaa rebuild them at
    // the real gain, while the previous input stays in place.
    slot.adaa[0].valid = slot.adaa[1].valid = false;
}

//==============================================================================
// Rendering (audio thread).

void PadChannel::renderDriveSlot (DriveSlot& slot, float* left, float* right, int n,
                                  const float* drive, bool constant) noexcept
{
    if (slot.alignDelay > 0)
    {
        int pos = slot.alignPos;

        for (int i = 0; i < n; ++i)
        {
            slot.alignLeft[pos] = left[i];
            slot.alignRight[pos] = right[i];
            // The sample is written before this read, and the result is the input from alignDelay
            // samples ago. With pos 3 and a delay of 5 the index is -2, which the mask turns into
            // maxDriveDelay - 2.
            const int read = (pos - slot.alignDelay) & delayMask;
            left[i] = slot.alignLeft[read];
            right[i] = slot.alignRight[read];
            pos = (pos + 1) & delayMask;
        }

        slot.alignPos = pos;
    }

    if (slot.type == crush)
        renderCrush (slot, left, right, n, drive);
    else
        renderShaped (slot, left, right, n, drive, constant);
}

// Holds a sample for a number of steps and rounds it to a coarser grid. From drive 0 to 1 the hold
// grows from 1 to 16 times rateFactor samples and the grid goes from 1/65536 to 1/8; at full drive
// an input of 0.3 becomes round(2.4) / 8 = 0.25.
void PadChannel::renderCrush (DriveSlot& slot, float* left, float* right, int n, const float* drive) noexcept
{
    float counter = slot.crushCounter;
    float heldL = slot.crushHeldLeft, heldR = slot.crushHeldRight;

    for (int i = 0; i < n; ++i)
    {
        const float d = drive[i];
        counter += 1.0f;
        const float period = (15.0f * d + 1.0f) * rateFactor;

        if (counter >= period)
        {
            const float steps = std::exp2 (16.0f - 13.0f * d);
            heldL = std::round (left[i] * steps) / steps;
            heldR = std::round (right[i] * steps) / steps;
            // Keeping the remainder makes fractional periods right on average: with a period of
            // 2.5 the holds last 3 and 2 samples in turn. If the count has run far past the
            // period, as after clearSlot or a sharp drop of the drive, it restarts at 0 rather
            // than triggering on many samples in a row.
            counter = counter >= 2.0f * period ? 0.0f : counter - period;
        }

        // The crushed signal is fully in from drive 0.2 upwards; at drive 0 the input passes
        // unchanged.
        const float wet = std::min (1.0f, 5.0f * d);
        left[i] += (heldL - left[i]) * wet;
        right[i] += (heldR - right[i]) * wet;
    }

    slot.crushCounter = counter;
    slot.crushHeldLeft = heldL;
    slot.crushHeldRight = heldR;
}

void PadChannel::renderShaped (DriveSlot& slot, float* left, float* right, int n,
                               const float* drive, bool constant) noexcept
{
    const int type = slot.type;
    const int factor = slot.factor;
    const bool isTape = type == tape;
    const bool atFour = factor == 4;

    // From 0 to 30 dB: a drive of 0.5 gives 15 dB, a factor of 5.62, and a drive of 1 gives 31.6.
    // For a drive from 0 to 1 the gain is at least 1, so the divisions in shapeIntegral hold.
    auto gainFor = [] (float d) { return std::pow (10.0f, 30.0f * d / 20.0f); };
    auto biasFor = [isTape] (float d) { return isTape ? 0.35f * d : 0.0f; };
    auto wetFor  = [] (float d) { return std::min (1.0f, 5.0f * d); };

    // Tape's colour, once per call from the last drive value.
    const float lastDrive = drive[n - 1];
    // These values make the first-order tape filter pass its input unchanged, which is what
    // remains if no table is at hand.
    float tapeB0 = 1.0f, tapeB1 = 0.0f, tapeA1 = 0.0f;

    if (isTape)
    {
        if (atFour)
        {
            const double r4 = 4.0 * sampleRate;
            // The cutoff falls from 20 kHz at drive 0 to 8 kHz at full drive. The tangent below
            // allows for the bilinear warping at four times the base rate.
            const double fc = 20000.0 - 12000.0 * lastDrive;
            const double g = std::tan (fc < 1.0 ? pi : pi * std::min (0.49 * r4, fc) / r4);
            slot.tapeLowpassCoefficient = (float) (g / (1.0 + g));
        }
        else if (const auto* table = factor == 2 ? designs->tapeTable2 : designs->tapeTable8)
        {
            const float d = std::clamp (lastDrive, 0.0f, 1.0f);
            // A drive of 0.6 gives 19.2, so entry 19 is blended 20 % towards entry 20. At 1 the
            // limit of 31 leaves t = 1 and reads entry 32 without going past it.
            const int k = std::min ((int) std::floor (32.0f * d), 31);
            const float t = 32.0f * d - (float) k;
            const auto& e0 = table->entries[(size_t) k];
            const auto& e1 = table->entries[(size_t) k + 1];
            tapeB0 = e0.b0 + (e1.b0 - e0.b0) * t;
            tapeB1 = e0.b1 + (e1.b1 - e0.b1) * t;
            tapeA1 = e0.a1 + (e1.a1 - e0.a1) * t;
        }
    }

    // At x4 this picks compensation8 too, but the loop then takes the atFour path and does not
    // read it.
    const auto& comp = factor == 2 ? designs->compensation2 : designs->compensation8;
    const float lowpass = slot.tapeLowpassCoefficient;
    const bool refresh = ! constant;

    // With a constant drive these values serve the whole call and the powers are not computed
    // again. Otherwise they are renewed once per base-rate sample and shared by that sample's
    // oversampled steps.
    float gain = gainFor (drive[0]), bias = biasFor (drive[0]), wet = wetFor (drive[0]);

    for (int start = 0; start < n; start += overBlock)
    {
        const int m = std::min (overBlock, n - start);
        slot.upLeft.process (left + start, scratch->overLeft, m);
        slot.upRight.process (right + start, scratch->overRight, m);

        for (int c = 0; c < 2; ++c)
        {
            float* buf = c == 0 ? scratch->overLeft : scratch->overRight;
            auto& adaa = slot.adaa[c];
            float lpState = slot.tapeLowpassState[c];
            float compIn = slot.compPrevShaped[c], compOut = slot.compPrevOut[c];
            float fitIn = slot.tapeFitPrevIn[c], fitOut = slot.tapeFitPrevOut[c];

            for (int i = 0; i < m; ++i)
            {
                if (! constant)
                {
                    const float d = drive[start + i];
                    gain = gainFor (d);
                    bias = biasFor (d);
                    wet = wetFor (d);
                }

                for (int k = 0; k < factor; ++k)
                {
                    float& s = buf[i * factor + k];
                    const float x = s;
                    const float y = shapeAdaa (adaa, x, type, gain, bias, refresh);
                    float out;

                    if (atFour)
                    {
                        // Mixing between up- and down-sampling gives the clean and the shaped part
                        // the same resampling delay.
                        out = x + (y - x) * wet;

                        if (isTape)
                        {
                            // One-pole low-pass in trapezoidal form: the state moves by 2v while
                            // the output moves by v.
                            const float v = (out - lpState) * lowpass;
                            out = lpState + v;
                            lpState = out + v;
                        }
                    }
                    else
                    {
                        // Makes the anti-aliasing loss equal to the one at x4.
                        const float z = flushTiny (comp.b0 * y + comp.b1 * compIn + comp.a1 * compOut);
                        // The filter remembers the shaped sample and its own output, before the
                        // wet mix, so its state does not depend on the mix amount.
                        compIn = y;
                        compOut = z;
                        out = x + (z - x) * wet;

                        if (isTape)
                        {
                            const float t = flushTiny (tapeB0 * out + tapeB1 * fitIn + tapeA1 * fitOut);
                            fitIn = out;
                            fitOut = t;
                            out = t;
                        }
                    }

                    s = out;
                }
            }

            slot.tapeLowpassState[c] = flushTiny (lpState);
            slot.compPrevShaped[c] = compIn;
            slot.compPrevOut[c] = compOut;
            slot.tapeFitPrevIn[c] = fitIn;
            slot.tapeFitPrevOut[c] = fitOut;
        }

        slot.downLeft.process (scratch->overLeft, left + start, m);
        slot.downRight.process (scratch->overRight, right + start, m);
    }

    // Level compensation at the base rate.
    const auto& row = (*levelTable)[(size_t) type];

    auto levelFor = [&row] (float driveValue)
    {
        // Linear interpolation over 64 intervals: a drive of 0.3 gives 19.2, which is entry 19
        // plus 20 % of the way to entry 20. At 1 the index stops at 63 and the fraction is 1, so
        // entry 64 is read.
        const float d = 64.0f * std::clamp (driveValue, 0.0f, 1.0f);
        const int k = std::min ((int) d, 63);
        return row[(size_t) k] + (row[(size_t) k + 1] - row[(size_t) k]) * (d - (float) k);
    };

    if (constant)
    {
        const float level = levelFor (drive[0]);

        for (int i = 0; i < n; ++i)
        {
            left[i] *= level;
            right[i] *= level;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float level = levelFor (drive[i]);
            left[i] *= level;
            right[i] *= level;
        }
    }

    // Tape's bias makes the curve lopsided, which turns a symmetric signal into one with a DC
    // offset. This high-pass removes it: after a step of 1 the output runs 1, r, r * r and so on
    // towards 0.
    if (isTape)
    {
        const float r = dcCoefficient;

        for (int c = 0; c < 2; ++c)
        {
            float* x = c == 0 ? left : right;
            float x1 = slot.dcPrevIn[c], y1 = slot.dcPrevOut[c];

            for (int i = 0; i < n; ++i)
            {
                const float in = x[i];
                const float y = flushTiny (in - x1 + r * y1);
                x1 = in;
                y1 = y;
                x[i] = y;
            }

            slot.dcPrevIn[c] = x1;
            slot.dcPrevOut[c] = y1;
        }
    }
}

//==============================================================================
void PadChannel::processDrive (float* left, float* right, int n, const PadValues& values) noexcept
{
    jassert (n <= maxChunk);

    if (n <= 0)
        return;

    const float drive = values.pad (PadParam::drive);
    const int type = std::clamp ((int) std::lround (values.pad (PadParam::driveType)), 0, 3);

    driveSmoother.setTarget (drive, smoothingLength);
    driveOnOff.setTarget (drive > 0.0f ? 1.0f : 0.0f, smoothingLength);

    if (driveOnOff.current == 0.0f && ! driveOnOff.isRamping())
    {
        // Runs once, on the first chunk after the fade-out has reached 0, and brings the stage
        // back to its resting state.
        if (driveRunning)
        {
            clearSlot (slots[0]);
            clearSlot (slots[1]);
            driveRunning = false;
            crossfadeRunning = false;
            crossfadeValue = crossfadeTarget = 1.0f;
            crossfadeStep = 0.0f;
            crossfadeCount = 0;
            driveSmoother.setImmediate (0.0f);
        }

        // While the drive is off the current slot follows the settings directly, so switching on
        // later does not begin with a crossfade from an old character.
        configureSlot (slots[currentSlot], type, qualityFactor);
        // Off, the signal passes unchanged and undelayed.
        history.append (left, right, n);
        return;
    }

    if (! driveRunning)
    {
        configureSlot (slots[currentSlot], type, qualityFactor);
        // The order matters: the slot is configured first, as priming runs through its designs and
        // alignment, and the history must not yet contain this chunk.
        primeDriveSlot (slots[currentSlot]);
        driveRunning = true;
    }

    {
        const auto& current = slots[currentSlot];

        // The wanted settings are compared on each sounding chunk, so a request that could not be
        // served during a crossfade is picked up after it without being stored.
        if (current.type != type || current.factor != qualityFactor)
        {
            const int length = current.type != type ? characterCrossfadeLength : factorCrossfadeLength;
            auto& other = slots[currentSlot ^ 1];

            if (! crossfadeRunning)
            {
                // After this flip the reference named other is the new current slot, and current
                // still refers to the one fading out.
                currentSlot ^= 1;
                configureSlot (other, type, qualityFactor);
                primeDriveSlot (other);
                crossfadeValue = 0.0f;
                crossfadeTarget = 1.0f;
                crossfadeCount = std::max (1, length);
                crossfadeStep = 1.0f / (float) crossfadeCount;
                crossfadeRunning = true;
            }
            else if (other.type == type && other.factor == qualityFactor)
            {
                // Back to the slot that was fading out, from the point reached.
                currentSlot ^= 1;
                // The weight belongs to the current slot, so swapping slots mirrors it. If the
                // fade had reached 0.3, the value becomes 0.7 and the remaining 0.3 takes 30 % of
                // the length, 288 of 960 samples.
                crossfadeValue = 1.0f - crossfadeValue;

                if (crossfadeValue != 1.0f)
                {
                    crossfadeTarget = 1.0f;
                    crossfadeCount = std::max (1, (int) std::lround (length * (1.0f - crossfadeValue)));
                    crossfadeStep = (1.0f - crossfadeValue) / (float) crossfadeCount;
                }
                else
                {
                    crossfadeCount = 0;
                    crossfadeStep = 0.0f;
                }
            }
            // Any other request waits until the running crossfade has ended.
        }
    }

    for (int i = 0; i < n; ++i)
        scratch->driveValues[i] = driveSmoother.next();

    // Comparing the ends catches a ramp that finished inside this chunk: the smoother is no longer
    // ramping, yet the earlier values still differ.
    const bool constant = ! driveSmoother.isRamping() && scratch->driveValues[0] == scratch->driveValues[n - 1];

    history.append (left, right, n);

    // While the drive fades in or out, the undelayed dry signal is mixed with the
    // driven one, which is late by the drive delay: a brief comb, never a step.
    const bool fading = driveOnOff.isRamping() || driveOnOff.current != 1.0f;

    // Rendering overwrites left and right, so the dry signal has to be copied before it.
    if (fading)
    {
        std::memcpy (scratch->dryLeft, left, sizeof (float) * (size_t) n);
        std::memcpy (scratch->dryRight, right, sizeof (float) * (size_t) n);
    }

    auto& current = slots[currentSlot];

    if (! crossfadeRunning)
    {
        renderDriveSlot (current, left, right, n, scratch->driveValues, constant);
    }
    else
    {
        // Both slots need the same input and work in place, so the outgoing one gets a copy.
        std::memcpy (scratch->fadeLeft, left, sizeof (float) * (size_t) n);
        std::memcpy (scratch->fadeRight, right, sizeof (float) * (size_t) n);
        renderDriveSlot (slots[currentSlot ^ 1], scratch->fadeLeft, scratch->fadeRight, n, scratch->driveValues, constant);
        renderDriveSlot (current, left, right, n, scratch->driveValues, constant);

        for (int i = 0; i < n; ++i)
        {
            if (crossfadeCount > 0)
            {
                crossfadeValue += crossfadeStep;

                // The last step sets the target exactly, so rounding in the summed steps leaves no
                // trace of the old slot. A fade can end inside a chunk; the remaining samples then
                // use the weight 1.
                if (--crossfadeCount == 0)
                    crossfadeValue = crossfadeTarget;
            }

            left[i] = scratch->fadeLeft[i] + (left[i] - scratch->fadeLeft[i]) * crossfadeValue;
            right[i] = scratch->fadeRight[i] + (right[i] - scratch->fadeRight[i]) * crossfadeValue;
        }

        if (crossfadeCount == 0)
            crossfadeRunning = false;
    }

    if (fading)
    {
        for (int i = 0; i < n; ++i)
        {
            // The on/off smoother advances here alone, once per sample, so this loop is also what
            // brings a fade to its end.
            const float amount = driveOnOff.next();
            left[i] = scratch->dryLeft[i] + (left[i] - scratch->dryLeft[i]) * amount;
            right[i] = scratch->dryRight[i] + (right[i] - scratch->dryRight[i]) * amount;
        }
    }
}

} // namespace rmx
