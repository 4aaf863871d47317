/*
 * Writes lines through DiagnosticLog::write and reads the log file back to check their form, the
 * change to a new file and the behaviour under many writers. Each test has its own
 * TempEnvironment, whose log folder receives the lines, so no test sees another's output. The
 * failure cases put a file or a folder in the way and expect the call to return without touching
 * it. The last test lets threads of this process and two child processes append to the same file
 * at once.
 */
#include <gtest/gtest.h>

#include "app/DiagnosticLog.h"
#include "common/TempEnvironment.h"

#include <regex>
#include <thread>

using rmx::test::TempEnvironment;
namespace DiagnosticLog = rmx::DiagnosticLog;

namespace
{
// Splits at "\n" only, so a stray "\r" would stay visible in a line. The empty rest after the last
// line end is dropped, but a line holding only blanks is kept.
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addTokens (file.loadFileAsString(), "\n", {});
    lines.removeEmptyStrings (false);
    return lines;
}

// The stamp takes 19 characters and the two blanks after it make 21, which is where the tests cut
// off the message.
const std::regex stampedLine (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  )");
}

TEST (DiagnosticLog, LineFormat)
{
    TempEnvironment env;
    const auto file = env.logDir().getChildFile ("TamberloMax.log");

    const auto before = juce::Time::getCurrentTime();
    // Each "\r" and each "\n" becomes one blank, so the pair in this message leaves two blanks
    // between the words.
    DiagnosticLog::write ("first\r\nsecond");
    DiagnosticLog::write ({});
    DiagnosticLog::write (juce::String::fromUTF8 (u8"Kit \"Tr\u00e4nce\"\nloaded\r"));

    const auto text = file.loadFileAsString();
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    ASSERT_EQ (lines.size(), 4) << text;   // three lines and the empty rest after the last "\n"
    EXPECT_TRUE (lines[3].isEmpty());

    for (int i = 0; i < 3; ++i)
    {
        const auto line = lines[i].toStdString();
        ASSERT_TRUE (std::regex_search (line, stampedLine)) << line;
    }

    EXPECT_EQ (lines[0].substring (21), "first  second");
    EXPECT_EQ (lines[1].substring (21), "");
    EXPECT_EQ (lines[2].substring (21), juce::String::fromUTF8 (u8"Kit \"Tr\u00e4nce\" loaded "));

    // Local time, whole seconds.
    const auto stamp = lines[0].substring (0, 19);
    // The second may change between taking the first time and writing the line, so the stamp may
    // match either end of the test.
    EXPECT_TRUE (stamp == before.formatted ("%Y-%m-%d %H:%M:%S")
                 || stamp == juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S")) << stamp;
}

TEST (DiagnosticLog, RotatesOnlyAboveOneMebibyte)
{
    TempEnvironment env;
    ASSERT_TRUE (env.logDir().createDirectory());
    const auto file = env.logDir().getChildFile ("TamberloMax.log");
    const auto previous = env.logDir().getChildFile ("TamberloMax.1.log");
    ASSERT_TRUE (previous.replaceWithText ("older generation"));

    // Exactly 1,048,576 bytes: the line is appended.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("a", 1048576)));
    // The size is compared before the line is added: a file of exactly the limit still takes it
    // and ends up larger.
    DiagnosticLog::write ("appended");
    EXPECT_GT (file.getSize(), 1048576);
    EXPECT_TRUE (file.loadFileAsString().endsWith ("  appended\n"));
    EXPECT_EQ (previous.loadFileAsString(), "older generation");

    // One byte more: it becomes the previous log and the line starts a new one.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("b", 1048577)));
    DiagnosticLog::write ("fresh");
    // The size is unchanged at 1,048,577 bytes, so the new line did not go into the old file
    // before it was moved. The former previous log is replaced.
    EXPECT_EQ (previous.getSize(), 1048577);
    EXPECT_TRUE (previous.loadFileAsString().startsWith ("bbb"));
    ASSERT_EQ (linesOf (file).size(), 1);
    EXPECT_TRUE (file.loadFileAsString().endsWith ("  fresh\n"));
}

TEST (DiagnosticLog, FolderThatCannotBeMadeCostsOnlyTheLine)
{
    TempEnvironment env;
    // A plain file stands where a parent folder is needed, so the log folder below it cannot be
    // created, whatever rights the test runs with.
    const auto blocker = env.root().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    env.set ("RMX_LOG_DIR", blocker.getChildFile ("logs"));

    DiagnosticLog::write ("lost");
    EXPECT_EQ (blocker.loadFileAsString(), "x");
    EXPECT_FALSE (blocker.getChildFile ("logs").exists());

    // A log file that cannot be opened (a folder in its place) is no failure either.
    env.set ("RMX_LOG_DIR", env.logDir());
    ASSERT_TRUE (env.logDir().getChildFile ("TamberloMax.log").createDirectory());
    DiagnosticLog::write ("also lost");
    EXPECT_TRUE (env.logDir().getChildFile ("TamberloMax.log").isDirectory());
}

TEST (DiagnosticLog, LinesFromManyThreadsAndProcessesNeverMix)
{
    TempEnvironment env;
    constexpr int perWriter = 1000;
    const auto padding = juce::String::repeatedString ("x", 100);

    const auto tool = rmx::test::siblingExecutable ("rmx_settings_tool");
    ASSERT_TRUE (tool.existsAsFile());

    juce::OwnedArray<juce::ChildProcess> processes;

    for (const char* tag : { "procA", "procB" })
    {
        auto* p = processes.add (new juce::ChildProcess());
        // With stream flags of 0 the child's output is not collected, so it cannot stall on a pipe
        // that nobody reads.
        ASSERT_TRUE (p->start (juce::StringArray { tool.getFullPathName(), "log", tag, juce::String (perWriter) }, 0));
    }

    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &padding]
        {
            for (int i = 0; i < perWriter; ++i)
                DiagnosticLog::write ("thread" + juce::String (t) + " " + juce::String (i) + " " + padding);
        });

    for (auto& t : threads)
        t.join();

    for (auto* p : processes)
    {
        ASSERT_TRUE (p->waitForProcessToFinish (60000));
        EXPECT_EQ (p->getExitCode(), 0u);
    }

    // The exact count of 100 "x" up to the line's end makes a cut line or two mixed ones fail the
    // match.
    const std::regex whole (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  (thread[0-3]|procA|procB) (\d+) x{100}$)");
    std::map<std::string, int> next;
    const auto lines = linesOf (env.logDir().getChildFile ("TamberloMax.log"));
    // Four threads and two processes write 1000 lines each, 6000 in all. At no more than 134 bytes
    // a line that is about 804,000 bytes, below the size at which the log would start a new file.
    ASSERT_EQ (lines.size(), 6 * perWriter);

    for (const auto& line : lines)
    {
        std::smatch m;
        const auto s = line.toStdString();
        ASSERT_TRUE (std::regex_match (s, m, whole)) << s.substr (0, 120);
        // Each writer's lines arrive whole and in its own order.
        EXPECT_EQ (std::stoi (m[2]), next[m[1]]++);
    }
}
