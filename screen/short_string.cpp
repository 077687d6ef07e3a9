/*
 * Builds, joins and stores length-prefixed texts. Whatever does not fit is cut off without an
 * error, which keeps the length byte from wrapping round.
 */
#include "screen/short_string.h"

#include <algorithm>
#include <cstring>

ShortString::ShortString(std::string_view bytes) {
  length_ = uint8_t(std::min<size_t>(bytes.size(), kCapacity));
  std::memcpy(chars_.data(), bytes.data(), length_);
}

ShortString ShortString::Repeat(int count, uint8_t character) {
  ShortString s;
  s.length_ = uint8_t(std::clamp(count, 0, kCapacity));
  std::fill_n(s.chars_.begin(), s.length_, character);
  return s;
}

ShortString ShortString::FromField(const uint8_t* field, int capacity) {
  ShortString s;
  s.length_ = uint8_t(std::min<int>(field[0], capacity));
  std::memcpy(s.chars_.data(), field + 1, s.length_);
  return s;
}

// Growing a text brings back whatever bytes were stored beyond the old length; nothing is filled
// in.
void ShortString::SetLength(int length) { length_ = uint8_t(std::clamp(length, 0, kCapacity)); }

ShortString& ShortString::operator+=(const ShortString& other) {
  // The + 0 makes both arguments int, as std::min requires. A text of 250 characters takes only 5
  // of another 10.
  const int n = std::min(other.length_ + 0, kCapacity - length_);
  std::memmove(chars_.data() + length_, other.chars_.data(), size_t(n));
  length_ = uint8_t(length_ + n);
  return *this;
}

ShortString& ShortString::operator+=(uint8_t character) {
  if (length_ < kCapacity) chars_[length_++] = character;
  return *this;
}

void ShortString::ToField(uint8_t* field, int capacity) const {
  const int n = std::min<int>(length_, capacity);
  field[0] = uint8_t(n);
  std::memcpy(field + 1, chars_.data(), size_t(n));
}
