#include "platform/terminal/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/quit_hook.h"
#include "platform/visible_text.h"
#include "platform/terminal/frame_writer.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/startup_queries.h"
#include "platform/terminal/terminal_modes.h"
#include "platform/terminal/terminal_signals.h"

namespace {

bool terminalInUse = false;  // only one terminal can be taken over
UnsavedEditsHooks unsavedEdits;

// How long the end waits for the DA1 reply that has not come yet, so that it is not
// typed into the shell.
constexpr int kReplyWaitAtEndMs = 150;
// How long the first frame waits for the answer to the repeat probe: a local
// terminal answers within a millisecond, and on a link slower than this the frame
// goes out with every glyph written, as it would without the question.
constexpr int kRepeatWaitMs = 100;
constexpr uint8_t kCtrlC = 3;
constexpr size_t kReadBytes = 4096;
// How long the unsaved edits may take to reach the disk on the way out before a
// further quit request ends zelo without them (a disk that hangs).
constexpr int kQuitWatchdogMs = 2000;

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

InputCharset InputCharsetFor(LocaleCharset charset) {
  switch (charset) {
    case LocaleCharset::Utf8: return InputCharset::Utf8;
    case LocaleCharset::Latin1: return InputCharset::Latin1;
    case LocaleCharset::Latin9: return InputCharset::Latin9;
    case LocaleCharset::Ascii: return InputCharset::Guess;
  }
  return InputCharset::Guess;
}

bool TruecolorFromEnv() {
  const char* value = std::getenv("COLORTERM");
  return value != nullptr && (std::strcmp(value, "truecolor") == 0 || std::strcmp(value, "24bit") == 0);
}

bool EnvIsOne(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

// The real terminal behind the console seam; its state is the Impl below.
class TerminalBackend : public ConsoleBackend {
 public:
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Present(const VideoView& view) override;
  void WaitForInput(int timeoutMs, size_t room, std::vector<InputEvent>& events) override;
  uint64_t NowMs() override;
  void SleepMs(int ms) override;
  void Bell() override;
  bool MouseSupported() override { return true; }
  bool Monochrome() override;
  void Shutdown(const std::string& text) override;

  struct Impl;

 private:
  explicit TerminalBackend(std::unique_ptr<Impl> impl);
  friend std::unique_ptr<ConsoleBackend> OpenTerminalBackend(std::string& error);
  std::unique_ptr<Impl> impl_;
};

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
  bool cursorRestoreSet = false;  // the leave sequence knows how to put the shape back
  TerminalModes modes;            // what was switched on at start, and how to leave
  bool probeTaken = false;        // the UTF-8 probe's answer has been acted on
  bool repeatAsked = false;       // the repeat probe went with the start-up questions
  std::vector<InputEvent> early;  // input read while the first frame waited

  // Acts on the answers to the start-up questions as they come: the cursor shape
  // to put back, UTF-8 where the probe found it, GNU screen where DA2 named it.
  void TakeReports() {
    UpdateCursorRestore();
    const TerminalReports& reports = decoder.reports;
    if (!probeTaken && ProbeAnswered(reports)) {
      probeTaken = true;
      if (ProbeSaysUtf8(reports) && options.charset != LocaleCharset::Utf8) SwitchToUtf8();
    }
    // REP from the frame after the terminal showed that it repeats; until then, and
    // where the report says otherwise or never comes, the glyphs themselves.
    if (repeatAsked && RepeatProbeAnswered(reports)) {
      repeatAsked = false;
      options.abilities.repeatGlyph = RepeatProbeSaysRepeats(reports);
    }
    if (reports.terminalType == kGnuScreenType && !modes.gnuScreen && !shutDown) {
      const ModeSwitch change = SwitchToGnuScreen(modes);
      // The new leave first: a signal now gives back both screen's mouse and its
      // terminal's.
      if (SignalsSetModes(change.modes.enter, change.modes.leave)) {
        modes = change.modes;
        WriteAll(fd, change.now);
      }
    }
  }

  // The terminal decodes UTF-8 whatever the locale says: glyphs and typed letters
  // in UTF-8, as with -u, and the screen drawn again in them.
  void SwitchToUtf8() {
    options.charset = LocaleCharset::Utf8;
    decoder.charset = InputCharset::Utf8;
    if (shutDown) return;  // only the message that follows is written in it
    // Frames in UTF-8 never switch G0, so it must be ASCII before the first of them.
    if (frame.lineDrawing != 0) WriteAll(fd, "\x1b(B");
    InvalidateFrame(frame);
    Draw();
  }

  bool NoticeShown() const {
    return options.columns < kMinColumns || options.rows < kMinRows;
  }

  // The shape the terminal reported, or where it reported none, a reset only if zelo
  // changed the shape itself.
  void UpdateCursorRestore() {
    if (cursorRestoreSet) return;
    if (decoder.reports.cursorShape >= 0) {
      SignalsSetCursorRestore("\x1b[" + std::to_string(decoder.reports.cursorShape) + " q");
      cursorRestoreSet = true;
    } else if (frame.shapeSent) {
      SignalsSetCursorRestore("\x1b[0 q");
      // A report may still come and say better.
      cursorRestoreSet = decoder.reports.primaryAttributes;
    }
  }

  // Waits (up to ms) for the answer to the repeat probe before the first frame,
  // which gains most from it. Keys that come meanwhile are kept for WaitForInput.
  void AwaitRepeatReport(int ms) {
    const uint64_t end = MonotonicMs() + uint64_t(ms);
    while (repeatAsked && decoder.awaitingReports && !RepeatProbeAnswered(decoder.reports)) {
      if (!DecodeOneRead(end, early)) break;
    }
    TakeReports();
  }

  // Reads and drops input until the DA1 reply came or the time is up, so that a
  // late answer reaches neither the program nor the shell.
  void AwaitReplies(int ms) {
    const uint64_t end = MonotonicMs() + uint64_t(ms);
    std::vector<InputEvent> dropped;
    while (decoder.awaitingReports && DecodeOneRead(end, dropped)) TakeReports();
  }

  // Waits until the deadline for one read of the terminal and decodes it into out;
  // false when the time is up, nothing came or the terminal is gone.
  bool DecodeOneRead(uint64_t end, std::vector<InputEvent>& out) {
    const uint64_t now = MonotonicMs();
    if (now >= end) return false;
    pollfd fds{fd, POLLIN, 0};
    if (poll(&fds, 1, int(end - now)) <= 0 || !(fds.revents & POLLIN)) return false;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    DecodeInput(std::string_view(buffer, size_t(n)), MonotonicMs(), decoder, out);
    return true;
  }

  // Keys and pointer reports that arrive while the size notice is up are dropped:
  // nothing acts on a screen the sysop cannot see. Ctrl-C asks, in the notice,
  // whether to quit; Y quits, N or Esc goes back to the notice.
  void FilterForNotice(std::vector<InputEvent>& events, size_t from) {
    if (!NoticeShown()) return;
    for (size_t i = from; i < events.size(); ++i) {
      if (events[i].kind != InputEvent::Kind::Key) continue;
      const uint8_t c = events[i].key.character;
      if (options.question == NoticeQuestion::None) {
        if (c == kCtrlC) {
          const bool edits = unsavedEdits.pending != nullptr && unsavedEdits.pending();
          options.question = edits ? NoticeQuestion::QuitKeepingEdits : NoticeQuestion::Quit;
        }
      } else if (c == 'y' || c == 'Y') {
        QuitFromNotice();
      } else if (c == 'n' || c == 'N' || c == 27) {
        options.question = NoticeQuestion::None;
      }
    }
    events.resize(from);
    Draw();
  }

  // Ends zelo from the notice without writing FILES.RA; unsaved edits go to the
  // recovery file first, and the shell is told where.
  [[noreturn]] void QuitFromNotice() {
    std::string said = "zelo: quit from the terminal-size notice; FILES.RA was not written.";
    if (options.question == NoticeQuestion::QuitKeepingEdits) {
      const std::string kept = unsavedEdits.keep != nullptr ? unsavedEdits.keep() : "";
      said += " " + (kept.empty() ? std::string("The unsaved edits could not be kept.") : kept);
    }
    AwaitReplies(kReplyWaitAtEndMs);
    UpdateCursorRestore();
    TerminalLeave();
    WriteAll(STDERR_FILENO, said + "\n");
    _exit(128 + SIGINT);
  }

  // A 24-row terminal leaves a row out: a pointer report names the screen row that
  // its terminal row shows.
  void MapPointerRows(std::vector<InputEvent>& events, size_t from) const {
    for (size_t i = from; i < events.size(); ++i) {
      if (events[i].kind == InputEvent::Kind::Mouse) {
        events[i].mouse.row = ScreenRowOf(events[i].mouse.row, options.rows);
      }
    }
  }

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
    if (!bytes.empty()) {
      // A frame that scrolls resets its region itself; until all of it is written a
      // way out must do that (no cell's bytes contain an ESC, so the find is exact).
      const bool region = bytes.find("\x1b[r") != std::string::npos;
      if (region) SignalsSetScrollRegion(true);
      if (WriteAll(fd, bytes) && region) SignalsSetScrollRegion(false);
    }
    UpdateCursorRestore();
  }

  // Acts on signals that arrived: a quit request ends the program here, after the
  // quit hook (unsaved edits to the recovery file) and with the terminal given back;
  // a resize or a return from a stop repaints everything.
  void HandleSignals() {
    const PendingSignals pending = SignalsTake();
    if (pending.quit != 0) Quit(pending.quit);
    if (pending.resized || pending.continued) {
      QuerySize();
      if (!NoticeShown()) options.question = NoticeQuestion::None;
      InvalidateFrame(frame);
      Draw();
    }
  }

  // Writes what must not be lost (further requests wait, within the watchdog's
  // time), tells the shell where it went, and ends as the first request does.
  [[noreturn]] void Quit(int sig) {
    SignalsStartQuitWatchdog(kQuitWatchdogMs);
    const std::string said = RunQuitHook(sig);
    TerminalLeave();
    if (!said.empty()) {
      const char* name = sigabbrev_np(sig);
      const std::string by = name ? std::string("SIG") + name : "signal " + std::to_string(sig);
      WriteAll(STDERR_FILENO, "zelo: ended by " + by + "; FILES.RA was not written. " + said + "\n");
    }
    SignalsDie(sig);
  }

  // The terminal went away (hang-up): there is nobody left to ask anything.
  [[noreturn]] void Lost() { Quit(SIGHUP); }

  // How many bytes may be read for room events: the decoder never makes more events
  // than bytes, the ones of a sequence still pending included.
  size_t ReadableFor(size_t room) const {
    const size_t pending = decoder.pending.size();
    return room > pending ? std::min(room - pending, kReadBytes) : 0;
  }

  // Reads at most limit bytes of what the terminal sent; false when nothing was there.
  bool ReadInput(size_t limit, std::vector<InputEvent>& events) {
    char buffer[kReadBytes];
    const ssize_t n = read(fd, buffer, std::min(limit, sizeof buffer));
    if (n > 0) {
      DecodeInput(std::string_view(buffer, size_t(n)), MonotonicMs(), decoder, events);
      TakeReports();
      return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) Lost();
    return false;
  }
};

void SetUnsavedEditsHooks(UnsavedEditsHooks hooks) { unsavedEdits = hooks; }

LocaleCharset OutputCharsetFromEnv() {
  if (EnvIsOne("ZELO_UTF8")) return LocaleCharset::Utf8;
  return CurrentLocaleCharset();
}

Palette PaletteFromEnv() {
  if (EnvIsOne("ZELO_TERMINAL_PALETTE")) return Palette::Terminal;
  if (TruecolorFromEnv()) return Palette::Vga;
  // Themes reprogram the first sixteen colours, often with too little contrast
  // between the PC's blue and light grey; the cube above them they leave alone.
  if (TerminalColours(std::getenv("TERM")) >= 256) return Palette::Cube256;
  return Palette::Terminal;
}

bool MonochromeFromEnv() {
  if (EnvSet("NO_COLOR")) return true;
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  const std::string_view t = term;
  // The DEC terminals and their emulations name no colours; "-mono" and "-m" are
  // terminfo's names for the colourless variants.
  for (std::string_view dec : {"vt52", "vt100", "vt102", "vt220", "vt320", "vt420", "vt510"}) {
    if (t.starts_with(dec)) return true;
  }
  return t.ends_with("-mono") || t.ends_with("-m");
}

namespace {

// The modes for the terminal the environment names, handed to the signal handling
// that switches them on and off.
bool SetModesFromEnvironment(TerminalModes& modes) {
  modes = ModesForTerminal(std::getenv("TERM"), std::getenv("STY"), std::getenv("TMUX"));
  return SignalsSetModes(modes.enter, modes.leave);
}

// What is asked at start, in this order. Asked before the first frame, answered
// while zelo runs: the start does not wait for any of it.
std::string StartupQueries(const TerminalModes& modes, LocaleCharset charset,
                           DecoderState& decoder) {
  std::string queries;
  if (charset != LocaleCharset::Utf8) AppendUtf8Probe(queries, decoder);
  if (charset == LocaleCharset::Utf8) AppendRepeatProbe(queries, decoder);
  if (AsksTerminalType(modes, std::getenv("TMUX"))) AppendTerminalTypeQuery(queries, decoder);
  AppendCursorShapeQuery(queries, decoder);
  return queries;
}

}  // namespace

std::unique_ptr<ConsoleBackend> OpenTerminalBackend(std::string& error) {
  if (terminalInUse) {
    error = "the terminal is already in use";
    return nullptr;
  }
  // Before anything is written: a terminal that cannot address the cursor gets no
  // escape sequence at all.
  if (!FullScreenTerminal(std::getenv("TERM"), error)) return nullptr;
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
  if (impl->wakeFd < 0 || !SetModesFromEnvironment(impl->modes) || !TerminalEnter()) {
    error = std::string("cannot set up the terminal: ") + std::strerror(errno);
    if (impl->wakeFd >= 0) SignalsRemove();
    close(fd);
    return nullptr;
  }
  terminalInUse = true;
  impl->monochrome = MonochromeFromEnv();
  impl->options.monochrome = impl->monochrome;
  impl->options.palette = PaletteFromEnv();
  impl->options.charset = OutputCharsetFromEnv();
  impl->decoder.charset = InputCharsetFor(impl->options.charset);
  impl->decoder.escDelayMs = EscDelayFromEnv(std::getenv("ESCDELAY"));
  impl->options.abilities = AbilitiesFromTerminfo(std::getenv("TERM"));
  impl->repeatAsked = impl->options.charset == LocaleCharset::Utf8;
  const char* term = std::getenv("TERM");
  impl->decoder.keyForms = KeyFormsForTerminal(term != nullptr ? term : "", TerminfoKeyForms(term));
  WriteAll(fd, StartupQueries(impl->modes, impl->options.charset, impl->decoder));
  impl->QuerySize();
  return std::unique_ptr<TerminalBackend>(new TerminalBackend(std::move(impl)));
}


TerminalBackend::TerminalBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TerminalBackend::~TerminalBackend() { Shutdown(""); }

void TerminalBackend::Present(const VideoView& view) {
  if (impl_->shutDown) return;
  impl_->HandleSignals();
  impl_->lastView = view;
  if (!impl_->haveView) impl_->AwaitRepeatReport(kRepeatWaitMs);
  impl_->haveView = true;
  impl_->Draw();
}

void TerminalBackend::WaitForInput(int timeoutMs, size_t room, std::vector<InputEvent>& events) {
  if (impl_->shutDown) return;
  Impl& t = *impl_;
  const size_t before = events.size();
  const uint64_t start = MonotonicMs();
  if (!t.early.empty()) {
    events.insert(events.end(), t.early.begin(), t.early.end());
    t.early.clear();
    t.MapPointerRows(events, before);
    t.FilterForNotice(events, before);
    if (events.size() > before) return;
  }
  for (;;) {
    t.HandleSignals();
    // Without room nothing is read (the kernel and the terminal hold what was sent),
    // and nothing but a signal could end a wait.
    const size_t readable = t.ReadableFor(room);
    if (readable == 0 && timeoutMs < 0) timeoutMs = 0;
    const uint64_t now = MonotonicMs();
    int wait = -1;
    if (timeoutMs >= 0) {
      const uint64_t end = start + uint64_t(timeoutMs);
      wait = now >= end ? 0 : int(end - now);
    }
    const int64_t deadline = readable > 0 ? DecoderDeadline(t.decoder) : -1;
    if (deadline >= 0) {
      const int escWait = int64_t(now) >= deadline ? 0 : int(deadline - int64_t(now));
      if (wait < 0 || escWait < wait) wait = escWait;
    }
    pollfd fds[2] = {{t.fd, short(readable > 0 ? POLLIN : 0), 0}, {t.wakeFd, POLLIN, 0}};
    const int ready = poll(fds, 2, wait);
    if (ready < 0 && errno != EINTR) t.Lost();
    if (ready > 0 && (fds[1].revents & POLLIN)) SignalsDrain();
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      t.ReadInput(readable, events);
    } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      t.Lost();
    } else if (ready == 0 && deadline >= 0) {
      DecodeTimeout(MonotonicMs(), t.decoder, events);
    }
    t.MapPointerRows(events, before);
    t.FilterForNotice(events, before);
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
    // What stays on a terminal without an alternate screen: the last frame (the end
    // screen) for a normal end, a cleared screen under a message.
    if (!text.empty()) WriteAll(t.fd, "\x1b[0m\x1b(B\x1b[H\x1b[2J");
    t.AwaitReplies(kReplyWaitAtEndMs);
    t.UpdateCursorRestore();
    TerminalLeave();
    SignalsRemove();
    close(t.fd);
    t.fd = -1;
    terminalInUse = false;
  }
  if (!text.empty() && !t.textWritten) {
    t.textWritten = true;
    // In the charset the terminal shows (ZELO_UTF8 and the probe's answer included),
    // its controls escaped.
    std::string shown = NormalScreenText(text, t.options.charset);
    if (!shown.empty() && shown.back() != '\n') shown += '\n';
    WriteAll(STDERR_FILENO, shown);  // a start-up message is an error report
  }
}
