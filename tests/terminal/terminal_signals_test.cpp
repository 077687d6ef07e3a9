#include "platform/terminal/terminal_signals.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

constexpr char kLeave[] = "<leave>";

// Runs way_out in a child whose terminal is a pty, after a frame that sets a scroll
// region was begun (and, unless unfinished, written whole); returns what the child
// wrote to the terminal and its wait status.
std::string WayOut(bool unfinished, void (*way_out)(), int& status) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  const std::string slaveName = ptsname(master);
  const pid_t child = fork();
  if (child == 0) {
    const rlimit noCore{0, 0};  // the crash case leaves no core file behind
    setrlimit(RLIMIT_CORE, &noCore);
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0 || SignalsInstall(slave) < 0 || !SignalsSetModes("", kLeave) ||
        !TerminalEnter()) {
      _exit(90);
    }
    SignalsSetScrollRegion(true);
    if (!unfinished) SignalsSetScrollRegion(false);
    way_out();
    _exit(0);
  }
  std::string out;
  for (;;) {
    pollfd fds{master, POLLIN, 0};
    if (poll(&fds, 1, 3000) <= 0) break;
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child closed the pty
    out.append(buffer, size_t(n));
  }
  waitpid(child, &status, 0);
  close(master);
  return out;
}

// A frame with DECSTBM resets its region itself: the leave sequence adds the reset
// only where such a frame may have been cut short, since the reset homes the cursor
// (which, without an alternate screen, would move the shell's next line).
TEST(TerminalSignals, ScrollRegionResetOnEveryWayOutThatCutsAFrameShort) {
  const struct {
    const char* what;
    bool unfinished;
    void (*way_out)();
    int signal;  // the child's end: 0 a normal exit
  } cases[] = {
      {"normal end", true, [] { TerminalLeave(); }, 0},
      {"quit signal", true, [] { SignalsDie(SIGTERM); }, SIGTERM},
      {"crash", true, [] { raise(SIGABRT); }, SIGABRT},
      {"normal end, frame written", false, [] { TerminalLeave(); }, 0},
      {"quit signal, frame written", false, [] { SignalsDie(SIGTERM); }, SIGTERM},
  };
  for (const auto& c : cases) {
    int status = 0;
    const std::string out = WayOut(c.unfinished, c.way_out, status);
    if (c.signal != 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.what;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
    }
    const size_t leave = out.find(kLeave);
    ASSERT_NE(leave, std::string::npos) << c.what << ": " << out;
    const size_t reset = out.find("\x1b[r");
    if (c.unfinished) {
      EXPECT_LT(reset, leave) << c.what << ": the region reset before the modes go off";
    } else {
      EXPECT_EQ(reset, std::string::npos) << c.what;
    }
  }
}

}  // namespace
