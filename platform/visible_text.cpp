#include "platform/visible_text.h"

#include <cstdint>

namespace {

void AppendHex(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 15];
}

void AppendCaret(std::string& out, uint8_t byte) {
  out += '^';
  out += byte == 0x7F ? '?' : char(byte + 0x40);
}

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0. Overlong
// forms and surrogates count as broken, as a terminal would show them.
size_t Utf8SequenceLength(std::string_view bytes) {
  const uint8_t lead = uint8_t(bytes[0]);
  size_t length;
  char32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = uint8_t(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // U+0080-U+009F are the C1 controls again: a UTF-8 terminal obeys them too.
  const bool c1 = code >= 0x80 && code <= 0x9F;
  if (overlong || surrogate || c1 || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

void AppendVisible(std::string& out, std::string_view bytes, LocaleCharset charset) {
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t byte = uint8_t(bytes[i]);
    if (byte < 0x20 || byte == 0x7F) {
      AppendCaret(out, byte);
      ++i;
    } else if (byte < 0x80) {
      out += char(byte);
      ++i;
    } else if (charset == LocaleCharset::Utf8) {
      const size_t length = Utf8SequenceLength(bytes.substr(i));
      if (length == 0) {
        AppendHex(out, byte);
        ++i;
      } else {
        out.append(bytes.substr(i, length));
        i += length;
      }
    } else if ((charset == LocaleCharset::Latin1 || charset == LocaleCharset::Latin9) &&
               byte >= 0xA0) {
      out += char(byte);
      ++i;
    } else {
      AppendHex(out, byte);
      ++i;
    }
  }
}

std::string CaretControls(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const uint8_t byte = uint8_t(c);
    if (byte < 0x20 || byte == 0x7F) {
      AppendCaret(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string VisibleText(std::string_view bytes) {
  std::string out;
  AppendVisible(out, bytes, CurrentLocaleCharset());
  return out;
}

std::string NormalScreenText(std::string_view text, LocaleCharset charset) {
  std::string out;
  size_t runStart = 0;
  auto flushRun = [&](size_t end) {
    AppendVisible(out, text.substr(runStart, end - runStart), charset);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r' && c != '\a') continue;
    flushRun(i);
    runStart = i + 1;
    if (c == '\n') {
      out += '\n';
    } else if (c == '\r') {
      // Next to a line feed (either order: DOS programs write "\n\r" too) the
      // return adds nothing to the line break; alone it goes back to column 1.
      const bool besideLineFeed =
          (i + 1 < text.size() && text[i + 1] == '\n') || (i > 0 && text[i - 1] == '\n');
      if (!besideLineFeed) out += '\r';
    }
  }
  flushRun(text.size());
  return out;
}
