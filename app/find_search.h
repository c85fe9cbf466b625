// The Find panel's search, as it runs on the worker thread: the pattern
// against the headwords or the articles of one or more dictionary files,
// each opened here, read-only and without a profile (no history is read or
// written), in its own code page. Nothing here is shared with the window:
// the window's own dictionary and its page cache stay on the user-interface
// thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/headword_search.h"

// A file to search and the code page its text is read in.
struct FindTarget {
  std::string path;
  int codePage = 0;
};

struct FindQuery {
  std::string pattern;  // UTF-8
  bool fullText = false;
  SearchStrategy strategy = SearchStrategy::Substring;  // headwords
  TextStrategy textStrategy = TextStrategy::Substring;  // full text
  bool loose = false;
  std::vector<FindTarget> targets;  // searched in this order
  // At most this many hits are kept over all the targets; `more` says when
  // there were others.
  std::size_t limit = 500;
};

struct FindHit {
  std::string path;
  std::u16string dictionary;  // the file's display name
  std::int32_t row = 0;
  std::string headword;  // UTF-8
  std::string snippet;   // full text: the article around the first match
};

struct FindOutcome {
  // In the order of the targets, then as the search gives them (rows;
  // fuzzy: distance, then row).
  std::vector<FindHit> hits;
  bool more = false;
  int damagedPages = 0;
  std::size_t limitFailures = 0;
  // Targets that did not open.
  int unopened = 0;
  bool cancelled = false;
};

// The matcher's reason when the pattern is none (an unclosed bracket, a
// regex PCRE2 refuses); empty when it parses.
std::string FindPatternError(const FindQuery& query);

// Runs the search; a set `cancel` stops it soon, with `cancelled` set.
FindOutcome RunFind(const FindQuery& query, const std::atomic<bool>& cancel);
