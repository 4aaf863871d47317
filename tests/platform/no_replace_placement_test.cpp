// Placing a file under a name without ever replacing what stands there.

#include "platform/NoReplacePlacement.h"

#include "common/TempEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace rmx::test
{

// The refusals come first, while the source still exists. The successful calls then build on each
// other: the link leaves the source in place, and the rename consumes it.
TEST (NoReplacePlacement, LinkAndRenameRefuseATakenNameAndPlaceOtherwise)
{
    TempFolder temp;
    const auto source = temp / "source";
    const auto taken = temp / "taken";
    ASSERT_TRUE (source.replaceWithText ("new"));
    ASSERT_TRUE (taken.replaceWithText ("old"));

    // Both calls return the errno value directly, 0 meaning success.
    EXPECT_EQ (platform::linkNoReplace (source, taken), EEXIST);
    EXPECT_EQ (platform::renameNoReplace (source, taken), EEXIST);
    EXPECT_EQ (taken.loadFileAsString(), "old");
    EXPECT_TRUE (source.existsAsFile());

    // Afterwards "source" and "linked" are two names for one file.
    EXPECT_EQ (platform::linkNoReplace (source, temp / "linked"), 0);
    EXPECT_EQ ((temp / "linked").loadFileAsString(), "new");
    EXPECT_TRUE (source.existsAsFile());

    EXPECT_EQ (platform::renameNoReplace (source, temp / "renamed"), 0);
    EXPECT_EQ ((temp / "renamed").loadFileAsString(), "new");
    EXPECT_FALSE (source.exists());

    // A missing source is reported as ENOENT, apart from the EEXIST of a taken name.
    EXPECT_EQ (platform::renameNoReplace (temp / "missing", temp / "elsewhere"), ENOENT);
}

} // namespace rmx::test
