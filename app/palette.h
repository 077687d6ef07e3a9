// The editor's colours, named by what they paint: the one place in app/ where a
// colour is spelt out. Several roles share a pair; each keeps its own name so that
// a reader of a drawing call knows what it paints. PC attribute in the comment.
#pragma once

#include "screen/video.h"

// Title screen.
constexpr ColourPair kTitleText{PcColour::White, PcColour::Black};      // 0Fh: the title line, row 1
constexpr ColourPair kTitleRule{PcColour::Blue, PcColour::Black};       // 01h: the lines of rows 2 and 24
constexpr ColourPair kBackdrop{PcColour::LightGrey, PcColour::Black};   // 07h: the shaded field behind the windows
constexpr ColourPair kCleared{PcColour::Black, PcColour::Black};        // 00h: what the first clear leaves
constexpr ColourPair kStatusLine{PcColour::LightGrey, PcColour::Black}; // 07h: row 25, the hint and the buffer

constexpr ColourPair kPlainText{PcColour::LightGrey, PcColour::Black};  // 07h: left on exit; stop messages

// Windows: the list, the area form and the flags editor.
constexpr ColourPair kWindowFrame{PcColour::LightCyan, PcColour::Black};  // 0Bh: frame, fill and "for more" marks
constexpr ColourPair kWindowTitle{PcColour::Yellow, PcColour::Blue};      // 1Eh: the name set into the top frame
constexpr ColourPair kShadow{PcColour::DarkGrey, PcColour::Black};        // 08h: drawn shadows beside a window

// The area list.
constexpr ColourPair kListLine{PcColour::Cyan, PcColour::Black};     // 03h: a page line
constexpr ColourPair kListBar{PcColour::Blue, PcColour::LightGrey};  // 71h: the selected line

// The area form and the flags editor.
constexpr ColourPair kFormLabel{PcColour::LightGrey, PcColour::Black};      // 07h: a field's label
constexpr ColourPair kFormLabelCurrent{PcColour::Blue, PcColour::LightGrey};  // 71h: the label of the field in hand
constexpr ColourPair kFormValue{PcColour::Cyan, PcColour::Black};           // 03h: a field's value
constexpr PcColour kFieldText = PcColour::Blue;  // the input field's text; the field paints it on green

// Message and question boxes.
constexpr ColourPair kBoxFrame{PcColour::Black, PcColour::LightGrey};  // 70h: frame and fill
constexpr ColourPair kBoxText{PcColour::Black, PcColour::LightGrey};   // 70h: the box's lines

// The help screen.
constexpr ColourPair kHelpText{PcColour::LightGrey, PcColour::Black};  // 07h
