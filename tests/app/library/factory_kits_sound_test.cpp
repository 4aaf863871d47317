// The factory kits played through the real engine: every pad sounds, none runs away,
// and no two styles share a kick or a snare.

#include "app/library/FactoryBank.h"
#include "engine/EngineHarness.h"
#include "model/KitModel.h"
#include "model/KitSerializer.h"
#include "model/XmlText.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rmx::test::enginerig;

namespace
{
struct KitSound
{
    juce::String name;
    std::vector<std::vector<float>> pads;   // "Main" left channel of each pad 36..51 played alone
};

KitSound play (const rmx::FactoryBank::Kit& kit)
{
    KitSound sound { kit.fileName, {} };
    auto xml = rmx::parseXmlBytes (kit.bytes.getData(), kit.size);
    auto state = std::make_unique<rmx::KitState>();
    rmx::KitModel model;
    rmx::KitSerializer::fromXml (*xml, *state, model);

    EngineHarness rig;
    rig.kit.assignFrom (*state);

    for (int pad = 36; pad <= 51; ++pad)
        if (model.patches[pad] != nullptr)
            rig.setPatch (pad, model.patches[pad].get());

    rig.render (256);   // takes the kit and the patches

    for (int pad = 36; pad <= 51; ++pad)
    {
        const auto out = rig.render (24000, 256, { noteOnAt (0, pad, 110) });
        sound.pads.push_back (out.left[0]);
        rig.render (48000, 256, { controllerAt (0, 120) });   // every voice fades out before the next pad
    }

    return sound;
}

float peak (const std::vector<float>& x)
{
    float m = 0.0f;
    for (auto v : x)
        m = std::max (m, std::abs (v));
    return m;
}

// How far apart two hits are: the energy of their difference against their own.
double distance (const std::vector<float>& a, const std::vector<float>& b)
{
    double diff = 0.0, energy = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        diff += (a[i] - b[i]) * (double) (a[i] - b[i]);
        energy += a[i] * (double) a[i] + b[i] * (double) b[i];
    }
    return energy > 0.0 ? diff / energy : 0.0;
}
}

TEST (FactoryKitSound, EveryPadSoundsAndTheStylesDiffer)
{
    std::vector<KitSound> sounds;

    for (const auto& kit : rmx::FactoryBank::embeddedKits())
        sounds.push_back (play (kit));

    ASSERT_EQ (sounds.size(), 16u);

    for (const auto& s : sounds)
        for (size_t p = 0; p < s.pads.size(); ++p)
        {
            const float level = peak (s.pads[p]);
            EXPECT_GT (level, 0.02f) << s.name << " pad " << (36 + p);    // above -34 dBFS
            EXPECT_LT (level, 2.0f) << s.name << " pad " << (36 + p);     // below +6 dBFS
            EXPECT_TRUE (std::isfinite (level));
        }

    // Kick (36) and snare (38) of every pair of kits are audibly different hits.
    for (size_t a = 0; a < sounds.size(); ++a)
        for (size_t b = a + 1; b < sounds.size(); ++b)
            for (size_t pad : { 0u, 2u })
                EXPECT_GT (distance (sounds[a].pads[pad], sounds[b].pads[pad]), 0.05)
                    << sounds[a].name << " / " << sounds[b].name << " pad " << (36 + pad);
}
