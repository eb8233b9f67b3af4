/*
 * Turns slips into hints. EditDistance counts the edits between two words, ignoring case and
 * counting a swap of neighbours as one edit. DidYouMean picks the nearest candidate within a limit
 * that grows with the word's length. PlainTomlError rewrites a TOML parser's error by the first
 * known phrase it contains.
 */
#include "tools/quellpack/hints.h"

#include <algorithm>
#include <cctype>

size_t EditDistance(const std::string& a, const std::string& b) {
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  // Three rows of the table: the row two back is needed for swaps.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      current[j] =
          std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      // A swap: for "form" against "from" at i = j = 3, "or" and "ro" match crosswise, so
      // before[1] (0, "f" against "f") plus 1 gives 1.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotating the rows keeps before two rows back; at i = 1 it still holds zeros, which the i > 1
    // test never reads.
    before.swap(previous);
    previous.swap(current);
  }
  return previous[b.size()];
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string* best = nullptr;
  // This is one above the limit, since only a smaller distance is taken: a word of 8 characters
  // allows 1 + 8 / 4 = 3 edits. Ties keep the earlier candidate.
  size_t bestDistance = 1 + word.size() / 4 + 1;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(word, candidate);
    if (distance < bestDistance) {
      best = &candidate;
      bestDistance = distance;
    }
  }
  return best ? "; did you mean \"" + *best + "\"?" : "";
}

std::string PlainTomlError(const std::string& description) {
  struct Plain {
    const char* found;
    const char* said;
  };
  // toml++'s sentences for the slips people make most, checked in this order.
  static const Plain kPlain[] = {
      {"encountered end-of-file", "the file ends inside a value: a string, [table], [array] or { } is not closed"},
      {"control characters other than TAB", "a string is not closed: its closing quote is missing on this line"},
      {"expected '=', saw",
       "a key must be followed by = and its value, as name = \"text\" (a key with blanks "
       "needs quotes)"},
      {"expected value, saw", "a value is missing after ="},
      {"expected a comment or whitespace, saw", "only a # comment may follow a value on its line"},
      {"expected keys, tables, whitespace or comments", "a line must be key = value, a [table] or an [[array]]"},
      {"expected key or closing '}'", "an inline table { ... } must be closed on its line"},
      {"cannot redefine", "this key or table is already defined above"},
      {"expected ']'", "a [table] header is not closed with ]"},
      {"could not determine value type", "a value is neither a number nor a quoted text: put text in quotes"},
      {"Error while parsing decimal integer", "a value is neither a number nor a quoted text: put text in quotes"},
      {"Error while parsing floating-point", "a value is neither a number nor a quoted text: put text in quotes"},
  };
  for (const Plain& plain : kPlain) {
    // The first phrase found wins, so the table's order decides which sentence is given.
    if (description.find(plain.found) == std::string::npos) continue;
    // The character the parser met, when it names one: "saw 'y'".
    const size_t saw = description.rfind("saw '");
    // saw + 4 starts at the quote, so "expected '=', saw 'x'" gives found = "'x'", with anything
    // after it; a newline shown as '\n' is not quoted.
    const std::string found = saw == std::string::npos ? "" : description.substr(saw + 4);
    return std::string(plain.said) + (found.empty() || found == "'\\n'" ? "" : " (found " + found + ")");
  }
  return description;
}
