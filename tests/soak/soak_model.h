// A small model of the area editor for the soak: the 200 records and the cut
// buffer as raw bytes, the list's page and bar, and which screen waits for input
// with the little state of its own (form field, flags line, the field being typed).
//
// It is written from how the editor is meant to behave, not from its code, and uses
// none of it: raw record offsets instead of AreaRecord, its own name order, its own
// line-input rules, its own way of keeping the bar on the page (the area under it and
// the page's first area, moved as the sysop sees them move). The soak compares the
// program with it after every event.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace soak {

using Record = std::array<uint8_t, 126>;

// Byte offsets of the fields in a FILES.RA record.
namespace at {
constexpr int Name = 0, Attrib = 31, Path = 32, UploadLevel = 108, UploadFlags = 110,
              DownloadLevel = 114, DownloadFlags = 116, ListLevel = 120, ListFlags = 122;
}

std::string NameOf(const Record& r);  // a length byte above 30 reads as 30
std::string PathOf(const Record& r);  // above 40 as 40
uint16_t WordAt(const Record& r, int offset);
std::string PadTo(std::string text, size_t width);

enum class Screen { List, Form, Flags, Field, Help, Question, Notice, Done };
enum class Ask { Delete, EraseArea200, EraseBuffer, Save };
enum class Use { Name, Path, Level, RequestName };

// The line input: its place, its class and the text as the user has it so far.
struct Field {
  Use use = Use::Name;
  int column = 0, row = 0, width = 0, maxLength = 0;
  int levelOffset = 0;  // Use::Level: which word of the record
  std::string allowed;  // upper-case forms of the accepted characters
  std::string start, text;
  int cursor = 1, first = 1;
  bool insert = false;

  // Returns whether the bell rang.
  bool Type(uint8_t c);
  void Left();
  void Right();
  void End();
  void Delete();
  void Backspace();
  // The width cells shown, starting at the first visible position.
  std::string Strip() const;
};

struct Notice {
  std::string text;
  int left = 0, right = 0, textColumn = 0;
  std::vector<int> closing;
  std::string file, content;  // a side file just written, to compare with the disk
};

// One input as the program will see it: the key code GetKeyEvent returns (-1 when
// the event gives none, such as a dropped key), and the BIOS keystroke for fields.
struct Input {
  int code = -1;
  uint8_t character = 0, scanCode = 0;
  bool mouse = false;
  std::string label;  // for the log
};

class Model {
 public:
  // records: what FILES.RA holds (any count); areas beyond it stay zero.
  Model(const std::vector<Record>& records, bool mouse);

  void Apply(const Input& input);

  // The state the program must be in now.
  Screen screen() const { return stack_.back(); }
  int depth() const { return int(stack_.size()); }
  const std::vector<Screen>& stack() const { return stack_; }
  // The list's page (the area on its first line) and the bar's line on it.
  int top() const { return pageTop_; }
  int line() const { return selected_ - pageTop_ + 1; }
  int selectedArea() const { return selected_; }
  const Record& area(int n) const { return table_[n]; }
  bool changed() const { return changed_; }
  int bells() const { return bells_; }
  const std::string& statusLine() const { return status_; }
  int formArea() const { return formArea_; }
  int formField() const { return formField_; }
  // The flags editor repaints the row under its shadow in the colour of the marks,
  // blanks beyond them included: true from its first closing until the form closes.
  bool formRepainted() const { return formRepainted_; }
  int flagsLine() const { return flagsLine_; }
  uint8_t flagsValue() const { return table_[formArea_][flagsOffset_]; }
  const Field& field() const { return field_; }
  Ask question() const { return ask_; }
  const Notice& notice() const { return notice_; }
  bool saved() const { return saved_; }
  // The 200 records as SaveAreas must write them.
  std::vector<uint8_t> SavedBytes() const;
  std::string Describe() const;

  // The page line of area n: number, name or <empty>, 37 characters.
  std::string PageLine(int n) const;
  std::string ControlFile() const;
  std::string RequestFile() const;

 private:
  enum class Then { Delete, Insert, Paste, Cut, Save };  // what a Yes to a question does

  void List(int code);
  void Form(int code);
  void Flags(int code);
  void Typing(const Input& input);
  void Answer(int code);
  void Close(int code);

  void OpenField(Use use, int column, int row, int width, int maxLength, const std::string& allowed,
                 const std::string& start);
  void FinishField(bool enter);
  void Push(Screen s) { stack_.push_back(s); }
  void Pop() { stack_.pop_back(); }
  void AskFirst(Ask ask, Then then, int area);
  void ShowNotice(const std::string& text, int left, int right, int textColumn,
                  std::vector<int> closing);
  void BarUp();
  void BarDown();
  void EdgeThenPage(bool up, int pageFrom);

  void ShiftUp(int n);
  void ShiftDown(int n);
  void Blank(int n);
  bool Named(int slot) const { return table_[slot][at::Name] != 0; }
  void Cut(int n);
  void TakeIntoBuffer(int n);
  void Paste(int n);
  void PutFromBuffer(int n);
  void Insert(int n);
  void Delete(int n);
  void Sort(bool ascending);

  std::array<Record, 201> table_{};
  bool changed_ = false;
  bool hintPending_;
  int bells_ = 0;
  std::string status_;
  std::vector<Screen> stack_{Screen::List};
  int selected_ = 1;  // the area under the bar
  int pageTop_ = 1;   // the area on the page's first line, 1..184
  int formArea_ = 0, formField_ = 1;
  bool formRepainted_ = false;
  int flagsLine_ = 1, flagsOffset_ = 0;
  Field field_;
  Ask ask_ = Ask::Delete;
  Then then_ = Then::Delete;
  int askArea_ = 0;
  Notice notice_;
  // Request files made so far: upper-case name -> (name on disk, content).
  std::map<std::string, std::pair<std::string, std::string>> requestFiles_;
  bool saved_ = false;
};

// The accepted characters (upper-case forms) of the free-text and the digit class.
const std::string& AnyTextClass();
const std::string& DigitClass();

}  // namespace soak
