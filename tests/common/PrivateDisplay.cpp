#include "common/PrivateDisplay.h"

#include "common/XvfbSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace rmx::test
{
namespace
{
// Before main runs, in every test program and so in every process they start: nothing
// (JUCE, XTEST, a child program) can reach the display of the person running the tests.
const bool desktopForgotten = []
{
    ::unsetenv ("DISPLAY");
    return true;
}();

struct Server
{
    pid_t pid = -1;
    int width = 0, height = 0;
    std::string display;

    ~Server() { stop(); }

    void stop()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        int status = 0;
        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > end)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        pid = -1;
        display.clear();
    }

    /** Starts Xvfb on a free display number; false when none started. The numbers are
        drawn from 200 to 999, away from the low ones that desktops and other sessions use
        (a client left pointing at one of those would reach a server that took it over). */
    bool start (int w, int h)
    {
        const auto xvfb = findOnPath ("Xvfb");
        if (! xvfb.existsAsFile())
            return false;

        juce::Random random;
        random.combineSeed ((juce::int64) ::getpid());
        for (int attempt = 0; attempt < 20; ++attempt)
            if (startOn (xvfb, 200 + random.nextInt (800), w, h))
                return true;
        return false;
    }

    /** Starts Xvfb on display `number` (-displayfd: it writes the number once it accepts
        clients); false when that number is taken or the server is not ready within 10 s. */
    bool startOn (const juce::File& xvfb, int displayNumber, int w, int h)
    {
        int ready[2];
        if (::pipe2 (ready, O_CLOEXEC) != 0)
            return false;
        const int devNull = ::open ("/dev/null", O_RDWR | O_CLOEXEC);

        // Everything the child needs is made before fork: after it, only calls that are
        // safe in a copy of a threaded process.
        const std::string path = xvfb.getFullPathName().toStdString();
        const std::string fd = std::to_string (ready[1]);
        const std::string screen = std::to_string (w) + "x" + std::to_string (h) + "x24";
        std::vector<std::string> args { path, ":" + std::to_string (displayNumber), "-displayfd", fd, "-nolisten", "tcp", "-noreset", "-screen", "0", screen };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        const pid_t parent = ::getpid();
        const long maxFd = ::sysconf (_SC_OPEN_MAX);

        const pid_t child = ::fork();
        if (child == 0)
        {
            // The server ends with the test program, however that ends.
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit (1);
            if (devNull >= 0)
                for (int i = 0; i < 3; ++i)
                    ::dup2 (devNull, i);
            // No pipe of the test program (its output to a parent that reads it to the
            // end, say) stays open in the server.
            for (int i = 3; i < (maxFd > 0 ? maxFd : 1024); ++i)
                if (i != ready[1])
                    ::close (i);
            ::fcntl (ready[1], F_SETFD, 0);
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        ::close (ready[1]);
        if (devNull >= 0)
            ::close (devNull);
        if (child < 0)
        {
            ::close (ready[0]);
            return false;
        }
        pid = child;

        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (number.empty() || number.back() != '\n')
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
            pollfd p { ready[0], POLLIN, 0 };
            if (left <= 0 || ::poll (&p, 1, (int) left) <= 0)
                break;
            char c = 0;
            if (::read (ready[0], &c, 1) != 1)
                break; // the server ended without a display
            number += c;
        }
        ::close (ready[0]);

        if (number.empty() || number.back() != '\n')
        {
            stop();
            return false;
        }
        number.pop_back();
        display = ":" + number;
        width = w;
        height = h;
        return true;
    }
};

Server& server()
{
    static Server s;
    return s;
}
}

bool usePrivateDisplay (int width, int height)
{
    auto& s = server();
    if (s.pid > 0 && (s.width != width || s.height != height))
        s.stop();
    // A server that ended under the test (killed from outside) is replaced.
    if (s.pid > 0 && ::waitpid (s.pid, nullptr, WNOHANG) == s.pid)
        s.pid = -1;
    if (s.pid <= 0 && ! s.start (width, height))
    {
        ::unsetenv ("DISPLAY");
        return false;
    }
    ::setenv ("DISPLAY", s.display.c_str(), 1);
    return true;
}
}
