/*
 * Checks how KitFile writes, reads and walks kit XML, mostly against real files in a temporary
 * folder that each test makes for itself. Kits start as inline XML text and are either written
 * through KitFile or put on disk by hand, then read back. Since write only returns false and read
 * only returns null on failure, the tests judge failures by the sentence left in the error string.
 * The last test needs no disk: it follows the walk from pads through layers to sample elements in
 * a parsed document.
 */
#include "app/library/KitFile.h"
#include "app/library/LibraryFixtures.h"
#include "common/TempEnvironment.h"
#include "common/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using rmx::KitFile;
using rmx::test::TempFolder;

namespace
{
// Malformed text gives a null pointer, and the tests dereference the result without checking, so
// the text passed here must be well-formed.
std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    return juce::parseXML (juce::String (text));
}
}

TEST (KitFile, WritesTheDefaultXmlFormIntoNewFoldersAndReadsItBack)
{
    TempFolder tmp;
    auto kit = parse ("<RuskarMaxKit formatVersion=\"1\" name=\"Deep\"><Pad index=\"36\"/></RuskarMaxKit>");
    // Neither Bank nor Sub exists yet, so write has to make both levels before it can create the
    // file.
    const auto file = tmp.file ("Bank/Sub/Deep.rmkit");
    juce::String error;

    ASSERT_TRUE (KitFile::write (*kit, file, error)) << error;
    EXPECT_TRUE (error.isEmpty());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<RuskarMaxKit")) << text;

    auto back = KitFile::read (file, error);
    ASSERT_NE (back, nullptr) << error;
    // The false makes attribute order count, so formatVersion must still come before name after
    // the round trip.
    EXPECT_TRUE (back->isEquivalentTo (kit.get(), false));

    // Writing over an existing kit replaces it whole.
    kit->setAttribute ("name", "Deeper");
    ASSERT_TRUE (KitFile::write (*kit, file, error));
    EXPECT_EQ (KitFile::read (file, error)->getStringAttribute ("name"), "Deeper");

    // A file where the folder should be: the folder's sentence.
    tmp.file ("Blocked").replaceWithText ("x");
    error.clear();
    EXPECT_FALSE (KitFile::write (*kit, tmp.file ("Blocked/Kit.rmkit"), error));
    EXPECT_TRUE (error.startsWith ("Cannot create folder")) << error;
}

TEST (KitFile, WriteErrorNamesTheTargetAndKeepsTheOldFile)
{
    TempFolder tmp;
    auto kit = parse ("<RuskarMaxKit name=\"A\"/>");
    const auto folder = tmp.file ("ro");
    folder.createDirectory();
    const auto file = folder.getChildFile ("A.rmkit");
    // The old content has to go in before the folder is frozen, because the frozen folder is meant
    // to refuse writes.
    file.replaceWithText ("old");
    const rmx::test::FrozenFolder frozen (folder);

    if (! frozen.works())
        GTEST_SKIP() << "this file system cannot refuse a write here";

    juce::String error;
    EXPECT_FALSE (KitFile::write (*kit, file, error));
    // The system's reason follows the path: "Permission denied", or for root the
    // immutable folder's "Operation not permitted".
    EXPECT_TRUE (error == "Cannot write kit file: " + file.getFullPathName() + ": Permission denied"
                 || error == "Cannot write kit file: " + file.getFullPathName() + ": Operation not permitted") << error;
    EXPECT_EQ (file.loadFileAsString(), "old");
}

TEST (KitFile, ReadErrorsWordForWord)
{
    TempFolder tmp;
    juce::String error;

    // An expected text ending in "(" is only a prefix, followed by a reason and ")"; any other
    // must match whole. Empty content with folder false creates nothing, which is the missing
    // file's case.
    struct Case { juce::String name, content; bool folder; juce::String expected; };
    const Case cases[] = {
        { "missing.rmkit", {}, false, "Kit file not found: " + tmp.file ("missing.rmkit").getFullPathName() },
        { "folder.rmkit", {}, true, "Kit file not found: " + tmp.file ("folder.rmkit").getFullPathName() },
        { "state.rmkit", "<RuskarMaxState/>", false, "Not a Tamberlo Max kit: state.rmkit" },
        { "cut.rmkit", "<?xml version=\"1.0\"?>\n<RuskarMaxKit name=\"A\"><Pad index=\"36\">", false,
          "Kit file unreadable: cut.rmkit (" },
        { "doctype.rmkit", "<!DOCTYPE x [<!ENTITY a \"b\">]><RuskarMaxKit/>", false, "Kit file unreadable: doctype.rmkit (" },
    };

    for (const auto& c : cases)
    {
        const auto f = tmp.file (c.name);

        if (c.folder)
            f.createDirectory();
        else if (c.content.isNotEmpty())
            f.replaceWithText (c.content);

        error.clear();
        EXPECT_EQ (KitFile::read (f, error), nullptr) << c.name;

        if (c.expected.endsWith ("("))
        {
            EXPECT_TRUE (error.startsWith (c.expected)) << error;
            EXPECT_TRUE (error.endsWith (")")) << error;
            // The extra 1 stands for the closing bracket. For cut.rmkit the prefix has 32
            // characters, so "()" with nothing inside would give 33 and fail; at least 34 are
            // needed.
            EXPECT_GT (error.length(), c.expected.length() + 1) << error;   // the parser's own words
        }
        else
        {
            EXPECT_EQ (error, c.expected);
        }
    }

    error.clear();
    // A default File has an empty path, so the sentence ends right after the colon and its space.
    EXPECT_EQ (KitFile::read (juce::File(), error), nullptr);
    EXPECT_EQ (error, "Kit file not found: ");

    // A FIFO named like a kit is refused at once instead of blocking the reader.
    const auto fifo = tmp.file ("fifo.rmkit");
    // Mode 0600 lets the owner read, so the refusal comes from the kind of file and not from its
    // permissions.
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (fifo, 0600));
    error.clear();
    EXPECT_EQ (KitFile::read (fifo, error), nullptr);
    EXPECT_TRUE (error.startsWith ("Kit file unreadable: fifo.rmkit (")) << error;
}

TEST (KitFile, RootTagInAnyLetterCaseIsAKit)
{
    TempFolder tmp;
    // A successful read must not touch the error string, not even to clear it; this text would
    // show either.
    juce::String error = "left alone";

    for (auto* tag : { "ruskarmaxkit", "RUSKARMAXKIT", "RuskarMaxKit" })
    {
        const auto f = tmp.file (juce::String (tag) + ".rmkit");
        f.replaceWithText ("<" + juce::String (tag) + " name=\"x\"/>");
        auto root = KitFile::read (f, error);
        ASSERT_NE (root, nullptr) << tag;
        EXPECT_EQ (root->getStringAttribute ("name"), "x");
    }

    EXPECT_EQ (error, "left alone");
}

TEST (KitFile, FileElementsAreTheFirstFileOfEachLayerInPadOrder)
{
    // Tags match in any letter case. Layer 1 of pad 36 has no File and adds nothing,
    // /second-in-layer.wav is not its layer's first, /under-pad.wav is in no layer, /not-a-pad.wav
    // is in no pad, and /nested.wav is not a direct child of its layer. That leaves a, b, c and d.
    auto kit = parse (R"(<RuskarMaxKit>
        <Pad index="36">
          <Layer index="0"><File path="/a.wav"/><File path="/second-in-layer.wav"/></Layer>
          <Layer index="1"><Other/></Layer>
          <layer index="2"><file path="/b.wav"/></layer>
          <File path="/under-pad.wav"/>
        </Pad>
        <Macros><Layer><File path="/not-a-pad.wav"/></Layer></Macros>
        <PAD index="38">
          <Layer index="0"><Deeper><File path="/nested.wav"/></Deeper><File path="/c.wav"/></Layer>
          <Layer index="1"><File path="/d.wav"/></Layer>
        </PAD>
      </RuskarMaxKit>)");

    // The list holds pointers into kit, so kit has to outlive it.
    auto list = KitFile::fileElements (*kit);
    juce::StringArray paths;

    for (auto* e : list)
        paths.add (e->getStringAttribute ("path"));

    EXPECT_EQ (paths.joinIntoString (" "), "/a.wav /b.wav /c.wav /d.wav");

    // The pointers lead into the document: changing them changes it.
    list[0]->setAttribute ("path", "/moved.wav");
    EXPECT_TRUE (kit->toString().contains ("/moved.wav"));
}
