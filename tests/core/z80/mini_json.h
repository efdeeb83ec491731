// A small JSON reader for the test case files: objects, arrays, numbers, strings,
// true/false/null. Enough for data written by machines; it throws on malformed input.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace minijson {

// A key and its value. Not a std::pair: clang with libstdc++ 12 checks a pair's
// constructors while Value is still incomplete and rejects the recursion.
struct Member;

// Holds one parsed JSON value as a tagged record: kind says which field is in use, and the others
// keep their defaults, so a Number has empty text, items and members.
struct Value {
  // Null is the default, which is why the parser's "null" branch only has to step past the word.
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<Value> items;
  std::vector<Member> members;

  bool Is_Null() const { return kind == Kind::Null; }
  // Truncates toward zero through static_cast, so 2.9 gives 2 and -1.5 gives -1.
  int64_t Int() const { return static_cast<int64_t>(number); }
  const Value* Find(std::string_view key) const;
  const Value& operator[](std::string_view key) const;
};

struct Member {
  std::string first;
  Value second;
};

// Linear search in file order, so with duplicate keys the first one wins; a value that is not an
// object has no members and always yields nullptr.
inline const Value* Value::Find(std::string_view key) const {
  for (const auto& m : members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

// The throwing form of Find, for keys a test case file must have; the message names the key.
inline const Value& Value::operator[](std::string_view key) const {
  const Value* v = Find(key);
  if (!v) throw std::runtime_error("missing key " + std::string(key));
  return *v;
}

// Keeps only a view of the text, so the caller's buffer must outlive the parser; pos_ is the
// single cursor that every helper advances.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}
  // The whole input must be one value: after it only whitespace may remain, or the parse fails
  // with the offset of the first extra character.
  Value Parse() {
    Value v = Parse_Value();
    Skip();
    if (pos_ != s_.size()) Fail("trailing text");
    return v;
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(pos_));
  }
  void Skip() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
  }
  // Skips whitespace before looking, so callers never need their own Skip in front of a
  // punctuation check.
  bool Eat(char ch) {
    Skip();
    if (pos_ < s_.size() && s_[pos_] == ch) {
      ++pos_;
      return true;
    }
    return false;
  }
  void Expect(char ch) {
    if (!Eat(ch)) Fail("unexpected character");
  }
  std::string Parse_String() {
    Expect('"');
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char ch = s_[pos_++];
      if (ch == '\\') {
        if (pos_ >= s_.size()) Fail("bad escape");
        const char e = s_[pos_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'u': {
            if (pos_ + 4 > s_.size()) Fail("bad escape");
            // Reads exactly four characters as hex, e.g. "0041" gives 0x41; only codes below 0x80
            // are kept, and every other code becomes '?'.
            const unsigned code = static_cast<unsigned>(std::stoul(std::string(s_.substr(pos_, 4)), nullptr, 16));
            pos_ += 4;
            out += code < 0x80 ? static_cast<char>(code) : '?';
            break;
          }
          default: out += e; break;
        }
      } else {
        out += ch;
      }
    }
    // The loop ran off the end of the text before it found a closing quote.
    if (pos_ >= s_.size()) Fail("unterminated string");
    // Steps past the closing quote so the caller resumes after the string.
    ++pos_;
    return out;
  }
  // Dispatches on the first non-blank character; objects and arrays recurse through this method
  // for each element.
  Value Parse_Value() {
    Skip();
    if (pos_ >= s_.size()) Fail("unexpected end");
    Value v;
    const char ch = s_[pos_];
    if (ch == '{') {
      ++pos_;
      v.kind = Value::Kind::Object;
      // An empty object such as "{}" returns at once with no members.
      if (Eat('}')) return v;
      do {
        Skip();
        std::string key = Parse_String();
        Expect(':');
        // Members keep their file order, and duplicate keys are all stored.
        v.members.push_back({std::move(key), Parse_Value()});
      } while (Eat(','));
      Expect('}');
    } else if (ch == '[') {
      ++pos_;
      v.kind = Value::Kind::Array;
      if (Eat(']')) return v;
      do {
        v.items.push_back(Parse_Value());
      } while (Eat(','));
      Expect(']');
    } else if (ch == '"') {
      v.kind = Value::Kind::String;
      v.text = Parse_String();
    } else if (s_.substr(pos_, 4) == "null") {
      pos_ += 4;
    } else if (s_.substr(pos_, 4) == "true") {
      pos_ += 4;
      v.kind = Value::Kind::Bool;
      v.boolean = true;
    } else if (s_.substr(pos_, 5) == "false") {
      pos_ += 5;
      v.kind = Value::Kind::Bool;
    } else {
      // A number is the longest run of digits, signs, dots and exponent letters, handed to
      // std::stod; "-1.5e3" gives -1500.
      const size_t start = pos_;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-' ||
                                  s_[pos_] == '+' || s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E')) {
        ++pos_;
      }
      // No number character was consumed, e.g. a bare letter or a stray bracket.
      if (start == pos_) Fail("unexpected character");
      v.kind = Value::Kind::Number;
      v.number = std::stod(std::string(s_.substr(start, pos_ - start)));
    }
    return v;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// Parses a whole document in one call with a temporary parser.
inline Value Parse(std::string_view text) { return Parser(text).Parse(); }

}  // namespace minijson
