#include "platform/terminal/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/quit_hook.h"
#include "platform/visible_text.h"
#include "platform/terminal/frame_writer.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/terminal_signals.h"

namespace {

bool terminalInUse = false;  // only one terminal can be taken over

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool TruecolorFromEnv() {
  const char* value = std::getenv("COLORTERM");
  return value != nullptr && (std::strcmp(value, "truecolor") == 0 || std::strcmp(value, "24bit") == 0);
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(size_t(n));
  }
}

}  // namespace

struct TerminalBackend::Impl {
  int fd = -1;
  int wakeFd = -1;
  bool shutDown = false;
  bool textWritten = false;
  bool monochrome = false;
  RenderOptions options;
  FrameState frame;
  DecoderState decoder;
  VideoView lastView;  // kept to repaint after a resize or a stop
  bool haveView = false;

  void QuerySize() {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      options.columns = ws.ws_col;
      options.rows = ws.ws_row;
    } else {
      options.columns = kScreenColumns;  // a terminal that cannot tell: assume it fits
      options.rows = kScreenRows;
    }
  }

  void Draw() {
    if (!haveView) return;
    const std::string bytes = RenderFrame(lastView, frame, options);
    if (!bytes.empty()) WriteAll(fd, bytes);
  }

  // Acts on signals that arrived: a quit request ends the program here, after the
  // quit hook (unsaved edits to the recovery file) and with the terminal given back;
  // a resize or a return from a stop repaints everything.
  void HandleSignals() {
    const PendingSignals pending = SignalsTake();
    if (pending.quit != 0) Quit(pending.quit);
    if (pending.resized || pending.continued) {
      QuerySize();
      InvalidateFrame(frame);
      Draw();
    }
  }

  [[noreturn]] void Quit(int sig) {
    RunQuitHook(sig);
    SignalsDie(sig);
  }

  // The terminal went away (hang-up): there is nobody left to ask anything.
  [[noreturn]] void Lost() { Quit(SIGHUP); }

  // Reads what the terminal sent; false when nothing was there.
  bool ReadInput(std::vector<InputEvent>& events) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      DecodeInput(std::string_view(buffer, size_t(n)), MonotonicMs(), decoder, events);
      return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) Lost();
    return false;
  }
};

std::unique_ptr<TerminalBackend> OpenTerminal(std::string& error) {
  if (terminalInUse) {
    error = "the terminal is already in use";
    return nullptr;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("no terminal (/dev/tty: ") + std::strerror(errno) + ")";
    return nullptr;
  }
  if (!isatty(fd)) {
    close(fd);
    error = "no terminal (/dev/tty is not one)";
    return nullptr;
  }
  auto impl = std::make_unique<TerminalBackend::Impl>();
  impl->fd = fd;
  impl->wakeFd = SignalsInstall(fd);
  if (impl->wakeFd < 0 || !TerminalEnter()) {
    error = std::string("cannot set up the terminal: ") + std::strerror(errno);
    if (impl->wakeFd >= 0) SignalsRemove();
    close(fd);
    return nullptr;
  }
  terminalInUse = true;
  impl->monochrome = EnvSet("NO_COLOR");
  impl->options.monochrome = impl->monochrome;
  impl->options.truecolor = TruecolorFromEnv();
  impl->decoder.escDelayMs = EscDelayFromEnv(std::getenv("ESCDELAY"));
  impl->QuerySize();
  return std::unique_ptr<TerminalBackend>(new TerminalBackend(std::move(impl)));
}

std::unique_ptr<ConsoleBackend> OpenTerminalBackend(std::string& error) {
  return OpenTerminal(error);
}

TerminalBackend::TerminalBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TerminalBackend::~TerminalBackend() { Shutdown(""); }

void TerminalBackend::Present(const VideoView& view) {
  if (impl_->shutDown) return;
  impl_->HandleSignals();
  impl_->lastView = view;
  impl_->haveView = true;
  impl_->Draw();
}

void TerminalBackend::WaitForInput(int timeoutMs, std::vector<InputEvent>& events) {
  if (impl_->shutDown) return;
  Impl& t = *impl_;
  const size_t before = events.size();
  const uint64_t start = MonotonicMs();
  for (;;) {
    t.HandleSignals();
    const uint64_t now = MonotonicMs();
    int wait = -1;
    if (timeoutMs >= 0) {
      const uint64_t end = start + uint64_t(timeoutMs);
      wait = now >= end ? 0 : int(end - now);
    }
    const int64_t deadline = DecoderDeadline(t.decoder);
    if (deadline >= 0) {
      const int escWait = int64_t(now) >= deadline ? 0 : int(deadline - int64_t(now));
      if (wait < 0 || escWait < wait) wait = escWait;
    }
    pollfd fds[2] = {{t.fd, POLLIN, 0}, {t.wakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR) t.Lost();
    if (ready > 0 && (fds[1].revents & POLLIN)) SignalsDrain();
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      t.ReadInput(events);
    } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      t.Lost();
    } else if (ready == 0) {
      DecodeTimeout(MonotonicMs(), t.decoder, events);
    }
    if (events.size() > before) return;
    if (timeoutMs >= 0 && MonotonicMs() >= start + uint64_t(timeoutMs)) return;
  }
}

uint64_t TerminalBackend::NowMs() { return MonotonicMs(); }

void TerminalBackend::SleepMs(int ms) {
  if (ms <= 0) return;
  const uint64_t end = MonotonicMs() + uint64_t(ms);
  for (;;) {
    if (!impl_->shutDown) impl_->HandleSignals();
    const uint64_t now = MonotonicMs();
    if (now >= end) return;
    const uint64_t left = end - now;
    timespec ts{time_t(left / 1000), long(left % 1000) * 1000000};
    nanosleep(&ts, nullptr);  // a signal cuts it short: look at it, then sleep on
  }
}

void TerminalBackend::Bell() {
  if (!impl_->shutDown) WriteAll(impl_->fd, "\a");
}

bool TerminalBackend::Monochrome() { return impl_->monochrome; }

void TerminalBackend::Shutdown(const std::string& text) {
  Impl& t = *impl_;
  // A quit request that came while a save held it ends the program now, as it
  // would have, rather than letting a normal end hide it.
  if (const int sig = t.shutDown ? 0 : SignalsTake().quit; sig != 0) t.Quit(sig);
  if (!t.shutDown) {
    t.shutDown = true;
    TerminalLeave();
    SignalsRemove();
    close(t.fd);
    t.fd = -1;
    terminalInUse = false;
  }
  if (!text.empty() && !t.textWritten) {
    t.textWritten = true;
    std::string shown = NormalScreenText(text, CurrentLocaleCharset());
    if (!shown.empty() && shown.back() != '\n') shown += '\n';
    WriteAll(STDOUT_FILENO, shown);
  }
}
