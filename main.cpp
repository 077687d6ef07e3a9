// zelo: edits the file areas (FILES.RA) of an RA bulletin-board system.
//
// The command line is read here, before any terminal is opened, so that --help,
// --version and a wrong option answer in a pipe, a script or a cron job as well.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/area_table.h"
#include "app/main_sequence.h"
#include "app/recovery.h"
#include "platform/console.h"
#include "platform/replace_file.h"
#include "platform/terminal/terminal_backend.h"
#include "platform/visible_text.h"

namespace {

// EX_USAGE from sysexits.h: 1 and the DOS error numbers (2, 3, 5, 100, 101) are taken.
constexpr int kExitUsage = 64;

constexpr const char* kHelp =
    "Usage: zelo [OPTION]... [RA-DIRECTORY]\n"
    "Edit the file areas (FILES.RA) of an RA bulletin-board system in a terminal,\n"
    "with the look and the keys of the DOS editor.\n"
    "\n"
    "RA-DIRECTORY is the RA system directory, holding CONFIG.RA and FILES.RA; when\n"
    "given, it is used instead of the RA variable. It stands for RA only:\n"
    "GRIMSTOK.CTL and a request file named without a path are still written in the\n"
    "current directory.\n"
    "\n"
    "  -u, --utf8      force UTF-8 output, for an SSH session that arrives with\n"
    "                  LANG=C in a UTF-8 terminal that does not say so when asked\n"
    "                  at start\n"
    "  -p, --terminal-palette\n"
    "                  the terminal's own sixteen colours (its theme), not the\n"
    "                  fixed 256-colour ones that look the same in every palette\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Environment:\n"
    "  RA              the RA system directory, when no RA-DIRECTORY is given\n"
    "  TERM            the terminal type; dumb or unset is refused; where its\n"
    "                  terminfo says 256 colours, the PC colours are sent as the\n"
    "                  nearest of the fixed 256 (see --terminal-palette)\n"
    "  LANG, LC_ALL, LC_CTYPE\n"
    "                  the locale: UTF-8 glyphs, or the locale's own charset\n"
    "                  unless the terminal shows at start that it decodes UTF-8\n"
    "  NO_COLOR        set: show the screen as on a monochrome adapter\n"
    "  COLORTERM       truecolor or 24bit: the exact VGA colours\n"
    "  ESCDELAY        milliseconds before a lone Esc counts as Esc (25)\n"
    "  ZELO_UTF8       1: the same as --utf8\n"
    "  ZELO_TERMINAL_PALETTE\n"
    "                  1: the same as --terminal-palette\n"
    "\n"
    "Saving replaces FILES.RA whole, keeping its mode, owner, ACL and attributes,\n"
    "under an exclusive lock (flock) on it. A second zelo saving the same board\n"
    "waits for the first (5 s at most, else \"Locked by other program\", changes\n"
    "kept), then asks before overwriting what the first saved. A FILES.RA you may\n"
    "no longer write is not replaced (\"Access denied\"), nor one on a read-only\n"
    "disk.\n"
    "\n"
    "Exit status:\n"
    "  0    normal end, saved or not\n"
    "  1    a start-up message (RA, CONFIG.RA or FILES.RA not usable), no terminal\n"
    "  64   a wrong option or argument\n"
    "  130  Ctrl-C and Y from the terminal-size notice\n"
    "  128+N\n"
    "       ended by signal N; unsaved changes went to a recovery file (below),\n"
    "       and a line on standard error says where, or that they could not\n"
    "  2, 3, 5, 100, 101\n"
    "       a file failure the editor cannot recover from (\"Runtime error N\"):\n"
    "       file not found, path not found, access denied, read error, write error\n"
    "\n"
    "Recovery files: a hang-up, a signal or a crash that ends zelo with unsaved\n"
    "changes writes them, mode 0600, to .FILES.RA.zelo-XXXXXXXXXXXX.recovery\n"
    "beside FILES.RA, one file per run; where the RA directory does not allow that,\n"
    "to $XDG_STATE_HOME/zelo/ (if set and yours), else ~/.local/state/zelo/ of your\n"
    "user, named after FILES.RA's path. The next start offers each one of yours for\n"
    "this FILES.RA, newest first: Y loads it, N deletes it.\n"
    "\n"
    "The keys: F1 in the editor, or the KEYS section of 'man zelo'.\n";

enum class OptionId { Utf8, TerminalPalette, Help, Version };

struct Option {
  char shortName;
  std::string_view longName;
  OptionId id;
};

constexpr Option kOptions[] = {
    {'u', "utf8", OptionId::Utf8},
    {'p', "terminal-palette", OptionId::TerminalPalette},
    {'h', "help", OptionId::Help},
    {'V', "version", OptionId::Version},
};

struct CommandLine {
  bool utf8 = false;
  bool terminalPalette = false;
  bool haveDirectory = false;
  std::string directory;
};

// An argument echoed in what is shown, never obeyed: callers pass it through VisibleText.
[[noreturn]] void UsageError(const std::string& what) {
  std::fprintf(stderr, "zelo: %s\nTry 'zelo --help' for more information.\n", what.c_str());
  std::exit(kExitUsage);
}

// --help and --version answer at once, as in GNU tools: the first of them, or the
// first wrong option, decides; a second operand is checked once all options are read.
void Apply(OptionId id, CommandLine& line) {
  switch (id) {
    case OptionId::Utf8:
      line.utf8 = true;
      return;
    case OptionId::TerminalPalette:
      line.terminalPalette = true;
      return;
    case OptionId::Help:
      std::fputs(kHelp, stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    case OptionId::Version:
      std::printf("zelo %s\n", ZELO_VERSION);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
  }
}

// A long option may be shortened to any prefix that names only one option.
const Option* FindLong(std::string_view name) {
  const Option* found = nullptr;
  for (const Option& option : kOptions) {
    if (option.longName == name) return &option;
    if (option.longName.starts_with(name)) {
      if (found) return nullptr;
      found = &option;
    }
  }
  return found;
}

void ReadLongOption(std::string_view arg, CommandLine& line) {
  std::string_view name = arg.substr(2);
  const size_t equals = name.find('=');
  const Option* option = FindLong(name.substr(0, equals));
  if (!option) UsageError("unrecognized option '" + VisibleText(arg) + "'");
  if (equals != std::string_view::npos) {
    UsageError("option '--" + std::string(option->longName) + "' doesn't allow an argument");
  }
  Apply(option->id, line);
}

void ReadShortOptions(std::string_view arg, CommandLine& line) {
  for (const char c : arg.substr(1)) {
    const Option* option = nullptr;
    for (const Option& candidate : kOptions) {
      if (candidate.shortName == c) option = &candidate;
    }
    if (!option) UsageError("invalid option -- '" + VisibleText(std::string_view(&c, 1)) + "'");
    Apply(option->id, line);
  }
}

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  const char* extra = nullptr;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.starts_with("--")) {
      ReadLongOption(arg, line);
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      ReadShortOptions(arg, line);
    } else if (!line.haveDirectory) {
      line.haveDirectory = true;
      line.directory = arg;
    } else if (!extra) {
      extra = argv[i];
    }
  }
  if (extra) UsageError("extra operand '" + VisibleText(extra) + "'");
  // An empty name would read as "RA not set", which is not what went wrong.
  if (line.haveDirectory && line.directory.empty()) UsageError("the RA directory is empty");
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is written: a file-size limit must fail a write, not end zelo.
  IgnoreFileSizeSignal();
  const CommandLine line = ReadCommandLine(argc, argv);
  // Both are read through the environment, so that the argument and RA take one path
  // through the start-up checks and the terminal layer.
  if (line.haveDirectory) setenv("RA", line.directory.c_str(), 1);
  if (line.utf8) setenv("ZELO_UTF8", "1", 1);
  if (line.terminalPalette) setenv("ZELO_TERMINAL_PALETTE", "1", 1);

  std::string error;
  std::unique_ptr<ConsoleBackend> terminal = OpenTerminalBackend(error);
  if (!terminal) {
    // The reason may name something from the environment (TERM): shown, never obeyed.
    std::fprintf(stderr, "zelo: %s\n", VisibleText(error).c_str());
    return 1;
  }
  // Ctrl-C from the terminal-size notice quits; unsaved edits go to the recovery file.
  SetUnsavedEditsHooks({[] { return ChangedFlag != 0; }, KeepUnsavedEdits});
  ConsoleAttach(terminal.get());
  RunMainSequence();
}
