// ShortString: a length byte and up to 255 characters of code page 437, by value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class ShortString {
 public:
  static constexpr int kCapacity = 255;

  ShortString() = default;
  // The bytes, cut to 255.
  ShortString(std::string_view bytes);  // NOLINT: texts are written as literals everywhere
  ShortString(const char* bytes) : ShortString(std::string_view(bytes)) {}  // NOLINT
  // count copies of one character (count cut to 255).
  static ShortString Repeat(int count, uint8_t character);
  // A length-prefixed text stored in a fixed field of capacity characters; a length
  // byte above the capacity reads as the capacity, so nothing past the field is read.
  static ShortString FromField(const uint8_t* field, int capacity);

  int Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  // 0-based character access; positions beyond the length hold whatever was stored.
  uint8_t operator[](int index) const { return chars_[index]; }
  uint8_t& operator[](int index) { return chars_[index]; }
  void SetLength(int length);
  std::string_view View() const {
    return {reinterpret_cast<const char*>(chars_.data()), length_};
  }
  std::string Str() const { return std::string(View()); }

  // Appends, cutting at 255.
  ShortString& operator+=(const ShortString& other);
  ShortString& operator+=(uint8_t character);
  friend ShortString operator+(ShortString a, const ShortString& b) { return a += b; }

  // Stores into a fixed length-prefixed field: the text cut to capacity; bytes of the
  // field beyond the new length are left as they were.
  void ToField(uint8_t* field, int capacity) const;

  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.View() == b.View();
  }

 private:
  uint8_t length_ = 0;
  std::array<uint8_t, kCapacity> chars_{};
};
