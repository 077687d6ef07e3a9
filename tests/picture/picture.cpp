// zelo-picture: runs the real main sequence on the scripted console over an RA
// directory and writes the area list, as video memory holds it, as an SVG picture:
// each cell's PC colours from the VGA palette and its code page 437 glyph.
//
//   zelo-picture RA_DIRECTORY OUT.svg
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/cp437.h"
#include "tests/support/app_console.h"

namespace {

constexpr int kCellWidth = 9, kCellHeight = 16;

constexpr const char* kVgaPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

void AppendEscaped(std::string& out, uint8_t code) {
  const char32_t c = code == 0 ? U' ' : Cp437ToUnicode(code);
  if (c == U'&') {
    out += "&amp;";
  } else if (c == U'<') {
    out += "&lt;";
  } else if (c == U'>') {
    out += "&gt;";
  } else {
    AppendUtf8(out, c);
  }
}

std::string Svg(const Snapshot& s) {
  const int width = 80 * kCellWidth, height = 25 * kCellHeight;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) + "\">\n";
  out += "<title>zelo: the area list (rendered from video memory by zelo-picture)</title>\n";
  // Backgrounds: one rectangle per run of cells with the same background.
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80;) {
      const int back = (s.Attr(column, row) >> 4) & 7;
      int end = column;
      while (end < 80 && ((s.Attr(end + 1, row) >> 4) & 7) == back) ++end;
      out += "<rect x=\"" + std::to_string((column - 1) * kCellWidth) + "\" y=\"" +
             std::to_string((row - 1) * kCellHeight) + "\" width=\"" +
             std::to_string((end - column + 1) * kCellWidth) + "\" height=\"" +
             std::to_string(kCellHeight) + "\" fill=\"" + kVgaPalette[back] + "\"/>\n";
      column = end + 1;
    }
  }
  // Glyphs: one text per run of the same foreground, stretched to its cells so that
  // frames line up whatever monospace font the viewer has.
  out += "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"14\" "
         "xml:space=\"preserve\">\n";
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80;) {
      const int fore = s.Attr(column, row) & 0x0F;
      int end = column;
      while (end < 80 && (s.Attr(end + 1, row) & 0x0F) == fore) ++end;
      std::string text;
      for (int c = column; c <= end; ++c) AppendEscaped(text, s.Char(c, row));
      if (text.find_first_not_of(' ') != std::string::npos) {
        out += "<text x=\"" + std::to_string((column - 1) * kCellWidth) + "\" y=\"" +
               std::to_string(row * kCellHeight - 4) + "\" textLength=\"" +
               std::to_string((end - column + 1) * kCellWidth) +
               "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" + kVgaPalette[fore] + "\">" + text +
               "</text>\n";
      }
      column = end + 1;
    }
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zelo-picture RA_DIRECTORY OUT.svg\n");
    return 2;
  }
  setenv("RA", argv[1], 1);
  // The list with the bar on area 3, as a sysop sees it after two Downs.
  AppConsole console(true);
  // Each key a moment after the last, as typed: the screen is shown in between.
  for (const KeyStroke& key : {bios::Down, bios::Down, bios::Esc}) console.Wait(100).Key(key);
  ClearAreaTable();
  const int code = RunScripted(console, RunMainSequence);
  if (code != 0 || console.shots().empty()) {
    std::fprintf(stderr, "zelo-picture: the program ended with %d\n", code);
    return 1;
  }
  const Snapshot& list = console.LastList();
  std::ofstream file(argv[2], std::ios::binary);
  file << Svg(list);
  return file.good() ? 0 : 1;
}
