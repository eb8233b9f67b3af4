// Hints that name the fix: the nearest known word to a misspelt key or command, and
// TOML syntax errors in plain words.
#pragma once
#include <string>
#include <vector>

// The edit distance between a and b, letter case ignored: insertions, deletions,
// substitutions and swaps of two neighbouring characters count one each.
size_t EditDistance(const std::string& a, const std::string& b);

// "; did you mean \"name\"?" for the candidate nearest to word, when it is near enough
// to be a slip (at most 1 + length / 4 edits); "" otherwise.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

// A TOML parser's description of a syntax error, said in plain words where it has a
// usual cause (a string not closed, a key without "= value", ...); otherwise as given.
std::string PlainTomlError(const std::string& description);
