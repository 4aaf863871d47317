#pragma once

namespace rmx
{

/** The play settings of one "Layers" hit, made from the pad's eight synth
    knobs (LENGTH, PITCH, BODY, TONE, CLICK, NOISE, DRIVE, COLOUR). */
struct LayerPlay
{
    float lengthPercent = 100.0f;  // scales every slot's length and filter decay, 25..400
    float pitchPercent = 100.0f;   // scales every slot's pitch amount, 0..200
    float levelDb[4] { 0.0f, 0.0f, 0.0f, 0.0f }; // added per slot, -60..12; -100 switches it off
    float drivePercent = 0.0f;     // added to every slot's drive, -100..100
    float colourSemitones = 0.0f;  // shift of every slot's cutoff, -48..48
};

/** Any thread. Play settings from the eight normalised knob values (0..1,
    anything else is made finite and clamped), or the defaults for nullptr. */
LayerPlay layerPlayFromKnobs (const float* knobs) noexcept;

} // namespace rmx
