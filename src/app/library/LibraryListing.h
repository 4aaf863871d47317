#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace rmx
{

/** One kit of the library listing. */
struct LibraryKit
{
    juce::String name;      // file name without ".rmkit", or the kit folder's name
    juce::String bank;      // the bank's name, "Unsorted" for kits in the root
    juce::File file;        // the kit file (NAME/NAME.rmkit for the folder form)
    bool isFolder = false;  // a kit folder holding its kit file and "Samples"
    bool noSamples = false; // a kit file (under 4 MiB) that refers to no sample file
};

/** One bank of the library listing: a folder of the root, or the pseudo-bank "Unsorted". */
struct LibraryBank
{
    juce::String name;
    juce::File folder;      // the root itself for "Unsorted"
    bool isUnsorted = false;
    std::vector<LibraryKit> kits;
    juce::String error;     // why the bank's folder cannot be read; empty when it can
};

/** One read of the library: plain values, no open file and no lock. */
struct LibraryListing
{
    juce::File root;
    bool reachable = false;
    juce::String error;     // the sentence of KitLibrary::checkReachable, empty when reachable
    bool cancelled = false; // stopped by the cancel flag: banks so far, unsorted, no "Unsorted"
    std::vector<LibraryBank> banks;   // sorted by KitLibrary::nameLess, "Unsorted" last
};

} // namespace rmx
