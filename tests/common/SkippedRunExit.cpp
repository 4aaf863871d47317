// A test run in which every test that was started skipped itself (a window test that
// could start no X server of its own, say) ends with exit code 77, so that CTest reports
// the entry as skipped (SKIP_RETURN_CODE 77) rather than passed. Any test that passed or failed
// leaves the exit code to Google Test; so does a run that started no test (listing the
// tests, or a filter that names none).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace rmx::test
{
namespace
{
constexpr int skippedExitCode = 77;

struct SkippedRunExit : ::testing::EmptyTestEventListener
{
    // The printers have written their summaries and files by now (at the end of the
    // run's last iteration).
    void OnTestProgramEnd (const ::testing::UnitTest& run) override
    {
        if (run.skipped_test_count() > 0 && run.successful_test_count() == 0 && run.failed_test_count() == 0
            && run.Passed())
        {
            std::fflush (stdout);
            std::fflush (stderr);
            std::exit (skippedExitCode);
        }
    }
};

// Installed before main runs, as every test program links it.
const bool installed = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new SkippedRunExit);
    return true;
}();
}
}
