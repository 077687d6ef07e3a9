/*
 * The model replays keystrokes against its own copy of the area editor's state, so that its screen
 * contents and output files can be compared with the program's. Apply hands each input to the
 * handler of the current screen, and handlers open and close screens with Push and Pop. Edits that
 * would destroy something go through AskFirst, which parks the action and its area until Answer
 * carries it out or drops it. table_ holds the areas in slots 1 to 200 and the cut buffer in slot
 * 0. Edits set changed_, which decides whether leaving the list asks about saving.
 */
#include "tests/soak/soak_model.h"

#include <algorithm>
#include <cstring>

#include "platform/key_codes.h"

namespace soak {

namespace {

// A page shows 17 areas, so the last page starts at 200 - 17 + 1 = 184.
constexpr int kAreas = 200, kPage = 17, kLastTop = kAreas - kPage + 1;

// Key codes as GetKeyEvent delivers them, by their names.
enum : int {
  kCtrlA = KeyCtrlA, kCtrlE = KeyCtrlE, kCtrlG = KeyCtrlG, kTab = KeyTab, kEnter = KeyEnter,
  kCtrlO = KeyCtrlO, kCtrlT = KeyCtrlT, kCtrlX = KeyCtrlX, kCtrlY = KeyCtrlY, kEsc = KeyEsc,
  kMouseUp = KeyMouseUp, kMouseDown = KeyMouseDown, kMouseLeft = KeyMouseLeft,
  kMouseRight = KeyMouseRight, kRightButton = KeyMouseRightButton,
  kLeftButton = KeyMouseLeftButton, kAltR = KeyAltR, kAltA = KeyAltA, kAltD = KeyAltD,
  kAltF = KeyAltF, kF1 = KeyF1, kF10 = KeyF10, kHome = KeyHome, kUp = KeyUp, kPgUp = KeyPgUp,
  kLeft = KeyLeft, kRight = KeyRight, kEnd = KeyEnd, kDown = KeyDown, kPgDn = KeyPgDn,
  kIns = KeyIns, kDel = KeyDel,
};

bool OneOf(int code, std::initializer_list<int> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string Decimal(unsigned value) { return std::to_string(value); }

// Changes ASCII letters only; bytes from 128 up stay as they are, whatever the locale.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  return text;
}

// Writes a length byte and then the text, cut to capacity. Bytes behind the new text keep their
// old values: "AB" stored over "HELLO" leaves 2, A, B, L, L, O. SavedBytes returns whole records,
// so clearing the rest here would change its result.
void StoreText(Record& r, int offset, int capacity, const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), size_t(capacity));
  r[offset] = uint8_t(n);
  std::memcpy(&r[offset + 1], text.data(), n);
}

std::string WithoutFinalBackslash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// Exported names and paths carry no control byte: each is a blank there.
std::string Blanked(std::string text) {
  for (char& c : text) {
    // The casts matter where char is signed: without them bytes from 128 up would be negative and
    // be blanked too.
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) c = ' ';
  }
  return text;
}

}  // namespace

// Holds no lower-case letters, because Field::Type looks up the upper-case form of a key. The list
// is built on the first call and lives until the program ends, so the reference stays valid.
const std::string& AnyTextClass() {
  static const std::string list = [] {
    std::string s = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int c : {33, 34, 156, 36, 37, 94, 38, 42, 40, 41, 95, 43, 61, 45, 93, 91, 123, 93, 35,
                  126, 64, 39, 58, 59, 63, 47, 62, 46, 60, 44, 124, 92, 32}) {
      s += char(c);
    }
    // The counter is an int because a byte could never exceed 255 and the loop would not end.
    for (int c = 127; c <= 255; ++c) s += char(c);
    return s;
  }();
  return list;
}

const std::string& DigitClass() {
  static const std::string list = "0123456789";
  return list;
}

// The length byte is capped at the field's 30 characters, so a larger value in a record cannot
// make the copy run past the name. PathOf does the same with 40.
std::string NameOf(const Record& r) {
  return std::string(reinterpret_cast<const char*>(&r[at::Name + 1]), std::min<int>(r[at::Name], 30));
}

std::string PathOf(const Record& r) {
  return std::string(reinterpret_cast<const char*>(&r[at::Path + 1]), std::min<int>(r[at::Path], 40));
}

// Low byte first: the bytes 44 and 1 give 44 + 256 = 300.
uint16_t WordAt(const Record& r, int offset) { return uint16_t(r[offset] | r[offset + 1] << 8); }

// Also cuts: a text longer than width loses its end.
std::string PadTo(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// --- the line input -------------------------------------------------------------

bool Field::Type(uint8_t c) {
  // Only the lookup uses the upper-case form; the text gets the character as typed. The result is
  // true just for a character that is not allowed, which Typing counts as a bell. A full field
  // drops the character without one.
  const uint8_t upper = (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c;
  if (allowed.find(char(upper)) == std::string::npos) return true;
  const int length = int(text.size());
  // The cursor counts from 1 and may stand one past the text. There a character is appended even
  // in overwrite mode, as there is nothing to replace.
  if (cursor == length + 1 || insert) {
    if (length + 1 > maxLength) return false;
    text.insert(text.begin() + (cursor - 1), char(c));
  } else {
    if (length > maxLength) return false;
    text[size_t(cursor - 1)] = char(c);
  }
  // At maxLength the cursor stays put. In a field of five, the fifth digit lands at position 5 and
  // the cursor remains on it, so in overwrite mode a sixth digit replaces the fifth.
  if (cursor < maxLength) Right();
  return false;
}

// Keeps the cursor inside the visible part, first to first + width - 1: at its left edge the text
// scrolls by one along with the cursor. Right does the same at the other edge.
void Field::Left() {
  if (cursor == 1) return;
  if (cursor == first) --first;
  --cursor;
}

void Field::Right() {
  if (cursor == int(text.size()) + 1) return;
  if (cursor == first + width - 1) ++first;
  ++cursor;
}

void Field::End() {
  const int length = int(text.size());
  // A full field has no free place behind the text, so the cursor goes onto the last character
  // instead.
  cursor = length < maxLength ? length + 1 : length;
  // Puts the cursor in the last visible column: 50 characters in a field 37 wide give cursor 51
  // and first 15.
  if (cursor > width) first = cursor - width + 1;
}

void Field::Delete() {
  if (text.empty() || cursor > int(text.size())) return;
  text.erase(size_t(cursor - 1), 1);
}

void Field::Backspace() {
  // Needs a character before the cursor, whose index from zero is cursor - 2.
  if (text.empty() || cursor <= 1) return;
  text.erase(size_t(cursor - 2), 1);
  if (cursor == first) --first;
  --cursor;
}

// The result is exactly width characters long, with blanks where the text has ended.
std::string Field::Strip() const {
  std::string strip;
  for (int i = 0; i < width; ++i) {
    const int position = first + i;
    strip += position <= int(text.size()) ? text[size_t(position - 1)] : ' ';
  }
  return strip;
}

// --- the model ----------------------------------------------------------------------

Model::Model(const std::vector<Record>& records, bool mouse) : hintPending_(!mouse) {
  // Record 0 of the input becomes area 1, since slot 0 is the cut buffer. Records beyond 200 are
  // ignored.
  for (size_t i = 0; i < records.size() && i < size_t(kAreas); ++i) table_[i + 1] = records[i];
  status_ = PadTo("Press F1 for help", 80);
}

void Model::Apply(const Input& input) {
  switch (screen()) {
    case Screen::List:
      // Without a mouse the hint goes as soon as the first keystroke waits.
      if (hintPending_) {
        status_.replace(0, 17, 17, ' ');
        hintPending_ = false;
      }
      List(input.code);
      break;
    case Screen::Form: Form(input.code); break;
    case Screen::Flags: Flags(input.code); break;
    case Screen::Field: Typing(input); break;
    case Screen::Help:
      if (OneOf(input.code, {kEsc, kF10, kLeftButton})) Pop();
      break;
    case Screen::Question: Answer(input.code); break;
    case Screen::Notice: Close(input.code); break;
    case Screen::Done: break;
  }
}

void Model::List(int code) {
  const int n = selectedArea();
  switch (code) {
    case kF1: case kRightButton: Push(Screen::Help); break;
    case kAltA: Sort(true); break;
    case kAltD: Sort(false); break;
    case kAltF:
      ShowNotice("GRIMSTOK.CTL created", 29, 52, 31, {kEnter, kCtrlT, kEsc, kRightButton});
      // ShowNotice replaces the whole notice with an empty file and content, so these two have to
      // be set after it.
      notice_.file = "GRIMSTOK.CTL";
      notice_.content = ControlFile();
      break;
    case kAltR:
      OpenField(Use::RequestName, 27, 13, 37, 60, AnyTextClass(), "");
      break;
    case kEnter: case kCtrlA: case kLeftButton:
      formArea_ = n;
      formField_ = 1;
      formRepainted_ = false;
      // Blanks 40 columns, whereas the buffer note written by TakeIntoBuffer is 41 wide; column 41
      // keeps what it had.
      status_.replace(0, 40, 40, ' ');
      Push(Screen::Form);
      break;
    case kUp: case kCtrlE: case kMouseUp: BarUp(); break;
    case kDown: case kCtrlX: case kMouseDown: BarDown(); break;
    case kLeft: case kTab: Cut(n); break;
    case kRight: case kCtrlO: Paste(n); break;
    case kHome: EdgeThenPage(true, 1); break;
    case kEnd: EdgeThenPage(false, kAreas); break;
    case kPgUp: EdgeThenPage(true, pageTop_ - kPage); break;
    case kPgDn: EdgeThenPage(false, pageTop_ + kPage); break;
    case kIns: case kCtrlY: Insert(n); break;
    case kDel: case kCtrlG: Delete(n); break;
    case kEsc: case kF10:
      if (changed_) {
        AskFirst(Ask::Save, Then::Save, 0);
      } else {
        stack_ = {Screen::Done};
      }
      break;
    default: break;
  }
}

// The bar never leaves the page. Stepping past the page's edge scrolls the list by
// one area, except at the ends of the list: up from area 1 the bar wraps to the
// bottom of the first page, down from area 200 to the top of the last one.
void Model::BarUp() {
  if (selected_ == 1) {
    selected_ = kPage;
    return;
  }
  --selected_;
  // The page follows only when the bar passes its top: with page and bar both at 50, one step up
  // makes both 49.
  pageTop_ = std::min(pageTop_, selected_);
}

void Model::BarDown() {
  if (selected_ == kAreas) {
    selected_ = kLastTop;
    return;
  }
  ++selected_;
  // With the page at 50 and the bar on its last line, 66, a step down gives 67 and moves the page
  // to 67 - 17 + 1 = 51.
  pageTop_ = std::max(pageTop_, selected_ - kPage + 1);
}

// Home, End, PgUp and PgDn: the first press takes the bar to the page's top (up) or
// bottom line; pressed there, the page moves to start at pageFrom, but never past
// either end of the list, and the bar keeps to that line.
void Model::EdgeThenPage(bool up, int pageFrom) {
  const int edge = up ? pageTop_ : pageTop_ + kPage - 1;
  if (selected_ != edge) {
    selected_ = edge;
    return;
  }
  // From page 170 with the bar on 186, PgDn asks for 187, gets 184, and the bar lands on 200.
  pageTop_ = std::clamp(pageFrom, 1, kLastTop);
  selected_ = up ? pageTop_ : pageTop_ + kPage - 1;
}

// The form has 20 fields: 1 is the name, 2 the path, 3 to 5 single attribute bits, and 6 to 20
// three columns of five, each a level followed by four flag bytes. Left and right therefore step
// by five. Toggles take effect at once, while texts and levels wait for FinishField.
void Model::Form(int code) {
  switch (code) {
    case kEsc: case kF10: case kRightButton: Pop(); return;
    case kUp: case kMouseUp: --formField_; break;
    case kDown: case kMouseDown: ++formField_; break;
    case kLeft: case kMouseLeft: formField_ -= 5; break;
    case kRight: case kMouseRight: formField_ += 5; break;
    case kHome: case kPgUp: formField_ = 1; break;
    case kEnd: case kPgDn: formField_ = 20; break;
    case kEnter: case kLeftButton: {
      Record& r = table_[formArea_];
      const int f = formField_;
      if (f == 1) {
        OpenField(Use::Name, 30, 8, 30, 30, AnyTextClass(), NameOf(r));
      } else if (f == 2) {
        OpenField(Use::Path, 30, 9, 40, 40, AnyTextClass(), PathOf(r));
      } else if (f <= 5) {
        r[at::Attrib] ^= uint8_t(1 << (f - 3));
        changed_ = true;
      } else {
        // The grid shows download, list, upload; the record keeps upload first.
        static constexpr int levels[3] = {at::DownloadLevel, at::ListLevel, at::UploadLevel};
        static constexpr int flags[3] = {at::DownloadFlags, at::ListFlags, at::UploadFlags};
        static constexpr int columns[3] = {25, 48, 69};
        // Field 13 gives 7 / 5 = column 1 and 7 % 5 = offset 2, which is the second flag byte of
        // the list column.
        const int column = (f - 6) / 5, offset = (f - 6) % 5;
        if (offset == 0) {
          OpenField(Use::Level, columns[column], 15, 5, 5, DigitClass(),
                    Decimal(WordAt(r, levels[column])));
          // OpenField starts from a fresh Field, so the offset has to be set after it.
          field_.levelOffset = levels[column];
        } else {
          flagsOffset_ = flags[column] + offset - 1;
          flagsLine_ = 1;
          Push(Screen::Flags);
        }
      }
      break;
    }
    default: break;
  }
  // Leaving either end goes to the last or first field, not round by the distance: left from 3
  // gives -2 and then 20, right from 18 gives 23 and then 1.
  if (formField_ < 1) formField_ = 20;
  if (formField_ > 20) formField_ = 1;
}

void Model::Flags(int code) {
  switch (code) {
    case kEsc: case kRightButton:
      Pop();
      formRepainted_ = true;
      return;
    case kEnter: case kLeftButton:
      table_[formArea_][flagsOffset_] ^= uint8_t(1 << (flagsLine_ - 1));
      changed_ = true;
      break;
    case kUp: case kMouseUp: --flagsLine_; break;
    case kDown: case kMouseDown: ++flagsLine_; break;
    case kHome: case kPgUp: flagsLine_ = 1; break;
    case kEnd: case kPgDn: flagsLine_ = 8; break;
    default: break;
  }
  if (flagsLine_ == 0) flagsLine_ = 8;
  if (flagsLine_ == 9) flagsLine_ = 1;
}

void Model::OpenField(Use use, int column, int row, int width, int maxLength,
                      const std::string& allowed, const std::string& start) {
  // Starting afresh keeps the cursor, scroll position and insert mode of the previous input from
  // carrying over.
  field_ = Field{};
  field_.use = use;
  field_.column = column;
  field_.row = row;
  field_.width = width;
  field_.maxLength = maxLength;
  field_.allowed = allowed;
  field_.start = field_.text = start;
  Push(Screen::Field);
}

void Model::Typing(const Input& input) {
  Field& f = field_;
  // A character of 0 marks a key that is known only by its scan code; other keys go by their
  // character.
  if (input.character == 0) {
    switch (input.scanCode) {
      case 61: f.text = f.start; f.cursor = f.first = 1; break;  // F3
      case 71: f.cursor = f.first = 1; break;                    // Home
      case 75: f.Left(); break;
      case 77: f.Right(); break;
      case 79: f.End(); break;
      case 82: f.insert = !f.insert; break;
      case 83: f.Delete(); break;
      default: break;  // Up and Down too: the quiet mode ignores them
    }
    return;
  }
  switch (input.character) {
    case 8: f.Backspace(); break;
    case 13: FinishField(true); break;
    case 27: FinishField(false); break;
    case 25: f.text.clear(); f.cursor = f.first = 1; break;
    default: bells_ += f.Type(input.character) ? 1 : 0; break;
  }
}

void Model::FinishField(bool enter) {
  // The field closes first, so that a notice opened below lies on the screen the field was opened
  // from.
  Pop();
  const std::string text = field_.text;
  Record& r = table_[formArea_];
  switch (field_.use) {
    case Use::Name:
      if (!enter) return;
      changed_ = true;
      StoreText(r, at::Name, 30, text);
      return;
    case Use::Path: {
      if (!enter) return;
      changed_ = true;
      std::string path = text;
      if (!path.empty() && path.back() != '\\') path += '\\';
      // A path of 40 characters without a final backslash grows to 41 here, and StoreText cuts it
      // back to its first 40.
      StoreText(r, at::Path, 40, Upper(path));
      return;
    }
    case Use::Level: {
      if (!enter) return;
      changed_ = true;
      // The field admits at most five digits, so the conversion cannot fail. Larger values wrap to
      // 16 bits: 70000 becomes 4464. An empty field counts as 0.
      const unsigned value = text.empty() ? 0 : unsigned(std::stoul(text)) & 0xFFFF;
      r[field_.levelOffset] = uint8_t(value);
      r[field_.levelOffset + 1] = uint8_t(value >> 8);
      return;
    }
    case Use::RequestName: {
      if (!enter || text.empty()) return;
      // Names that differ only in case count as the same file. A second request leaves the first
      // file alone, and the notice carries the name and content stored then.
      const std::string key = Upper(text);
      const auto existing = requestFiles_.find(key);
      if (existing != requestFiles_.end()) {
        ++bells_;
        ShowNotice("File allready exist", 30, 34 + 19, 32, {kEnter, kCtrlT, kEsc, kRightButton});
        notice_.file = existing->second.first;
        notice_.content = existing->second.second;
        return;
      }
      requestFiles_[key] = {text, RequestFile()};
      ShowNotice("File created!", 30, 34 + 13, 32, {kEnter, kCtrlT, kEsc, kRightButton});
      notice_.file = text;
      notice_.content = requestFiles_[key].second;
      return;
    }
  }
}

// Remembers what to do and for which area, because the answer arrives with a later input. Each
// question also rings the bell once.
void Model::AskFirst(Ask ask, Then then, int area) {
  ++bells_;
  ask_ = ask;
  then_ = then;
  askArea_ = area;
  Push(Screen::Question);
}

void Model::Answer(int code) {
  // The save question does not take Esc and stays open; for the others Esc means no. Enter and the
  // left button count as yes.
  const bool accepted = OneOf(code, {kEnter, 'N', 'Y', 'n', 'y', kLeftButton}) ||
                        (code == kEsc && ask_ != Ask::Save);
  if (!accepted) return;
  Pop();
  const bool yes = !OneOf(code, {kEsc, 'N', 'n'});
  const int n = askArea_;
  switch (then_) {
    case Then::Save:
      saved_ = yes;
      stack_ = {Screen::Done};
      return;
    case Then::Delete: if (yes) { ShiftUp(n); changed_ = true; } return;
    case Then::Insert: if (yes) { ShiftDown(n); Blank(n); changed_ = true; } return;
    case Then::Paste: if (yes) PutFromBuffer(n); return;
    case Then::Cut: if (yes) TakeIntoBuffer(n); return;
  }
}

void Model::ShowNotice(const std::string& text, int left, int right, int textColumn,
                       std::vector<int> closing) {
  notice_ = Notice{text, left, right, textColumn, std::move(closing), "", ""};
  Push(Screen::Notice);
}

void Model::Close(int code) {
  // Each notice brings its own closing keys, and other keys leave it open. The empty-buffer notice
  // takes the left button too, the file notices do not.
  if (std::find(notice_.closing.begin(), notice_.closing.end(), code) != notice_.closing.end()) Pop();
}

// --- list edits ---------------------------------------------------------------------

void Model::ShiftUp(int n) {
  // Area n is overwritten by the one below it, so a caller that still needs its record has to copy
  // it first, as TakeIntoBuffer does.
  for (int i = n; i < kAreas; ++i) table_[i] = table_[i + 1];
  Blank(kAreas);
}

void Model::ShiftDown(int n) {
  // Runs from the bottom so that each record is copied before it is overwritten. The old area 200
  // is lost, hence the questions beforehand. Slot n ends up as a copy of slot n - 1, for n = 1 the
  // buffer, until the caller fills or blanks it.
  for (int i = kAreas; i >= n; --i) table_[i] = table_[i - 1];
}

// Clears only the two length bytes and the attributes. The other bytes stay and are part of
// SavedBytes: after an insert they are those of the record above.
void Model::Blank(int n) {
  table_[n][at::Name] = 0;
  table_[n][at::Attrib] = 0;
  table_[n][at::Path] = 0;
}

void Model::Cut(int n) {
  if (!Named(n)) {
    ++bells_;
    return;
  }
  // The buffer holds one area, so a second cut asks before replacing it.
  if (Named(0)) return AskFirst(Ask::EraseBuffer, Then::Cut, n);
  TakeIntoBuffer(n);
}

void Model::TakeIntoBuffer(int n) {
  table_[0] = table_[n];
  ShiftUp(n);
  // The label takes 11 columns and the padded name 30, which makes the 41 replaced here.
  status_.replace(0, 41, "In buffer: " + PadTo(NameOf(table_[0]), 30));
  changed_ = true;
}

void Model::Paste(int n) {
  if (!Named(0)) {
    ShowNotice("Buffer is empty...!", 29, 51, 31, {kEnter, kCtrlT, kEsc, kRightButton, kLeftButton});
    return;
  }
  if (Named(kAreas)) return AskFirst(Ask::EraseArea200, Then::Paste, n);
  PutFromBuffer(n);
}

void Model::PutFromBuffer(int n) {
  ShiftDown(n);
  table_[n] = table_[0];
  // Emptying the buffer comes after the copy into area n. An area can thus be pasted once; the
  // next paste finds the buffer empty.
  table_[0][at::Name] = 0;
  status_.replace(0, 79, 79, ' ');
  changed_ = true;
}

void Model::Insert(int n) {
  if (Named(kAreas)) return AskFirst(Ask::EraseArea200, Then::Insert, n);
  ShiftDown(n);
  Blank(n);
  changed_ = true;
}

void Model::Delete(int n) {
  // Only a named area needs a question; an empty one goes at once. Unlike a cut, a delete leaves
  // the buffer as it is.
  if (Named(n)) return AskFirst(Ask::Delete, Then::Delete, n);
  ShiftUp(n);
  changed_ = true;
}

// Byte order over the common length, then the shorter first; both sorts keep equal
// names in their order, so a stable sort gives what the exchange passes give.
void Model::Sort(bool ascending) {
  const auto less = [](const Record& a, const Record& b) {
    const std::string x = NameOf(a), y = NameOf(b);
    // Bytes are compared unsigned, so that characters from 128 up sort after the ASCII ones.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char p, char q) { return uint8_t(p) < uint8_t(q); });
  };
  if (ascending) {
    std::stable_sort(table_.begin() + 1, table_.end(), less);
    // Empty names sort to the front, and the loop pushes them off the top while blanks fill in at
    // the end. The check on area 200 is what lets the loop end: if even the last area has no name
    // after sorting, none has, and area 1 would stay empty for ever.
    if (Named(kAreas)) {
      while (!Named(1)) ShiftUp(1);
    }
  } else {
    // Swaps the arguments instead of reversing an ascending result, which would turn round the
    // order of equal names. Empty names come last here without further steps.
    std::stable_sort(table_.begin() + 1, table_.end(),
                     [&](const Record& a, const Record& b) { return less(b, a); });
  }
  changed_ = true;
}

// --- what the program shows and writes ----------------------------------------------

std::string Model::PageLine(int n) const {
  const std::string name = Named(n) ? NameOf(table_[n]) : "<empty>";
  return " " + PadTo(Decimal(unsigned(n)), 4) + " " + PadTo(name, 30) + " ";
}

std::string Model::ControlFile() const {
  std::string out;
  for (int n = 1; n <= kAreas; ++n) {
    if (!Named(n)) continue;
    // Control bytes become blanks before blanks become underscores, so both end up as underscores
    // in the name.
    std::string name = Blanked(NameOf(table_[n]));
    std::replace(name.begin(), name.end(), ' ', '_');
    out += PadTo(WithoutFinalBackslash(Blanked(PathOf(table_[n]))), 40) + " " +
           PadTo(Decimal(WordAt(table_[n], at::DownloadLevel)), 6) + " " + name + "\r\n";
  }
  return out;
}

std::string Model::RequestFile() const {
  std::string out;
  for (int n = 1; n <= kAreas; ++n) {
    if (Named(n)) out += WithoutFinalBackslash(Blanked(PathOf(table_[n]))) + "\r\n";
  }
  return out;
}

std::vector<uint8_t> Model::SavedBytes() const {
  std::vector<uint8_t> bytes;
  // Whole records are returned, including bytes behind the end of a name or path, so edits have to
  // leave the same remains there as the program does. The cut buffer in slot 0 is left out.
  for (int n = 1; n <= kAreas; ++n) bytes.insert(bytes.end(), table_[n].begin(), table_[n].end());
  return bytes;
}

std::string Model::Describe() const {
  // Indexed by the value of Screen, so the order here has to follow that of the enumeration.
  static const char* names[] = {"list", "form", "flags", "field", "help", "question", "notice", "done"};
  std::string s = "screens:";
  for (Screen sc : stack_) s += std::string(" ") + names[int(sc)];
  s += "; top " + Decimal(unsigned(top())) + " line " + Decimal(unsigned(line()));
  s += "; form area " + Decimal(unsigned(formArea_)) + " field " + Decimal(unsigned(formField_));
  s += "; flags line " + Decimal(unsigned(flagsLine_));
  if (screen() == Screen::Field) {
    s += "; field \"" + field_.text + "\" cursor " + Decimal(unsigned(field_.cursor)) + " first " +
         Decimal(unsigned(field_.first)) + (field_.insert ? " insert" : " overwrite");
  }
  if (screen() == Screen::Notice) s += "; notice \"" + notice_.text + "\" file \"" + notice_.file + "\"";
  s += changed_ ? "; changed" : "; unchanged";
  return s;
}

}  // namespace soak
