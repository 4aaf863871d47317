/*
 * Builds small folder trees of WAV files in temporary folders, runs the import preview on them and
 * checks which kits, skip reasons and totals come back. The helpers flatten kits and skipped
 * entries into one string each, so a single comparison covers names, counts and order. Later
 * checks index into the kit list and so rely on that order. The cases cover folder rules, the
 * 500-kit limit, cancelling, empty folders and names that JUCE would expand as paths.
 */
#include <gtest/gtest.h>

#include "app/sampletools/KitImport.h"
#include "app/sampletools/SampleToolFixtures.h"

using namespace rmx;
using rmx::test::addLink;
using rmx::test::addText;
using rmx::test::addWav;
using rmx::test::TempFolder;

namespace
{
const SampleClassifier classifier;

// The three null arguments stand for the cancel flag, the progress counter and the total counter,
// so a preview has to run without them.
ImportPreview previewOf (const juce::File& folder)
{
    return KitImport::preview (folder, classifier, nullptr, nullptr, nullptr);
}

juce::String namesOf (const std::vector<ImportKitPlan>& kits)
{
    juce::StringArray names;
    for (const auto& k : kits)
        names.add (k.name + ":" + juce::String ((int) k.files.size()));
    return names.joinIntoString ("|");
}

juce::String skipsOf (const ImportPreview& p)
{
    juce::StringArray lines;
    for (const auto& s : p.skipped)
        lines.add (s.path + " = " + s.reason);
    return lines.joinIntoString ("|");
}
}

TEST (KitImport, OneKitPerSubfolderLooseFilesAndWholeFolder)
{
    TempFolder temp;
    // The name is chosen to need cleaning: the preview turns the colon into a hyphen and drops the
    // trailing dot, giving "My- Drums".
    const auto root = temp.get().getChildFile ("My: Drums.");
    addWav (root, "Kit B/Kick.wav");
    addWav (root, "Kit B/Snare.wav");
    addWav (root, "Kit A/Hats/HH 1.wav");
    addWav (root, "Kit A/Kick 10.wav");
    addWav (root, "Kit A/Kick 2.wav");
    addWav (root, "Loose 1.wav");
    addWav (root, "Loose 2.wav");
    addText (root, "Text Only/readme.txt");
    // This folder and the next two must leave no trace: they appear neither as kits nor in the
    // skip list, and their files are in none of the counts.
    addWav (root, "__MACOSX/Kit C/Kick.wav");
    addWav (root, ".Trash/Kick.wav");
    addWav (root, "Ableton Folder Info/Preview.wav");
    addWav (root, "Drum Loops/Kick.wav");                // a one-shot in a loop folder
    addWav (root, "Phrases/Beat 120bpm.wav");
    addWav (root, "Phrases/Fill 100.wav");
    addWav (root, "Phrases/Top Loop.wav");
    // The expected reason "longer than 20 s" needs these 25000 frames to last over 20 seconds, so
    // the fixture must write a rate below 1250 Hz.
    rmx::test::writeWavFrames (root.getChildFile ("Phrases/Long.wav"), 25000);
    addWav (root, "One Loop/Groove Loop.wav");
    // One folder mixes two failures: an extension the import does not read, and text behind a .wav
    // extension that passes by name but fails when opened.
    addText (root, "Odd/Snare.wv");
    addText (root, "Odd/Broken.wav");
    addWav (temp.get(), "Elsewhere/Kick.wav");
    ASSERT_TRUE (addLink (root, "Linked Kit", temp.get().getChildFile ("Elsewhere")));

    std::atomic<int> progress { 0 }, total { 0 };
    const auto p = KitImport::preview (root, classifier, nullptr, &progress, &total);
    ASSERT_TRUE (p.complete);
    EXPECT_EQ (p.name, "My- Drums");
    // Subfolder kits come in name order, and the loose files of the root follow as a last kit
    // carrying the root's own name. "Kit A" has 3 files because its nested "Hats" folder belongs
    // to it.
    EXPECT_EQ (namesOf (p.kits), "Drum Loops:1|Kit A:3|Kit B:2|My- Drums:2");
    EXPECT_EQ (p.kits[1].folder, root.getChildFile ("Kit A"));
    EXPECT_EQ (p.kits[3].folder, root);

    // Files of a subfolder kit are named and ordered below their subfolder.
    const auto& kitA = p.kits[1].files;
    EXPECT_EQ (kitA[0].relativePath, "Hats/HH 1.wav");
    EXPECT_EQ (kitA[0].category, 2);
    EXPECT_EQ (kitA[1].relativePath, "Kick 2.wav");
    EXPECT_EQ (kitA[2].relativePath, "Kick 10.wav");
    EXPECT_EQ (p.kits[0].files[0].file, root.getChildFile ("Drum Loops/Kick.wav"));
    EXPECT_DOUBLE_EQ (p.kits[0].files[0].seconds, 0.1);
    EXPECT_EQ (p.kits[0].bytes, 144);

    EXPECT_EQ (skipsOf (p),
               "Linked Kit = linked folder (not followed)"
               "|Odd = no usable samples (1 in an unsupported format, 1 unreadable)"
               "|One Loop = no usable samples (1 loop)"
               "|Phrases = no usable samples (3 loops, 1 longer than 20 s)"
               "|Text Only = no audio files");

    EXPECT_EQ (p.wholeFolder.name, "My- Drums");
    // Kit A gives 3, Kit B 2 and the loose files 2.
    EXPECT_EQ (p.wholeFolder.files.size(), 7u);   // the loop folder's one-shot is a loop there
    EXPECT_EQ (p.fileCount, 7);
    EXPECT_EQ (p.totalBytes, 7 * 144);
    EXPECT_EQ (p.wholeFolder.bytes, p.totalBytes);
    // One from "Drum Loops", four from "Phrases", one from "One Loop" and two from "Odd". With the
    // 7 accepted files that makes 15.
    EXPECT_EQ (p.skippedFiles, 8);
    EXPECT_EQ (p.subfolderKits, 3);
    EXPECT_EQ (p.instrumentFolders, 0);
    EXPECT_FALSE (p.isCollection);
    // One less than those 15, because the .wv file is not among the files to be examined, while
    // the unreadable .wav is.
    EXPECT_EQ (total.load(), 14);
    EXPECT_EQ (progress.load(), 14);

    EXPECT_EQ (p.kitsFor (importWholeFolder).size(), 1u);
    EXPECT_EQ (namesOf (p.kitsFor (importPerSubfolder)), namesOf (p.kits));
}

TEST (KitImport, CollectionRatio)
{
    // The cases bracket the threshold: 3 of 5 instrument folders (60 %) make a collection, 3 of 6
    // (50 %) do not.
    struct Case { int instrumentNamed, others; bool collection; };
    const Case cases[] = { { 3, 1, true }, { 3, 2, true }, { 3, 3, false }, { 1, 0, true }, { 0, 1, false } };
    const char* instruments[] = { "Kicks", "Snares", "Hi Hats" };

    for (const auto& c : cases)
    {
        TempFolder temp;
        for (int i = 0; i < c.instrumentNamed; ++i)
            addWav (temp.get(), juce::String (instruments[i]) + "/01.wav");
        for (int i = 0; i < c.others; ++i)
            addWav (temp.get(), "Kit " + juce::String (i) + "/Kick.wav");

        const auto p = previewOf (temp.get());
        EXPECT_EQ (p.subfolderKits, c.instrumentNamed + c.others);
        EXPECT_EQ (p.instrumentFolders, c.instrumentNamed);
        EXPECT_EQ (p.isCollection, c.collection) << c.instrumentNamed << " of " << c.instrumentNamed + c.others;
    }
}

TEST (KitImport, AtMostFiveHundredKits)
{
    TempFolder temp;
    // The numbers carry no leading zeros, so the cut falls on 501 and 502 only if names sort by
    // number; in plain text order "Kit 99" would be last.
    for (int i = 1; i <= 502; ++i)
        addWav (temp.get(), "Kit " + juce::String (i) + "/Kick.wav", 10);

    auto p = previewOf (temp.get());
    ASSERT_EQ (p.kits.size(), 500u);
    EXPECT_EQ (p.kits.back().name, "Kit 500");
    EXPECT_EQ (skipsOf (p), "Kit 501 = more than 500 kits in one import|Kit 502 = more than 500 kits in one import");
    // The limit shortens the kit list, not this count, and the whole-folder plan is not cut
    // either.
    EXPECT_EQ (p.subfolderKits, 502);

    // With loose files the loose-files kit comes last and is among those cut.
    addWav (temp.get(), "Loose.wav", 10);
    p = previewOf (temp.get());
    ASSERT_EQ (p.skipped.size(), 3u);
    EXPECT_EQ (p.skipped[2].path, ".");
    EXPECT_EQ (p.wholeFolder.files.size(), 503u);
}

TEST (KitImport, ErrorsCancelAndEmptyFolders)
{
    TempFolder temp;
    const auto missing = temp.get().getChildFile ("missing");
    auto p = previewOf (missing);
    EXPECT_FALSE (p.complete);
    EXPECT_EQ (p.error, "Folder not found: " + missing.getFullPathName());
    EXPECT_EQ (p.name, "missing");

    // The flag is already set before the call, and the folder holds a usable kit, so the empty
    // result can only come from cancelling.
    std::atomic<bool> cancel { true };
    addWav (temp.get(), "Kit/Kick.wav");
    p = KitImport::preview (temp.get(), classifier, &cancel, nullptr, nullptr);
    EXPECT_TRUE (p.cancelled);
    EXPECT_FALSE (p.complete);
    EXPECT_TRUE (p.kits.empty());

    const auto empty = temp.get().getChildFile ("Empty");
    empty.createDirectory();
    p = previewOf (empty);
    EXPECT_TRUE (p.complete);
    EXPECT_TRUE (p.kits.empty());
    // Even an empty folder yields one whole-folder plan, so callers must look at its files and not
    // at the number of plans.
    const auto whole = p.kitsFor (importWholeFolder);
    ASSERT_EQ (whole.size(), 1u);
    EXPECT_TRUE (whole[0].files.empty());
    EXPECT_EQ (whole[0].name, "Empty");
}

// The drum names beside it turn "Bass 1" into category 0, and the word "bass (kit)" records that
// the neighbours decided it.
TEST (KitImport, KitContextAppliesPerSubfolder)
{
    TempFolder temp;
    for (const char* name : { "Snare.wav", "HH.wav", "Clap.wav", "Bass 1.wav" })
        addWav (temp.get(), juce::String ("Kit/") + name);

    const auto p = previewOf (temp.get());
    ASSERT_EQ (p.kits.size(), 1u);
    const auto& files = p.kits[0].files;
    ASSERT_EQ (files.size(), 4u);
    EXPECT_EQ (files[0].relativePath, "Bass 1.wav");
    EXPECT_EQ (files[0].category, 0);
    EXPECT_EQ (files[0].classification.word, "bass (kit)");
}

TEST (KitImport, SubfolderNamedTildeIsItsOwnKit)
{
    rmx::test::TempEnvironment env;
    // A decoy: JUCE reads a leading "~" as the home folder, so a preview that expanded the name
    // would find this file instead.
    addWav (env.home(), "Kit/Home Kick.wav");
    const auto root = env.root().getChildFile ("Import");
    addWav (root, "~/Kick.wav");
    addWav (root, "~Loops/Snare.wav");  // a loop by its folder, a one-shot by its own name

    const auto p = previewOf (root);
    EXPECT_EQ (namesOf (p.kits), "~:1|~Loops:1");
    ASSERT_EQ (p.kits.size(), 2u);
    // The expected path is joined as text, because getChildFile ("~") would itself resolve to the
    // home folder.
    EXPECT_EQ (p.kits[0].folder.getFullPathName(), root.getFullPathName() + "/~");
    EXPECT_EQ (p.kits[0].files[0].file.getFullPathName(), root.getFullPathName() + "/~/Kick.wav");
    const auto& snare = p.kits[1].files[0];
    EXPECT_EQ (snare.file.getFullPathName(), root.getFullPathName() + "/~Loops/Snare.wav");
    EXPECT_DOUBLE_EQ (snare.seconds, 0.1);
    EXPECT_EQ (snare.category, 1);
}
