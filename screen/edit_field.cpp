#include "screen/edit_field.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/console.h"
#include "platform/key_codes.h"

namespace {


// The punctuation of the free-text class, in its historical order (the closing
// bracket twice, no closing brace, no grave accent).
constexpr uint8_t kTextPunct[] = {33, 34, 156, 36, 37, 94,  38, 42, 40, 41, 95,
                                  43, 61, 45,  93, 91, 123, 93, 35, 126, 64, 39,
                                  58, 59, 63,  47, 62, 46,  60, 44, 124, 92, 32};
constexpr uint8_t kFileNamePunct[] = {33, 34, 156, 36, 37,  94, 38, 42, 40, 41,
                                      95, 43, 61,  45, 126, 64, 47, 46, 58, 92};

ShortString LettersAndDigits() { return "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"; }

ShortString Append(ShortString text, const uint8_t* chars, size_t count) {
  for (size_t i = 0; i < count; ++i) text += chars[i];
  return text;
}

struct FieldState {
  FieldMode lastExit = FieldExitEscape;
};

FieldState field;

// The text being edited. Positions are 1-based like the cursor; the buffer runs on
// past the longest text by a field's width of spaces, so that a strip scrolled to
// the end of a 255-character text never reads past it.
struct WorkingText {
  std::array<uint8_t, 1 + 255 + 1 + 80> chars;
  int length = 0;

  void Load(const ShortString& text) {
    chars.fill(' ');
    length = text.Length();
    for (int i = 0; i < length; ++i) chars[1 + i] = text[i];
  }
  void Clear() {
    chars.fill(' ');
    length = 0;
  }
  ShortString Text() const {
    return ShortString(std::string_view(reinterpret_cast<const char*>(&chars[1]), length));
  }
};

struct Field {
  uint8_t column, row, width, maxLength;
  ShortString allowed;
  WorkingText text;
  int cursor = 1;
  int firstVisible = 1;
  bool insert = false;

  // Keeps the foreground and blink of colour and puts them on green.
  void Draw(Attribute colour) {
    Registers hide;
    hide.setAx(0x01, 0x00);
    hide.setCx(0x16, 0x00);
    BiosVideoCall(hide);
    ConsoleSetCursor(column, row);
    const std::string_view strip(reinterpret_cast<const char*>(&text.chars[firstVisible]), width);
    const uint8_t remembered = TextAttribute();
    SetTextAttribute(uint8_t((colour & 0x8F) | 0x20));
    // The text may come from FILES.RA: a 7, 8, 10 or 13 in a name is shown as its
    // glyph, not obeyed, so it cannot ring or throw the strip across the form.
    ConsoleWriteGlyphs(strip);
    SetTextAttribute(remembered);
    ConsoleSetCursor(column + cursor - firstVisible, row);
    ShowCursorShape();
  }

  void ShowCursorShape() const {
    Registers shape;
    shape.setAx(0x01, 0x00);
    shape.setCx(insert ? 4 : 6, 7);
    BiosVideoCall(shape);
  }

  void Left() {
    if (cursor == 1) return;
    if (cursor == firstVisible) --firstVisible;
    --cursor;
  }

  void Right() {
    if (cursor == text.length + 1) return;
    if (cursor == firstVisible + width - 1) ++firstVisible;
    ++cursor;
  }

  void End() {
    cursor = text.length < maxLength ? text.length + 1 : text.length;
    if (cursor > width) firstVisible = cursor - width + 1;
  }

  void Delete() {
    if (text.length == 0 || cursor > text.length) return;
    for (int i = cursor; i < text.length; ++i) text.chars[i] = text.chars[i + 1];
    text.chars[text.length] = ' ';
    --text.length;
  }

  void Backspace() {
    if (text.length == 0 || cursor <= 1) return;
    for (int i = cursor - 1; i < text.length; ++i) text.chars[i] = text.chars[i + 1];
    text.chars[text.length] = ' ';
    --text.length;
    // Keeps the cursor in the field's first cell when the strip was scrolled.
    if (cursor == firstVisible) --firstVisible;
    --cursor;
  }

  void Type(uint8_t c) {
    const uint8_t upper = (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c;
    if (allowed.View().find(char(upper)) == std::string_view::npos) {
      ConsoleWrite("\x07");
      return;
    }
    if (cursor == text.length + 1 || insert) {
      if (text.length + 1 > maxLength) return;
      for (int i = text.length; i >= cursor; --i) text.chars[i + 1] = text.chars[i];
      text.chars[cursor] = c;
      ++text.length;
    } else {
      // A starting text longer than the field allows takes no typing until shortened.
      if (text.length > maxLength) return;
      text.chars[cursor] = c;
    }
    if (cursor < maxLength) Right();
  }
};

}  // namespace

FieldMode LastFieldExit() { return field.lastExit; }

ShortString ClassCharacters(uint8_t charClass) {
  switch (charClass) {
    case ClassAnyText: {
      ShortString list = Append(LettersAndDigits(), kTextPunct, sizeof kTextPunct);
      for (int c = 127; c <= 255; ++c) list += uint8_t(c);
      return list;
    }
    case ClassLetters: return "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    case ClassDigits: return "0123456789";
    case ClassRealNumber: return "0123456789+-E.";
    case ClassInteger: return "0123456789+-";
    case ClassDigitsPunct: return "-,()0123456789";
    case ClassFileName: return Append(LettersAndDigits(), kFileNamePunct, sizeof kFileNamePunct);
    default: return {};
  }
}

void EditField(uint8_t column, uint8_t row, uint8_t width, uint8_t maxLength, ShortString& text,
               uint8_t charClass, FieldMode& mode, bool& insertMode, PcColour colour) {
  // A field wider than the screen row would show cells the buffer does not hold.
  const uint8_t shown = std::min<uint8_t>(width, 80);
  Field f{column, row, shown, maxLength, ClassCharacters(charClass), {}, 1, 1, insertMode};
  f.text.Load(text);
  const bool reports = mode != FieldModeQuiet;
  const bool editing = mode != FieldModeTypingOnly;

  const auto finish = [&](FieldMode exit, bool handBack) {
    if (handBack) text = f.text.Text();
    if (reports) mode = exit;
    field.lastExit = exit;
  };

  ConsoleTextInput(true);
  bool pasteFull = false;
  for (bool done = false; !done;) {
    f.Draw(MakeAttribute(colour, PcColour::Black));
    while (!KeyAvailable()) {
    }
    const uint8_t key = ReadRawKey();
    if (key == 0) {
      switch (ReadRawKey()) {
        case ScanF3:
          f.text.Load(text);
          f.cursor = f.firstVisible = 1;
          break;
        case ScanHome:
          if (editing) f.cursor = f.firstVisible = 1;
          break;
        case ScanUp:
          if (reports) {
            finish(FieldExitUp, true);
            done = true;
          }
          break;
        case ScanDown:
          if (reports) {
            finish(FieldExitDown, true);
            done = true;
          }
          break;
        case ScanLeft:
          if (editing) f.Left();
          break;
        case ScanRight:
          if (editing) f.Right();
          break;
        case ScanEnd:
          if (editing) f.End();
          break;
        case ScanIns:
          if (editing) {
            f.insert = !f.insert;
            f.ShowCursorShape();
          }
          break;
        case ScanDel:
          if (editing) f.Delete();
          break;
        default:
          break;
      }
      continue;
    }
    switch (key) {
      case CharBackspace:
        if (editing) f.Backspace();
        break;
      case CharEnter:
        finish(FieldExitEnter, true);
        done = true;
        break;
      case CharEsc:
        finish(FieldExitEscape, false);
        done = true;
        break;
      case CtrlChar('Y'):
        if (editing) {
          f.text.Clear();
          f.cursor = f.firstVisible = 1;
        }
        break;
      default:
        // Typing at the last place overwrites it again and again; a paste stops
        // there instead, so that the field keeps the start of what was pasted.
        if (!ConsoleKeyWasPasted()) {
          pasteFull = false;
          f.Type(key);
        } else if (!pasteFull) {
          pasteFull = f.cursor == f.maxLength;
          f.Type(key);
        }
        break;
    }
  }
  ConsoleTextInput(false);
  f.Draw(TextAttribute());
  insertMode = f.insert;
}
