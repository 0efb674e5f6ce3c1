// Parsing of layout strings into items, and the messages for layouts the program misuses.
// Layouts are program constants, yet no input may make the parser read or write out of bounds.
#include <cstdlib>
#include <initializer_list>

#include "platform/platform.h"
#include "textio/channels/characters.h"
#include "textio/layouts/layout.h"

namespace textio {
namespace {

// Reads the layout left to right from pos and adds items to out. The first failure stores its
// message in problem, and pos is left where parsing stopped so that tryParseLayout can give the
// column.
struct Parser {
  std::string_view layout;
  std::size_t pos;
  RecordLayout& out;
  const char* problem = nullptr;

  bool atEnd() const { return pos >= layout.size(); }
  // Blanks outside literal text mean nothing, even inside numbers.
  char peek() {
    while (pos < layout.size() && layout[pos] == ' ') ++pos;
    return pos < layout.size() ? layout[pos] : '\0';
  }
  bool fail(const char* what) {
    problem = what;
    return false;
  }
  // The limit is checked after each digit, so value is at most 32767 before the multiply and
  // cannot go past 327679; "40000" fails at its fifth digit.
  bool readNumber(std::int32_t& value) {
    value = 0;
    while (isDigit(peek())) {
      value = value * 10 + (layout[pos++] - '0');
      if (value > MAX_LAYOUT_NUMBER) return fail("number too large");
    }
    return true;
  }
  // Returns nullptr once the table holds MAX_LAYOUT_ITEMS items. New items start with w = 0, d =
  // 1, e = 2, link 0 and empty text.
  LayoutItem* add(LayoutItemKind kind, std::int32_t count) {
    if (out.itemCount == MAX_LAYOUT_ITEMS) {
      fail("too many items");
      return nullptr;
    }
    LayoutItem& item = out.items[out.itemCount++];
    item = LayoutItem{kind, '\0', count, 0, 1, 2, 0, {}};
    return &item;
  }
  bool literal();
  bool field(LayoutItemKind kind, std::int32_t repeat);
  bool items();
};

// From the opening delimiter to the next one that is not doubled.
bool Parser::literal() {
  // pos is on the opening delimiter. For 'it''s' the text is it''s with the doubled quote kept,
  // and doubledDelimiter is the quote; the walk undoubles it when writing.
  char delimiter = layout[pos];
  std::size_t start = pos + 1;
  std::size_t i = start;
  bool doubled = false;
  while (i < layout.size()) {
    if (layout[i] == delimiter) {
      if (i + 1 < layout.size() && layout[i + 1] == delimiter) {
        doubled = true;
        i += 2;
        continue;
      }
      break;
    }
    ++i;
  }
  if (i >= layout.size()) return fail("literal text not closed");
  LayoutItem* item = add(LayoutItemKind::LITERAL, 1);
  if (item == nullptr) return false;
  item->text = layout.substr(start, i - start);
  item->doubledDelimiter = doubled ? delimiter : '\0';
  pos = i + 1;
  return true;
}

// The letter is taken; the numbers follow: w, then .d (or .m), then Ee for exponent fields.
bool Parser::field(LayoutItemKind kind, std::int32_t repeat) {
  LayoutItem* item = add(kind, repeat);
  if (item == nullptr) return false;
  // A field letter with no digits keeps w = 0, as a bare A does.
  if (!isDigit(peek())) return true;
  if (!readNumber(item->w)) return false;
  if (kind == LayoutItemKind::TEXT_FIELD || peek() != '.') return true;
  ++pos;
  if (!isDigit(peek())) return fail("digits expected after the point");
  if (!readNumber(item->d)) return false;
  // Only an E field reads a third number: "E15.7E3" gives w 15, d 7, e 3, while "F10.4E3" stops
  // after the 4 and the E is read as the next item.
  if (kind != LayoutItemKind::EXPONENT_FIELD || upperCase(peek()) != 'E') return true;
  ++pos;
  if (!isDigit(peek())) return fail("exponent digits expected");
  return readNumber(item->e);
}

// openGroups is a stack of the indices of the group starts still open. lastOuterGroup remembers
// the last group that opened at depth 0, which becomes the reversion point.
bool Parser::items() {
  std::int32_t openGroups[MAX_GROUP_DEPTH];
  int depth = 0;
  std::int32_t lastOuterGroup = -1;
  if (peek() != '(') return fail("a layout begins with (");
  ++pos;
  for (;;) {
    char c = peek();
    if (atEnd()) return fail("closing parenthesis missing");
    if (c == ',') {
      ++pos;
      continue;
    }
    if (c == ')') {
      ++pos;
      if (depth == 0) {
        if (add(LayoutItemKind::LAYOUT_END, 1) == nullptr) return false;
        // Skips blanks after the final parenthesis, so only non-blank text there is refused.
        peek();
        if (!atEnd()) return fail("text after the closing parenthesis");
        break;
      }
      // Each start and end are linked both ways when the group closes, because the end's index is
      // known only then.
      std::int32_t start = openGroups[--depth];
      LayoutItem* end = add(LayoutItemKind::GROUP_END, 1);
      if (end == nullptr) return false;
      end->link = start;
      out.items[start].link = out.itemCount - 1;
      continue;
    }
    if (c == '\'' || c == '"') {
      if (!literal()) return false;
      continue;
    }
    bool negative = false;
    bool signed_ = c == '+' || c == '-';
    if (signed_) {
      negative = c == '-';
      ++pos;
      if (!isDigit(peek())) return fail("a sign must be followed by a scale");
    }
    bool hasNumber = isDigit(peek());
    std::int32_t number = 1;
    if (hasNumber && !readNumber(number)) return false;
    char letter = upperCase(peek());
    if (atEnd()) return fail("closing parenthesis missing");
    if (signed_ && letter != 'P') return fail("only a scale setting carries a sign");
    // Only a scale can be zero, as in "0P"; "0X" and "0(" are refused.
    if (hasNumber && number == 0 && letter != 'P') return fail("a count must be at least 1");
    ++pos;
    switch (letter) {
      case 'P':
        if (!hasNumber) return fail("P needs its scale in front");
        if (add(LayoutItemKind::SCALE, negative ? -number : number) == nullptr) return false;
        break;
      case 'X':
        if (add(LayoutItemKind::BLANKS, number) == nullptr) return false;
        break;
      case '/':
        if (add(LayoutItemKind::RECORD_BREAK, number) == nullptr) return false;
        break;
      case '(':
        if (depth == MAX_GROUP_DEPTH) return fail("groups nested too deeply");
        if (add(LayoutItemKind::GROUP_START, number) == nullptr) return false;
        openGroups[depth] = out.itemCount - 1;
        if (depth == 0) lastOuterGroup = openGroups[depth];
        ++depth;
        break;
      case 'A':
        if (!field(LayoutItemKind::TEXT_FIELD, number)) return false;
        break;
      case 'I':
        if (!field(LayoutItemKind::INTEGER_FIELD, number)) return false;
        break;
      case 'F':
        if (!field(LayoutItemKind::FIXED_FIELD, number)) return false;
        break;
      case 'E':
        if (!field(LayoutItemKind::EXPONENT_FIELD, number)) return false;
        break;
      default:
        // Steps back onto the unknown letter so the reported column points at it.
        --pos;
        return fail("unknown item");
    }
  }
  // With no outer group, reversion goes back to item 0, the first item after the opening
  // parenthesis.
  out.reversionPoint = lastOuterGroup >= 0 ? lastOuterGroup : 0;
  out.fieldAfterReversion = false;
  for (std::int32_t i = out.reversionPoint; i < out.itemCount; ++i) {
    if (isField(out.items[i].kind)) out.fieldAfterReversion = true;
  }
  return true;
}

/// The shortcut from `start`: none when an item of another kind comes before the next field.
WalkShortcut findShortcut(const RecordLayout& layout, std::int32_t start) {
  // NONE is returned as soon as a literal, record break or group item, or a second layout end,
  // comes before a field; the walk then takes the long way.
  constexpr WalkShortcut NONE{-1, 0, 0, false, false};
  WalkShortcut shortcut{-1, 0, 0, false, false};
  std::int32_t position = start;
  for (;;) {
    const LayoutItem& item = layout.items[position];
    if (isField(item.kind)) {
      shortcut.field = position;
      return shortcut;
    }
    switch (item.kind) {
      case LayoutItemKind::BLANKS:
        shortcut.blanks += item.count;
        // The sum is capped at MAX_RECORD_LENGTH, the same limit addBlanks puts on pending blanks.
        if (shortcut.blanks > std::int32_t{MAX_RECORD_LENGTH}) {
          shortcut.blanks = std::int32_t{MAX_RECORD_LENGTH};
        }
        ++position;
        break;
      case LayoutItemKind::SCALE:
        shortcut.setsScale = true;
        shortcut.scale = item.count;
        ++position;
        break;
      case LayoutItemKind::LAYOUT_END:
        // A second layout end means no field after the reversion point: the long way reports it.
        if (shortcut.endsRecord || !layout.fieldAfterReversion) return NONE;
        shortcut.endsRecord = true;
        shortcut.blanks = 0;  // the record end drops them
        // Goes on from the reversion point in the same loop; any later layout end returns NONE, so
        // the loop always stops.
        position = layout.reversionPoint;
        break;
      default:
        return NONE;
    }
  }
}

void writeError(std::string_view text) {
  platform::FileHandle handle =
      platform::systemCalls.standardHandle(platform::StandardStream::ERROR);
  platform::systemCalls.writeFile(handle, text.data(), text.size());
}

// Writes the pieces of one message and a line end to standard error, then aborts.
[[noreturn]] void abortWith(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) writeError(piece);
  writeError("\n");
  std::abort();
}

}  // namespace

// Shortcuts are worked out only for a layout that parsed, since findShortcut relies on a final
// layout end. On failure itemCount is set back to 0.
LayoutCheck tryParseLayout(std::string_view layout, RecordLayout& out) {
  out.itemCount = 0;
  out.reversionPoint = 0;
  out.fieldAfterReversion = false;
  Parser parser{layout, 0, out};
  if (parser.items()) {
    for (std::int32_t i = 0; i < out.itemCount; ++i) out.shortcuts[i] = findShortcut(out, i);
    return {true, 0, nullptr};
  }
  out.itemCount = 0;
  // A stop inside the string gives the 1-based column pos + 1; a stop at the end gives the
  // string's length, which is 0 for an empty layout.
  std::size_t column = parser.pos < layout.size() ? parser.pos + 1 : layout.size();
  return {false, column, parser.problem};
}

void parseLayout(std::string_view layout, RecordLayout& out) {
  LayoutCheck check = tryParseLayout(layout, out);
  if (check.ok) return;
  // Digits are written backwards from the end of the buffer: column 37 stores '7' and then '3',
  // and the view starts at the '3'.
  char column[24];
  char* end = column + sizeof column;
  char* digits = end;
  std::size_t n = check.column;
  do {
    *--digits = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  abortWith({"malformed layout ", layout, " at column ", std::string_view(digits, end - digits),
             ": ", check.problem});
}

void layoutMisuse(std::string_view problem, std::string_view layout) {
  abortWith({"layout misused: ", problem, " in ", layout});
}

}  // namespace textio
