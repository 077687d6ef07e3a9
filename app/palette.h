// The editor's colours, named by what they paint: the one place in app/ where a
// colour is spelt out. Several roles share a pair; each keeps its own name so that
// a reader of a drawing call knows what it paints. The PC attribute is in the comment.
#pragma once

#include "screen/video.h"

// The title screen and the status line.
constexpr ColourPair kTitleText{PcColour::White, PcColour::Black};      // 0Fh: row 1
constexpr ColourPair kTitleRule{PcColour::Blue, PcColour::Black};       // 01h: rows 2 and 24
constexpr ColourPair kBackdrop{PcColour::LightGrey, PcColour::Black};   // 07h: the shade field
constexpr ColourPair kCleared{PcColour::Black, PcColour::Black};        // 00h: the first clear
constexpr ColourPair kStatusLine{PcColour::LightGrey, PcColour::Black}; // 07h: "In buffer: "
constexpr ColourPair kHint{PcColour::LightGrey, PcColour::Black};       // 07h: "Press F1 ..."
// 07h: what the end screen and a stop message leave the terminal in.
constexpr ColourPair kPlainText{PcColour::LightGrey, PcColour::Black};

// Windows: the list, the area form and the flags editor.
// 0Bh: frame and fill, and the list's "for more" marks.
constexpr ColourPair kWindowFrame{PcColour::LightCyan, PcColour::Black};
// 1Eh: the name set into a window's top frame.
constexpr ColourPair kWindowTitle{PcColour::Yellow, PcColour::Blue};
// 08h: the shadows drawn beside a window.
constexpr ColourPair kShadow{PcColour::DarkGrey, PcColour::Black};

// The area list.
constexpr ColourPair kListLine{PcColour::Cyan, PcColour::Black};     // 03h: a page line
constexpr ColourPair kListBar{PcColour::Blue, PcColour::LightGrey};  // 71h: the selected line

// The area form and the flags editor.
constexpr ColourPair kFormLabel{PcColour::LightGrey, PcColour::Black};         // 07h
constexpr ColourPair kFormLabelCurrent{PcColour::Blue, PcColour::LightGrey};   // 71h
constexpr ColourPair kFormValue{PcColour::Cyan, PcColour::Black};              // 03h
// The input field's text; the field itself puts it on green (21h).
constexpr PcColour kFieldText = PcColour::Blue;

// Message and question boxes.
constexpr ColourPair kBoxFrame{PcColour::Black, PcColour::LightGrey};  // 70h: frame and fill
constexpr ColourPair kBoxText{PcColour::Black, PcColour::LightGrey};   // 70h: the box's lines

// The help screen.
constexpr ColourPair kHelpText{PcColour::LightGrey, PcColour::Black};  // 07h
