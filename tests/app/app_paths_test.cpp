/*
 * Checks how the program picks its kit, export, data and log folders from environment variables,
 * XDG folders and defaults, and how it creates folders. Each test works in a TempEnvironment of
 * its own, whose home and root folders the expected paths are built from. Within a test the steps
 * build on the variables and files that earlier ones left behind, so their order matters.
 */
#include <gtest/gtest.h>

#include "app/AppPaths.h"
#include "common/TempEnvironment.h"

#include <thread>

using rmx::test::TempEnvironment;
namespace AppPaths = rmx::AppPaths;

namespace
{
juce::File documents (const TempEnvironment& env) { return env.home().getChildFile ("Documents"); }
}

TEST (AppPaths, EnvironmentOverrideRule)
{
    TempEnvironment env;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto fallback = env.root().getChildFile ("fallback");

    struct Case { const char* value; juce::File expected; };
    // Unset and empty both give the fallback, and a trailing slash is dropped. Two blanks are not
    // empty: they count as a relative name and land under the working directory.
    const Case cases[] = {
        { nullptr,        fallback },
        { "",             fallback },
        { "/opt/kits/",   juce::File ("/opt/kits") },
        { "~/Stuff/Kits", env.home().getChildFile ("Stuff/Kits") },
        { "~",            env.home() },
        { "MyKits",       cwd.getChildFile ("MyKits") },
        { "a/b",          cwd.getChildFile ("a").getChildFile ("b") },
        { "  ",           juce::File (cwd.getFullPathName() + "/  ") },
    };

    for (const auto& c : cases)
    {
        env.set ("RMX_KIT_DIR", c.value);
        EXPECT_EQ (AppPaths::fromEnv ("RMX_KIT_DIR", fallback).getFullPathName(), c.expected.getFullPathName())
            << "value: " << (c.value != nullptr ? c.value : "(unset)");
    }

    // The relative form follows the working directory of the moment.
    env.set ("RMX_EXPORT_DIR", "Out");
    const auto elsewhere = env.root().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // The variable was set before this change of folder, so the result shows that the path is
    // resolved on each call and not when the variable is set.
    elsewhere.setAsCurrentWorkingDirectory();
    EXPECT_EQ (AppPaths::exportDirectory(), elsewhere.getChildFile ("Out"));
}

TEST (AppPaths, DefaultsLieUnderTheUsersFolders)
{
    TempEnvironment env;
    // A null value removes the variable; with an override in place the default paths checked below
    // would not be reached.
    env.set ("RMX_DATA_DIR", nullptr);
    env.set ("RMX_LOG_DIR", nullptr);

    EXPECT_EQ (AppPaths::kitDirectory(), documents (env).getChildFile ("TamberloMax/Kits"));
    EXPECT_EQ (AppPaths::exportDirectory(), documents (env).getChildFile ("TamberloMax/Exports"));
    EXPECT_EQ (AppPaths::dataDirectory(), env.home().getChildFile (".config/TamberloMax"));
    EXPECT_EQ (AppPaths::logDirectory(), env.home().getChildFile (".local/state/Ostrova"));

    // The XDG base folders count when absolute; a relative value is ignored.
    env.set ("XDG_CONFIG_HOME", env.root().getChildFile ("cfg"));
    env.set ("XDG_STATE_HOME", env.root().getChildFile ("state"));
    EXPECT_EQ (AppPaths::dataDirectory(), env.root().getChildFile ("cfg/TamberloMax"));
    EXPECT_EQ (AppPaths::logDirectory(), env.root().getChildFile ("state/Ostrova"));

    // The relative value is not resolved against the working directory: the answer returns to
    // .config under the home folder, as if the variable were unset.
    env.set ("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ (AppPaths::dataDirectory(), env.home().getChildFile (".config/TamberloMax"));

    // The overrides win over the defaults.
    env.set ("RMX_DATA_DIR", "~/data");
    // XDG_STATE_HOME still holds its absolute folder here, so the log override is shown to win
    // over that as well as over the plain default.
    env.set ("RMX_LOG_DIR", "/var/tmp/rmx-logs");
    EXPECT_EQ (AppPaths::dataDirectory(), env.home().getChildFile ("data"));
    EXPECT_EQ (AppPaths::logDirectory(), juce::File ("/var/tmp/rmx-logs"));
}

TEST (AppPaths, KitRootFallsBackToAFormerNameLibraryOnlyWhileNoNewFolderExists)
{
    TempEnvironment env;
    const auto newKits = documents (env).getChildFile ("TamberloMax/Kits");
    const auto oldKits = documents (env).getChildFile ("RuskarMax/Kits");
    // This file inside the old kit folder is what makes it count as a library; the folder's mere
    // existence is not enough, as the first check shows.
    const auto marker = oldKits.getChildFile ("Factory/.factory-version");

    // A marker that is a folder does not make a library.
    ASSERT_TRUE (marker.createDirectory());
    EXPECT_EQ (AppPaths::kitDirectory(), newKits);

    // The marker is still a folder at this point and has to go before a file can take its name.
    ASSERT_TRUE (marker.deleteRecursively());
    ASSERT_TRUE (marker.replaceWithText ("3"));
    EXPECT_EQ (AppPaths::kitDirectory(), oldKits);

    // Anything named TamberloMax in Documents, even a dangling link, takes precedence.
    const auto product = documents (env).getChildFile ("TamberloMax");
    // The link's target is never created, so a test for existence that follows links would see
    // nothing here and wrongly pick the old library.
    ASSERT_TRUE (env.root().getChildFile ("nowhere").createSymbolicLink (product, true));
    EXPECT_EQ (AppPaths::kitDirectory(), newKits);
    ASSERT_TRUE (product.deleteFile());

    ASSERT_TRUE (product.replaceWithText ("not a folder"));
    EXPECT_EQ (AppPaths::kitDirectory(), newKits);

    juce::String error;
    // The wanted folder lies below a plain file, so it cannot be made. The attempt must report
    // that and leave the file's content as it was.
    EXPECT_FALSE (AppPaths::ensureDirectory (newKits, error));
    EXPECT_TRUE (error.startsWith ("Cannot create folder " + newKits.getFullPathName() + ": ")) << error;
    EXPECT_EQ (product.loadFileAsString(), "not a folder");

    // The variable replaces whatever the default would have been.
    env.set ("RMX_KIT_DIR", "~/elsewhere");
    EXPECT_EQ (AppPaths::kitDirectory(), env.home().getChildFile ("elsewhere"));
}

TEST (AppPaths, EnsureDirectory)
{
    TempEnvironment env;
    juce::String error = "untouched";

    const auto deep = env.root().getChildFile ("a/b/c");
    EXPECT_TRUE (AppPaths::ensureDirectory (deep, error));
    EXPECT_TRUE (deep.isDirectory());
    EXPECT_TRUE (AppPaths::ensureDirectory (deep, error));
    // Success leaves the error text alone, both when the folders are made and when they exist
    // already, so callers must go by the returned value.
    EXPECT_EQ (error, "untouched");

    const auto file = env.root().getChildFile ("taken");
    ASSERT_TRUE (file.replaceWithText ("keep me"));
    EXPECT_FALSE (AppPaths::ensureDirectory (file, error));
    EXPECT_EQ (error, "Cannot create folder (a file has that name): " + file.getFullPathName());
    EXPECT_EQ (file.loadFileAsString(), "keep me");

    const auto below = file.getChildFile ("x/y");
    // Here a parent is the file, not the target itself, so the message carries the system's own
    // reason instead of the sentence about a taken name.
    EXPECT_FALSE (AppPaths::ensureDirectory (below, error));
    EXPECT_EQ (error, "Cannot create folder " + below.getFullPathName() + ": Not a directory");
}

TEST (AppPaths, EnsureDirectoryRacingWithOthersSucceedsForAll)
{
    // Threads (like instances in several processes) creating the same folders at once:
    // a folder that another made meanwhile is no failure.
    TempEnvironment env;

    for (int round = 0; round < 50; ++round)
    {
        // A new name in each round leaves all five levels, such as race0/p/q/r/s, to be made
        // again, which gives the eight threads five places to collide.
        const auto target = env.root().getChildFile ("race" + juce::String (round) + "/p/q/r/s");
        std::atomic<int> failures { 0 };
        std::vector<std::thread> threads;

        for (int t = 0; t < 8; ++t)
            threads.emplace_back ([&]
            {
                // Each thread has its own error text, since a shared string would itself be a data
                // race; only the atomic count crosses threads, and it is read after the joins.
                juce::String error;
                if (! AppPaths::ensureDirectory (target, error))
                    ++failures;
            });

        for (auto& t : threads)
            t.join();

        ASSERT_EQ (failures.load(), 0) << "round " << round;
        ASSERT_TRUE (target.isDirectory());
    }
}
