// Renders the editor off screen into PNG files, one per kit (the Init Kit and a kit of
// samples), view and scale, so that anyone can look at the editor without a display:
//   render_views [output folder]     (default: "renders" beside this program)
// Settings and log go to a private temporary folder, never to the user's home.

#include "ui/main/HeaderBar.h"
#include "ui/main/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "ui/widgets/RmxButton.h"
#include "ui/controls/WaveformView.h"
#include "model/BaseSounds.h"
#include "model/SynthModels.h"
#include "ui/controls/Knob.h"
#include "app/controller/KitController.h"
#include "ui/main/HelpLine.h"
#include "ui/main/MasterMeter.h"
#include "ui/main/MainView.h"
#include "ui/widgets/Dialogs.h"
#include "common/XvfbSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <memory>
#include <vector>
#include <iostream>

using namespace rmx;

namespace
{
// Draws the editor and its parts into PNG files without needing a screen for most of them. The
// main function brings one processor through three kits in turn and, at three scales each, renders
// the sheets, the layer editor and the views; library panels and real windows follow once at the
// end. The sheet functions paint components straight into an image, while the others build a
// complete editor and take a snapshot. Since the processor is shared, functions that run before
// further pictures put back what they changed in the kit, and the order of the calls matters.
struct View
{
    const char* name;
    ui::View view;
    int proTab;
    bool library;
};

const View views[] = {
    { "easy", ui::easyView, 0, false },
    { "pro-mixer", ui::proView, 0, false },
    { "pro-fx", ui::proView, 1, false },
    { "pro-macros", ui::proView, 2, false },
    { "library", ui::easyView, 0, true },
};

/** A sheet of every button kind in its states and every icon at three sizes. */
juce::Image renderWidgetSheet (ui::RmxLookAndFeel& lf, float scale)
{
    // The layout is always 760 x 420 units; only the image grows with the scale, and the transform
    // maps units to pixels. At 0.7 the image is 532 x 294 pixels.
    juce::Component sheet;
    sheet.setLookAndFeel (&lf);
    sheet.setSize (760, 420);
    // Declared after the sheet, so the buttons are destroyed first and take themselves out of a
    // parent that still exists.
    juce::OwnedArray<ui::RmxButton> buttons;
    const char* const kindNames[] = { "PLAIN", "SWITCH", "TOGGLE", "TAB", "", "Text link" };
    const juce::Colour colours[] = { ui::col::accent, ui::col::gold, ui::col::mint, ui::col::accent, ui::col::accent,
                                     ui::col::accent };
    // The kind is the row and the state the column, so a button sits at x = 20, 200, 380 or 560
    // and at y = 20 to 220.
    for (int kind = 0; kind < 6; ++kind)
        for (int state = 0; state < 4; ++state) // off, on, disabled, with badge/icon
        {
            auto* b = buttons.add (new ui::RmxButton (kindNames[kind], kind, colours[kind]));
            b->setToggleState (state == 1, juce::dontSendNotification);
            b->setEnabled (state != 2);
            if (state == 3 && kind == 0)
                b->badge = "12";
            // The icon number follows the column: the fifth row shows icons 3 to 6, and the fourth
            // button of the third row shows icon 6.
            if (kind == 4 || (state == 3 && kind == 2))
                b->icon = (ui::RmxLookAndFeel::Icon) (3 + state);
            b->setBounds (20 + state * 180, 20 + kind * 40, 160, 30);
            sheet.addAndMakeVisible (b);
        }
    juce::Image image (juce::Image::ARGB, juce::roundToInt (760 * scale), juce::roundToInt (420 * scale), true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (ui::col::bg);
        sheet.paintEntireComponent (g, false);
        // Icons stand 52 apart; the last one starts at 20 + 13 * 52 = 696 and is at most 48 wide,
        // so it ends at 744, inside the sheet. A fifteenth would not fit.
        for (int i = 1; i <= 14; ++i)
        {
            int x = 20 + (i - 1) * 52;
            for (float size : { 16.0f, 24.0f, 48.0f })
            {
                // The three sizes get rows of their own below the buttons, which end at 250. The
                // largest row ends at 330 + 48 = 378 of 420.
                const float y = size == 16.0f ? 270.0f : (size == 24.0f ? 296.0f : 330.0f);
                ui::RmxLookAndFeel::drawIcon (g, (ui::RmxLookAndFeel::Icon) i, { (float) x, y, size, size },
                                              ui::col::textHi);
            }
        }
    }
    // The look belongs to the caller, and a component has to let go of a look it does not own
    // before that look is destroyed.
    sheet.setLookAndFeel (nullptr);
    return image;
}

/** A kit without any sound: every pad on source Sample, synth model Off, no layers. */
void emptyKit (RuskarProcessor& processor)
{
    // Silence takes all three changes: a pad can sound from its layers or from its synth model,
    // and the source chooses between them. The loop covers the whole kit, so nothing of an earlier
    // kit remains on higher pads.
    for (int pad = 0; pad < 128; ++pad)
    {
        processor.kitState.setPadValue (pad, PadParam::source, 0.0f);
        processor.kitState.setSynthModel (pad, 0);
        for (int layer = 0; layer < 8; ++layer)
            processor.kitModel.clearLayer (pad, layer);
        processor.kitModel.setPad (pad, {});
    }
}

/** The help line in its states (hover help, warning, busy with and without a known end)
    and the master meter at a few levels, one above the other. */
juce::Image renderHelpLineSheet (RuskarProcessor& processor, ui::RmxLookAndFeel& lf, float scale)
{
    // The sheet has a context of its own, so what the lines and meters do with it does not touch
    // the context of an editor.
    ui::UiContext ctx (processor, lf);
    juce::Component sheet;
    sheet.setLookAndFeel (&lf);
    // Five lines at a pitch of 34 end at 8 + 4 * 34 + 26 = 170; the remaining space holds the
    // meters, which run from 186 to 200.
    sheet.setSize (1280, 5 * 34 + 40);

    std::vector<std::unique_ptr<ui::HelpLine>> lines;
    for (int i = 0; i < 5; ++i)
    {
        auto line = std::make_unique<ui::HelpLine> (ctx);
        line->setBounds (0, 8 + i * 34, 1280, 26);
        sheet.addAndMakeVisible (*line);
        // Moving the pointer into the vector leaves the component at its address, so the sheet's
        // reference to it as a child stays valid.
        lines.push_back (std::move (line));
    }
    lines[0]->setHelp ("VOLUME  -  Level of the pad in the mix.");
    lines[0]->setVoiceCount (1);
    lines[0]->readout.show (ui::LoudnessReadout::readingFor (false, 1.02f, -9.84, -12.31));
    lines[1]->setStatus ("Could not read \"Kick 01.wav\": the file is not an audio file.", true);
    lines[1]->setVoiceCount (12);
    lines[2]->setStatus ("Kit saved.", false);
    // This line has a status and a running job at once, to show how the two share the room.
    lines[2]->setBusy (true, 0.46f, "Scanning \"Drums\"");
    lines[3]->setHelp ("CANCEL  -  Stops the running background work (folder scan, search, export).");
    // A progress of -1 stands for work without a known end, unlike the 0.46 above.
    lines[3]->setBusy (true, -1.0f, "Loading samples (20 left)");
    lines[4]->readout.show (ui::LoudnessReadout::readingFor (false, 0.2f, -30.0, -75.0));

    std::vector<std::unique_ptr<ui::MasterMeter>> meters;
    // One pair of peaks per meter, from silence to full level; the pairs are uneven so that the
    // two channels can be told apart.
    const float peaks[][2] = { { 0.0f, 0.0f }, { 0.05f, 0.1f }, { 0.5f, 0.7f }, { 1.0f, 0.9f } };
    for (int i = 0; i < 4; ++i)
    {
        auto meter = std::make_unique<ui::MasterMeter> (ctx);
        meter->setBounds (20 + i * 90, 5 * 34 + 16, 68, 14);
        meter->feed (peaks[i][0], peaks[i][1]);
        sheet.addAndMakeVisible (*meter);
        meters.push_back (std::move (meter));
    }

    juce::Image image (juce::Image::ARGB, juce::roundToInt (1280 * scale), juce::roundToInt (sheet.getHeight() * scale),
                       true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (ui::col::bg);
        sheet.paintEntireComponent (g, false);
    }
    sheet.setLookAndFeel (nullptr);
    return image;
}

/** A kit of sixteen sample pads: short decaying tones written as WAV files into folder. */
void loadSampleKit (RuskarProcessor& processor, const juce::File& folder)
{
    const char* const names[] = { "Kick", "Snare", "Hat Closed", "Hat Open", "Clap", "Tom Low", "Tom Mid", "Tom High",
                                  "Rim", "Crash", "Ride", "Shaker", "Cowbell", "Conga", "Snap", "Vox Hey" };
    // The Init Kit gives all pads a known state first; the loop then replaces only pads 36 to 51.
    processor.loadInitKit();
    juce::WavAudioFormat wav;
    for (int i = 0; i < 16; ++i)
    {
        const auto file = folder.getChildFile (juce::String (names[i]) + ".wav");
        juce::AudioBuffer<float> hit (1, 12000);
        // Each tone is a decaying sine of 12000 samples, a quarter of a second at 48 kHz. Higher
        // pads ring longer and higher: the decay constant grows from 800 to 5300 samples and the
        // pitch from about 153 Hz to about 1413 Hz. The last tone is still at about a tenth of its
        // level when the file ends.
        for (int n = 0; n < hit.getNumSamples(); ++n)
            hit.setSample (0, n, 0.8f * std::exp (-(float) n / (800.0f + 300.0f * (float) i))
                                     * std::sin ((float) n * (0.02f + 0.011f * (float) i)));
        // The writer lives only within this if. Its destruction completes the WAV header and
        // closes the file, which has to happen before the layers are loaded below.
        if (auto out = std::unique_ptr<juce::AudioFormatWriter> (
                wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0)))
            out->writeFromAudioSampleBuffer (hit, 0, hit.getNumSamples());

        const int pad = 36 + i;
        FileRef ref;
        ref.path = file.getFullPathName();
        processor.kitModel.setLayerFile (pad, 0, ref, false);
        PadMeta meta;
        meta.name = names[i];
        processor.kitModel.setPad (pad, meta);
        processor.kitState.setPadValue (pad, PadParam::source, 0.0f);
        processor.kitState.bumpPadRevision (pad);
    }
    // Called once after all sixteen layers have their paths, so that one pass loads them all.
    processor.resolveAndLoadLayers();
    processor.controller->assignToMacro (0, 36, PadParam::cutoff, 0.2f, 0.9f);
    // This range runs downwards: turning the macro up moves the decay from 0.7 to 0.3, while the
    // cutoff above it rises from 0.2 to 0.9.
    processor.controller->assignToMacro (0, 38, PadParam::ampDecay, 0.7f, 0.3f);
    processor.controller->renameMacro (0, "Filter Sweep");
    processor.controller->setHostParam (HostParam::comp_on, 1.0f);     // gain-reduction meters at work
    processor.controller->setHostParam (HostParam::limiter_on, 1.0f);

    // The samples load in the background; the processor's timer hands them over.
    const auto countLoaded = [&] {
        // Counts the samples that have arrived in the first layer of pads 36 to 51; a layer with a
        // path but no sample yet does not count.
        int n = 0;
        for (int i = 0; i < 16; ++i)
            n += processor.kitModel.layers[36 + i][0].sample != nullptr ? 1 : 0;
        return n;
    };
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    // Running the message loop is what lets the timer deliver the samples; a plain sleep would
    // wait in vain. The deadline of 10 seconds keeps a sample that fails to load from blocking the
    // program.
    while (countLoaded() < 16 && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Too few samples give a message but no failure in the exit code, and the pictures are made
    // with those that arrived.
    if (const int loaded = countLoaded(); loaded < 16)
        std::cerr << "Only " << loaded << " of 16 samples loaded for the sample kit\n";
}

/** The waveform view in its states, one below the other: a sample with its region and
    fades, a reversed sample zoomed in, a drum synth, a missing sample and an empty layer. */
juce::Image renderWaveforms (RuskarProcessor& processor, ui::RmxLookAndFeel& lf, float scale)
{
    // Needs the sample kit, since pads 36 and 37 must have loaded samples. The changes go into the
    // live kit and are undone at the end, because the editor views of the same kit are rendered
    // afterwards.
    auto& state = processor.kitState;
    state.setLayerValue (36, 0, LayerParam::start, 0.05f);
    state.setLayerValue (36, 0, LayerParam::end, 0.8f);
    state.setLayerValue (36, 0, LayerParam::fadeIn, 12.0f);
    state.setLayerValue (36, 0, LayerParam::fadeOut, 60.0f);
    state.setLayerValue (37, 0, LayerParam::reverse, 1.0f);
    state.setLayerValue (37, 0, LayerParam::fadeIn, 40.0f);
    // Pads 53 to 55 lie above the sixteen sample pads, which end at 51, so they can be used here
    // without losing one of the kit's sounds.
    state.setPadValue (53, PadParam::source, 1.0f);
    state.setSynthModel (53, 1);
    FileRef gone;
    gone.path = "/media/usb/Drums/Snare Tight.wav";
    // The last argument is true here and false for the sample kit's files: this layer stands for a
    // file that is gone.
    processor.kitModel.setLayerFile (54, 0, gone, true);
    state.setPadValue (54, PadParam::source, 0.0f);

    ui::UiContext ctx (processor, lf);
    ui::WaveformView view (ctx);
    view.setLookAndFeel (&lf);
    const int w = 680, h = 170, gap = 10;
    // Pad 37 is shown from 0.1 to 0.6, half of its length and so at twice the zoom of the others.
    // Pad 55 was not touched above and gives the empty layer.
    const struct { int pad; double start, end; } shown[] = {
        { 36, 0.0, 1.0 }, { 37, 0.1, 0.6 }, { 53, 0.0, 1.0 }, { 54, 0.0, 1.0 }, { 55, 0.0, 1.0 },
    };
    // Five rows of 170 with gaps of 10 around them make 700 x 910 units, which is 1400 x 1820
    // pixels at scale 2.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) (w + 2 * gap) * scale),
                       juce::roundToInt ((float) (5 * (h + gap) + gap) * scale), true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (ui::col::bg);
        int y = gap;
        for (const auto& s : shown)
        {
            // The pad and its entry in the wave cache are set before the refresh, since the view
            // takes both from the context.
            ctx.selectedPad = s.pad;
            ctx.waveCache.update (s.pad, processor.kitState, processor.kitModel);
            view.viewStart = s.start;
            view.viewEnd = s.end;
            view.setSize (w, h);
            // One view serves all five rows, so the signature left by the row before is dropped
            // ahead of the refresh.
            view.signature = 0;
            view.refresh();
            // setOrigin moves relative to the present origin. Without restoring it after each row
            // the offsets would add up, and the second row would land at 10 + 190 = 200 instead of
            // 190.
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (gap, y);
            view.paintEntireComponent (g, false);
            y += h + gap;
        }
    }
    view.setLookAndFeel (nullptr);
    // Puts back just the five layer values set above; the samples and names of the two pads stay.
    for (int pad : { 36, 37 })
        for (int i : { LayerParam::start, LayerParam::end, LayerParam::reverse, LayerParam::fadeIn, LayerParam::fadeOut })
            state.setLayerValue (pad, 0, i, layerParamInfo (i).defaultValue);
    state.resetPad (53);
    state.resetPad (54);
    // Resetting the pad's state does not concern the file, which is held in the model, so the
    // layer is cleared separately.
    processor.kitModel.clearLayer (54, 0);
    return image;
}

/** The header bar in its states, one below the other: the kit as it starts; a modified
    kit of a bank with a long name and missing samples, the mouse-free library open; a
    library kit loading while a folder links with progress; a file drag over the link
    zone at the indeterminate busy bar. */
juce::Image renderHeaders (RuskarProcessor& processor, ui::RmxLookAndFeel& lf, float scale)
{
    auto& model = processor.kitModel;
    auto& controller = *processor.controller;
    // make_tuple copies the values, so the changes made in the loop do not reach the saved ones.
    // The order of the members must match the std::tie that writes them back below.
    const auto saved = std::make_tuple (model.name, model.libraryBank, model.kitFile, model.sourceFolder,
                                        controller.savedSerial);

    ui::UiContext ctx (processor, lf);
    ui::HeaderBar header (ctx);
    header.setLookAndFeel (&lf);
    header.setSize (1280, 56);
    const int gap = 10, h = 56, states = 4;

    juce::Image image (juce::Image::ARGB, juce::roundToInt (1280.0f * scale),
                       juce::roundToInt ((float) (states * (h + gap) + gap) * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (ui::col::bg);

    // Each pass sets the fields of the header's parts by hand and paints at once. The message loop
    // does not run in between, so no timer can change a field before it is drawn.
    for (int state = 0; state < states; ++state)
    {
        header.kitName.libraryOpen = state == 1;
        header.linkFolder.dragOver = state == 3;
        header.linkFolder.busy = state >= 2;
        // Only the third state knows how far it is; the fourth is busy with -1 and shows the
        // indeterminate bar.
        header.linkFolder.progress = state == 2 ? 0.4f : -1.0f;
        header.linkFolder.busyText = state == 2 ? "Scanning \"Vintage Breaks Collection\"" : "";
        header.undoButton.setEnabled (state != 0);
        header.redoButton.setEnabled (state == 1);
        header.easyButton.setToggleState (state != 1, juce::dontSendNotification);
        header.proButton.setToggleState (state == 1, juce::dontSendNotification);
        header.normalizeButton.setToggleState (state != 2, juce::dontSendNotification);
        header.keysButton.setToggleState (state == 1, juce::dontSendNotification);
        header.qualityButton.setButtonText (state == 1 ? "STUDIO" : (state == 2 ? "ECO" : "STANDARD"));

        model.libraryBank = state == 1 ? "Vintage Drum Machines And Other Boxes" : (state == 2 ? "Factory" : "");
        model.name = state == 1 ? "Dusty Breaks Extended Edit" : (state == 3 ? "" : "Init Kit");
        model.kitFile = state == 2 ? juce::File ("/kits/Factory/Init Kit.rmkit") : juce::File();
        model.sourceFolder = state == 2 ? "/samples/808 Set" : "";
        // The kit counts as changed when the saved serial differs from the history's. One less
        // marks the second state as modified; equal numbers mark the others as saved.
        controller.savedSerial = state == 1 ? controller.history.serial - 1 : controller.history.serial;
        controller.loadingLibraryKit = state == 2 ? juce::File ("/kits/Factory/Tape Machine.rmkit") : juce::File();
        // Sets both flags in the second state and clears them again in the third. They are not
        // among the saved values; the end of the function sets them to false, which suits a kit
        // with nothing missing on these pads.
        model.layers[60][0].missing = model.layers[61][0].missing = state == 1;

        juce::Graphics::ScopedSaveState keep (g);
        g.setOrigin (0, gap + state * (h + gap));
        header.paintEntireComponent (g, false);
    }

    header.setLookAndFeel (nullptr);
    // Assigning the tuple through std::tie writes all five values back into the live model and
    // controller, so the views rendered next show the kit as it was.
    std::tie (model.name, model.libraryBank, model.kitFile, model.sourceFolder, controller.savedSerial) = saved;
    controller.loadingLibraryKit = juce::File();
    model.layers[60][0].missing = model.layers[61][0].missing = false;
    return image;
}

/** Hits the 16 pads of bank A (softer towards the last) and lets the editor's timer
    take the meters for a few ticks, so that the views show a kit playing. */
void playKit (RuskarProcessor& processor)
{
    // The shared processor is prepared on first use only; later calls go on with the engine as it
    // is. Call this while an editor exists, because it is the editor's timer that picks up the
    // meters.
    if (! processor.engine.isPrepared())
        processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
    // Six blocks of 512 samples are 64 ms of sound at 48 kHz. The notes are sent in the first
    // block only, with velocities falling from 127 to 127 - 6 * 15 = 37.
    for (int b = 0; b < 6; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            for (int i = 0; i < 16; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + i, (juce::uint8) (127 - 6 * i)), 0);
        processor.processBlock (buffer, midi);
    }
    // Blocks were processed here on the message thread, so the editor had no chance to look; 120
    // ms of message loop let its timer run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (120);
}

/** Knobs in their five styles and looks, on a processor of their own: rotary knobs
    (centred pan, full left, macro-driven, a synth control without a model, an empty
    sample layer, a slot value without effect and one with, dimmed), faders with meter
    levels 0, 0.5 and 0.98, switches on and off, narrow and wide, choices with and
    without their label, and drag fields. */
juce::Image renderKnobs (ui::RmxLookAndFeel& lf, float scale)
{
    // With its own processor this function may change pads, macros and host parameters without
    // putting anything back.
    RuskarProcessor processor;
    auto& c = *processor.controller;
    auto& state = processor.kitState;
    state.setPadValue (37, PadParam::pan, -1.0f);
    c.assignToMacro (2, 38, PadParam::cutoff, 0.2f, 0.8f);
    // Macros are counted from 0 in assignToMacro but from 1 in the host parameters: index 2 above
    // is macro_3 here.
    c.setHostParam (HostParam::macro_3, 0.6f);
    state.setSynthModel (60, 0);
    c.selectSynthModel (39, SynthModel::layers);
    c.setLayerValue (39, 3, LayerValue::type, 4.0f); // NOISE slot: a noise generator
    c.setLayerValue (39, 3, LayerValue::pitchAmt, 24.0f);
    c.setLayerValue (39, 3, LayerValue::level, -6.0f);
    // Mutes pad 36 and leaves pad 37 alone, so that the same parameter gives a switch that is on
    // and one that is off.
    state.setPadValue (36, PadParam::mute, 1.0f);

    ui::UiContext ctx (processor, lf);
    juce::OwnedArray<ui::Knob> knobs;
    // Creates a knob, refreshes it and returns it, so that the caller can still set a field such
    // as dimmed or showLabel before painting. The array owns the knob, so the reference is good
    // until the array is cleared.
    const auto add = [&] (ui::ParamRef ref, ui::Knob::Style style, juce::Colour colour, juce::Rectangle<int> bounds,
                          const juce::String& label = {}) -> ui::Knob&
    {
        auto* k = knobs.add (new ui::Knob (ctx, ref, label, style, colour));
        k->setBounds (bounds);
        k->refresh();
        return *k;
    };
    using R = juce::Rectangle<int>;
    const int row1 = 12, row2 = 136, row3 = 270;
    // In the references below, the first number goes with the list the second comes from: 0 with
    // PadParam, 1 with LayerParam, 2 with HostParam and 4 with LayerValue. A third number is the
    // layer or slot and a fourth the pad, as in 4, pitchAmt, 3, 39 for slot 3 of pad 39.
    add ({ 0, PadParam::pan }, ui::Knob::rotary, ui::col::accent, R (10, row1, 64, 84));
    add ({ 0, PadParam::pan, 0, 37 }, ui::Knob::rotary, ui::col::accent, R (84, row1, 64, 84));
    add ({ 0, PadParam::cutoff, 0, 38 }, ui::Knob::rotary, ui::col::mint, R (158, row1, 64, 84));
    add ({ 0, firstSynthKnobParam, 0, 60 }, ui::Knob::rotary, ui::col::amber, R (232, row1, 64, 84));
    add ({ 1, LayerParam::gain, 3 }, ui::Knob::rotary, ui::col::accent, R (306, row1, 64, 84));
    add ({ 4, (int) LayerValue::pitchAmt, 3, 39 }, ui::Knob::rotary, ui::col::violet, R (380, row1, 64, 84));
    add ({ 4, (int) LayerValue::level, 3, 39 }, ui::Knob::rotary, ui::col::violet, R (454, row1, 64, 84));
    add ({ 0, PadParam::tune }, ui::Knob::rotary, ui::col::accent, R (528, row1, 64, 84)).dimmed = true;
    add ({ 3, 0 }, ui::Knob::rotary, ui::col::gold, R (602, row1, 90, 110)).textScale = 1.1f;
    add ({ 2, HostParam::master_volume }, ui::Knob::rotary, ui::col::accent, R (702, row1, 44, 44)).showLabel = false;

    const float meters[] = { 0.0f, 0.5f, 0.98f };
    // The meter level is set on the finished knob, since it is no parameter of the kit; the three
    // faders stand 44 apart, at x = 10, 54 and 98.
    for (int i = 0; i < 3; ++i)
        add ({ 0, PadParam::sendA, 0, 36 + i }, ui::Knob::fader, ui::col::accent, R (10 + 44 * i, row2, 36, 120)).meterLevel = meters[i];
    add ({ 0, PadParam::cutoff, 0, 38 }, ui::Knob::fader, ui::col::mint, R (142, row2, 36, 120));
    add ({ 0, PadParam::mute, 0, 36 }, ui::Knob::toggle, ui::col::danger, R (200, row2, 50, 24));
    add ({ 0, PadParam::mute, 0, 37 }, ui::Knob::toggle, ui::col::danger, R (260, row2, 50, 24));
    add ({ 0, PadParam::mute, 0, 36 }, ui::Knob::toggle, ui::col::mint, R (200, row2 + 34, 110, 24), "REVERSE");
    add ({ 0, PadParam::solo, 0, 36 }, ui::Knob::toggle, ui::col::gold, R (200, row2 + 68, 110, 30), "SOLO");
    add ({ 0, PadParam::filterType }, ui::Knob::choice, ui::col::accent, R (330, row2, 120, 60));
    add ({ 0, PadParam::output }, ui::Knob::choice, ui::col::accent, R (330, row2 + 70, 120, 24)).showLabel = false;
    add ({ 4, (int) LayerValue::type, 3, 39 }, ui::Knob::choice, ui::col::violet, R (460, row2, 120, 60));
    add ({ 0, PadParam::tune }, ui::Knob::dragField, ui::col::accent, R (600, row2, 70, 22));
    add ({ 0, PadParam::pan, 0, 37 }, ui::Knob::dragField, ui::col::accent, R (600, row2 + 32, 70, 22));
    add ({ 0, PadParam::cutoff, 0, 38 }, ui::Knob::dragField, ui::col::mint, R (600, row2 + 64, 70, 22));
    add ({ 0, PadParam::volume }, ui::Knob::rotary, ui::col::accent, R (10, row3, 110, 130)).textScale = 1.15f;
    // Small knobs driven by a macro (the mixer's sends): the badge stays inside them.
    c.assignToMacro (3, 40, PadParam::sendA, 0.0f, 1.0f);
    add ({ 0, PadParam::sendA, 0, 40 }, ui::Knob::rotary, ui::col::violet, R (140, row3, 34, 52), "REV");
    // At 24 x 40 this is the tightest case for the badge, next to the same parameter at 34 x 52.
    add ({ 0, PadParam::sendA, 0, 40 }, ui::Knob::rotary, ui::col::violet, R (184, row3, 24, 40), "REV");

    const int w = 760, h = 420;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (w * scale), juce::roundToInt (h * scale), true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (ui::col::bg);
        // The knobs have no parent to place them, so each is painted with the origin moved to its
        // own position, and the origin is restored for the next.
        for (auto* k : knobs)
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (k->getPosition());
            k->paintEntireComponent (g, false);
        }
    }
    knobs.clear();
    return image;
}

/** The question box "Unsaved changes" as the editor shows it, and the UI Size menu of a
    window on a 1600 x 1000 screen; both are windows of their own, so they need a display
    (render_views under xvfb-run). */
std::vector<std::pair<juce::String, juce::Image>> renderWindows (RuskarProcessor& processor)
{
    std::vector<std::pair<juce::String, juce::Image>> images;
    // Without a display this gives an empty list and no failure, so the rest of the program also
    // works on a machine without X.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return images;

    // A bare Xvfb has no window manager: make its atoms, and ignore the harmless errors
    // that Xlib's default handler would end the program for.
    test::WindowManagerAtoms atoms;
    using Handler = int (*) (void*, void*);
    // The handler is looked up by name at run time and its two arguments are taken as plain
    // pointers, so no Xlib header is needed. If the function is not found, the call is skipped.
    if (auto set = (Handler (*) (Handler)) atoms.x11.getFunction ("XSetErrorHandler"))
        set ([] (void*, void*) { return 0; });

    RuskarEditor editor (processor);
    ui::Dialogs::Request r;
    r.icon = juce::MessageBoxIconType::QuestionIcon;
    r.title = "Unsaved changes";
    r.message = "The kit \"Init Kit\" has changes that are not saved. Save them first?";
    r.buttons = { "Save", "Discard", "Cancel" };
    {
        // The box is built and drawn but not run as a dialog, so no answer is awaited; the pointer
        // destroys it at the end of the block.
        std::unique_ptr<juce::AlertWindow> box (ui::Dialogs::createAlertBox (*editor.mainView, r));
        images.emplace_back ("alert", box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f));
    }

    // The UI Size submenu drawn item by item as the look draws a menu window (a real one
    // closes at once without a window manager to give it the focus).
    const auto mainMenu = editor.mainView->mainMenu();
    std::vector<juce::PopupMenu::Item> items;
    // The iterator is told to descend into submenus, because the size items are not on the top
    // level. Items 100 to 106 are picked by their IDs and keep the menu's order.
    for (juce::PopupMenu::MenuItemIterator it (mainMenu, true); it.next();)
        if (it.getItem().itemID >= 100 && it.getItem().itemID <= 106)
            items.push_back (it.getItem());
    auto& lf = editor.lookAndFeel;
    int width = 0, height = 0;
    for (const auto& item : items)
    {
        int w = 0, h = 0;
        lf.getIdealPopupMenuItemSize (item.text, false, 0, w, h);
        // The menu is as wide as its widest item plus 40. The height is taken from the last item
        // measured, which assumes that all items are equally high.
        width = juce::jmax (width, w + 40);
        height = h;
    }
    const int border = lf.getPopupMenuBorderSize();
    juce::Image image (juce::Image::ARGB, width + 2 * border, height * (int) items.size() + 2 * border, true);
    {
        juce::Graphics g (image);
        lf.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());
        for (size_t i = 0; i < items.size(); ++i)
        {
            const auto& item = items[i];
            // Items are drawn one below the other at i * height inside the border; none is
            // highlighted, but disabled and ticked ones appear as such.
            lf.drawPopupMenuItem (g, { border, border + (int) i * height, width, height }, false, item.isEnabled, false,
                                  item.isTicked, false, item.text, {}, nullptr, nullptr);
        }
    }
    images.emplace_back ("uisize-menu", image);
    return images;
}

// Writes the image to the file and returns false if the file cannot be opened or the encoder
// fails. The old file is deleted first because a FileOutputStream appends to an existing file, and
// the new picture would then sit behind the old one.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

/** The pro view with the layer editor open on pad 36: when the pad plays samples, that
    face alone; else once with each base sound (the level curve of BODY, the pitch curve
    of TONE, alternately), for an empty pad and for a Kick. Pad 36 is put back
    afterwards. Returns the failures. */
int renderLayerEditors (RuskarProcessor& processor, float scale, const juce::File& outDir)
{
    auto& controller = *processor.controller;
    // Taken before any change, since the base sounds, the empty pad and the Kick below each
    // overwrite pad 36.
    const auto saved = PadSnapshot::capture (processor.kitState, processor.kitModel, 36);
    int failures = 0;

    auto renderOne = [&] (const juce::String& name, int slot, int curve)
    {
        // Scale, view and pad are written before the editor is built, so that it opens with them.
        // Each picture gets a new editor and inherits nothing from the one before.
        processor.uiState.setProperty ("scale", scale, nullptr);
        processor.uiState.setProperty ("view", "pro", nullptr);
        processor.uiState.setProperty ("pad", 36, nullptr);
        RuskarEditor editor (processor);
        auto& main = *editor.mainView;
        main.ctx.layerEditorOpen = true;
        main.ctx.synthSlot = slot;
        main.ctx.curve = curve;
        main.updateVisibility();
        main.refreshAll (true);

        // A "Layers" pad's wave overview is rendered on its own thread: wait for it.
        const auto start = juce::Time::getMillisecondCounter();
        // Waits only where the layers can be edited and the overview is still missing, and for 10
        // seconds at most; after that the picture is taken without it. Subtracting the unsigned
        // counters stays right even when the counter wraps around.
        while (main.layerEditor.isPadEditable() && ! main.ctx.waveCache.overview (36).valid
               && juce::Time::getMillisecondCounter() - start < 10000)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            // The layer editor is ticked by hand in each round, besides the timers that the
            // message loop runs.
            main.layerEditor.tick();
        }

        const auto file = outDir.getChildFile ("layers-" + name + "@" + juce::String (scale, 1) + "x.png");
        if (writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), file))
            std::cout << file.getFullPathName() << "\n";
        else
            ++failures;
    };

    // With samples on the pad nothing is changed below this point, so returning early needs no
    // restore.
    if (processor.kitModel.getNumUsedLayers (36) > 0)
    {
        renderOne ("off-samples", 0, 0);
        return failures;
    }

    for (int i = 0; i < numBaseSounds; ++i)
    {
        controller.selectSynthModel (36, SynthModel::layers);
        // Replaces the complete patch, so nothing of the base sound before remains. With i % 2,
        // even sounds show slot 0 with curve 0 and odd ones slot 1 with curve 1.
        controller.editLayerPatch (36, "Render", [i] (LayerPatchData& d) { d = layerBaseSound (i); });
        renderOne (juce::String (soundTable()[(size_t) i].label).toLowerCase().replace (" ", "-"), i % 2, i % 2);
    }

    // The pad still holds the last base sound here and has to be emptied before the picture of an
    // empty pad; the Kick is then chosen on that empty pad.
    controller.applyPadSnapshot (36, PadSnapshot::empty());
    renderOne ("off-empty", 0, 0);
    controller.selectSynthModel (36, SynthModel::kick);
    renderOne ("off-kick", 0, 0);

    controller.applyPadSnapshot (36, saved);
    return failures;
}

// Runs the message loop in slices of 10 ms until the condition holds. It returns at once if the
// condition is true already, and gives up without a word after 10 seconds, so the caller goes on
// either way.
void pumpUntil (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** The library overlays in their states: an empty library, the factory bank, search
    results, an offline library, the save-to-bank question, a running import and the
    location panel. Returns the number of files that could not be written. */
int renderLibraryPanels (RuskarProcessor& processor, const juce::File& outDir, const juce::File& temp)
{
    auto& controller = *processor.controller;
    int failures = 0;

    // The factory install, then a listing of it.
    pumpUntil ([&] { return ! controller.libraryWorker->isActive(); });
    // A refresh puts a new listing object in place of the old one, so comparing pointers tells
    // when the new one has arrived, even if its contents are the same.
    const auto before = controller.library;
    controller.refreshLibrary();
    pumpUntil ([&] { return controller.library != before && ! controller.libraryReader->isActive(); });
    const auto factory = controller.library;

    auto shoot = [&] (const juce::String& name, const std::function<void (ui::MainView&)>& prepare)
    {
        for (float scale : { 1.0f, 2.0f })
        {
            processor.uiState.setProperty ("scale", scale, nullptr);
            processor.uiState.setProperty ("view", "easy", nullptr);
            RuskarEditor editor (processor);
            auto& main = *editor.mainView;
            // Each picture starts from the factory listing, whatever the one before left in the
            // controller; prepare may then replace it. The last refresh comes after prepare, so
            // the panels show what it set.
            controller.library = factory;
            prepare (main);
            main.refreshLibraryPanels();
            const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            const auto file = outDir.getChildFile ("library-" + name + "@" + juce::String (scale, 1) + "x.png");
            if (writePng (image, file))
                std::cout << file.getFullPathName() << "\n";
            else
                ++failures;
        }
    };

    shoot ("empty", [&] (ui::MainView& main)
    {
        main.showLibraryAt ({});
        auto empty = std::make_shared<LibraryListing>();
        empty->root = controller.getLibraryRoot();
        // An empty library is reachable but has no banks. This flag alone sets it apart from the
        // offline case further down, which also has an empty listing.
        empty->reachable = true;
        controller.library = empty;
        main.libraryBrowser.refresh();
    });
    shoot ("factory", [&] (ui::MainView& main)
    {
        main.showLibraryAt ("Factory");
        controller.library = factory;
        // The listing may be the very object the browser has already seen, so its memory of it is
        // cleared to make the refresh take it as new.
        main.libraryBrowser.seenListing = nullptr;
        main.libraryBrowser.refresh();
        // There is no pointer over an editor drawn off screen, so the list is handed a mouse move
        // at 60, 75 to show it as it looks under the mouse.
        main.libraryBrowser.kitList.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 60.0f, 75.0f },
                                                                 {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &main.libraryBrowser.kitList,
                                                                 &main.libraryBrowser.kitList, juce::Time(), { 60.0f, 75.0f },
                                                                 juce::Time(), 1, false));
    });
    shoot ("search", [&] (ui::MainView& main)
    {
        main.showLibraryAt ({});
        controller.library = factory;
        main.libraryBrowser.searchField.setText ("tech", false);
        main.libraryBrowser.seenListing = nullptr;
        main.libraryBrowser.refresh();
    });
    shoot ("offline", [&] (ui::MainView& main)
    {
        main.showLibraryAt ({});
        auto offline = std::make_shared<LibraryListing>();
        offline->root = juce::File ("/media/usb-disk/TamberloMax/Kits");
        offline->reachable = false;
        controller.library = offline;
        main.libraryBrowser.refresh();
    });
    shoot ("save", [&] (ui::MainView& main)
    {
        processor.kitModel.name = "Deep Techno";
        main.showSaveToBank ("Factory");
    });
    shoot ("import", [&] (ui::MainView& main)
    {
        auto preview = std::make_shared<ImportPreview>();
        preview->folder = temp.getChildFile ("Old Kits");
        preview->complete = true;
        const char* names[] = { "Acoustic Room", "Boom Bap", "Dusty Crates", "Electro Punch", "Garage Swing" };
        for (int i = 0; i < 5; ++i)
        {
            ImportKitPlan kit;
            kit.name = names[i];
            kit.folder = preview->folder.getChildFile (kit.name);
            kit.files.resize ((size_t) (12 + 7 * i));
            kit.bytes = (juce::int64) (3 + i) * 1048576;
            preview->kits.push_back (kit);
        }
        preview->subfolderKits = 5;
        controller.importPreview = preview;
        // No preview is pending any more, so the one made here counts as the finished result.
        controller.importPreviewPending = 0;
        main.showLibraryPanel (main.importPanel);
        main.importPanel.folderText = preview->folder.getFullPathName();
        main.importPanel.bankField.setText ("Old Kits", false);
        auto& shared = *controller.importShared;
        {
            // An import thread shares these fields, so they are changed under the lock, as the
            // real worker's would be; the lock is released before the panel refreshes.
            const juce::ScopedLock sl (shared.lock);
            shared.running = true;
            shared.kitsTotal = 5;
            shared.kitsDone = 2;
            // The index counts from 0: with two kits done, index 2 is the third kit, "Dusty
            // Crates", which matches the name set next.
            shared.currentIndex = 2;
            shared.currentKit = "Dusty Crates";
        }
        main.importPanel.refresh();
    });
    {
        // No import is really running, so the flag is taken back before the next pictures;
        // otherwise they would be made with an import still marked as active.
        const juce::ScopedLock sl (controller.importShared->lock);
        controller.importShared->running = false;
    }
    shoot ("location", [&] (ui::MainView& main)
    {
        auto plan = std::make_shared<LibraryLocation::Plan>();
        plan->from = controller.getLibraryRoot();
        plan->to = juce::File ("/media/ssd/TamberloMax/Kits");
        plan->ok = true;
        plan->banks = 1;
        plan->kits = 16;
        plan->files = 17;
        plan->bytes = 180000;
        // The cast comes before the multiplication: 250 GiB is 268435456000 bytes, far beyond a
        // 32-bit int.
        plan->freeBytes = (juce::int64) 250 * 1073741824;
        plan->needsCopy = true;
        controller.locationPlan = plan;
        controller.locationPreviewPending = 0;
        main.showLibraryPanel (main.locationPanel);
        main.locationPanel.chosenFolder = "/media/ssd";
        main.locationPanel.refresh();
    });

    // The made-up preview and plan are dropped, so that nothing later in the program takes them
    // for real ones.
    controller.importPreview.reset();
    controller.locationPlan.reset();
    return failures;
}
}

// Sets up a private home, renders everything and returns 0 if all files were written, otherwise 1.
// A picture that fails is counted and the run goes on with the next.
int main (int argc, char** argv)
{
    // The random part of the name keeps two runs at the same time from sharing, or deleting, each
    // other's folder.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tamberlo-render-" + juce::Uuid().toString());
    // The folders and the variables that point to them are in place before the processor is built
    // further down, so that it finds them from the start.
    for (const char* sub : { "home", "data", "kits", "export", "logs", "trash" })
        temp.getChildFile (sub).createDirectory();
    ::setenv ("HOME", temp.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    ::setenv ("RMX_DATA_DIR", temp.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    ::setenv ("RMX_KIT_DIR", temp.getChildFile ("kits").getFullPathName().toRawUTF8(), 1);
    ::setenv ("RMX_EXPORT_DIR", temp.getChildFile ("export").getFullPathName().toRawUTF8(), 1);
    ::setenv ("RMX_LOG_DIR", temp.getChildFile ("logs").getFullPathName().toRawUTF8(), 1);
    ::setenv ("RMX_TRASH_DIR", temp.getChildFile ("trash").getFullPathName().toRawUTF8(), 1);

    // getChildFile returns an absolute path unchanged, so the argument may be absolute or relative
    // to the current folder.
    const auto outDir = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                 : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                       .getSiblingFile ("renders");
    outDir.createDirectory();

    int failures = 0;
    {
        // Declared first in this block and therefore destroyed last: the processor, the look and
        // the editors need JUCE's message system until they are gone.
        juce::ScopedJuceInitialiser_GUI gui;
        RuskarProcessor processor;
        ui::RmxLookAndFeel sheetLook;

        // The kit is the outer loop because setting one up is the costly part and happens once;
        // all three scales then use the same kit.
        for (const char* kit : { "empty", "init", "samples" })
        for (float scale : { 1.0f, 0.7f, 2.0f })   // 1.0 first: it sets the kit up
        {
            if (juce::String (kit) == "empty" && scale == 1.0f)
                emptyKit (processor);
            if (juce::String (kit) == "init" && scale == 1.0f)
                processor.loadInitKit();
            if (juce::String (kit) == "samples" && scale == 1.0f)
                loadSampleKit (processor, temp.getChildFile ("kits"));

            const auto sheetFile = outDir.getChildFile ("widgets@" + juce::String (scale, 1) + "x.png");
            // The look is shared by the sheets and has to know the scale before any of them is
            // drawn.
            sheetLook.scale = scale;
            // The test of the kit comes first, so the sheet is rendered for the Init Kit alone,
            // once per scale, and skipped for the other two.
            if (juce::String (kit) == "init" && ! writePng (renderWidgetSheet (sheetLook, scale), sheetFile))
                ++failures;
            failures += renderLayerEditors (processor, scale, outDir);
            if (juce::String (kit) == "init"
                && ! writePng (renderHeaders (processor, sheetLook, scale),
                               outDir.getChildFile ("header@" + juce::String (scale, 1) + "x.png")))
                ++failures;
            if (juce::String (kit) == "init"
                && ! writePng (renderKnobs (sheetLook, scale), outDir.getChildFile ("knobs@" + juce::String (scale, 1) + "x.png")))
                ++failures;
            // Only this kit has the samples on pads 36 and 37 that the waveform rows need.
            if (juce::String (kit) == "samples"
                && ! writePng (renderWaveforms (processor, sheetLook, scale),
                               outDir.getChildFile ("waveforms@" + juce::String (scale, 1) + "x.png")))
                ++failures;
            if (juce::String (kit) == "init"
                && ! writePng (renderHelpLineSheet (processor, sheetLook, scale),
                               outDir.getChildFile ("helpline@" + juce::String (scale, 1) + "x.png")))
                ++failures;

            for (const auto& v : views)
            {
                processor.uiState.setProperty ("scale", scale, nullptr);
                processor.uiState.setProperty ("view", v.view == ui::proView ? "pro" : "easy", nullptr);
                processor.uiState.setProperty ("proTab", v.proTab, nullptr);

                RuskarEditor editor (processor);
                auto& main = *editor.mainView;
                main.backdrop.setVisible (v.library);
                main.libraryBrowser.setVisible (v.library);
                // Comes after the editor is built, since its timer must be there to take the
                // meters while the pads sound.
                if (juce::String (kit) == "samples")
                    playKit (processor);

                // The snapshot is taken at factor 1 because the editor already has the chosen
                // scale; a second factor here would enlarge the picture twice.
                const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
                const auto file = outDir.getChildFile (juce::String (kit) + "-" + v.name + "@" + juce::String (scale, 1) + "x.png");
                if (writePng (image, file))
                    std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
                              << ")\n";
                else
                {
                    std::cerr << "Cannot write " << file.getFullPathName() << "\n";
                    ++failures;
                }
            }
        }
        // Runs after all kit views, because it renames the live kit and exchanges the controller's
        // library listing.
        failures += renderLibraryPanels (processor, outDir, temp);
        for (const auto& [name, image] : renderWindows (processor))
        {
            const auto file = outDir.getChildFile (name + ".png");
            if (writePng (image, file))
                std::cout << file.getFullPathName() << "\n";
            else
                ++failures;
        }
    }
    // The block above has ended, so the processor is gone and no longer uses its files when the
    // folder is deleted.
    temp.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
