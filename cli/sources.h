// Readers for the sources `vocari-dict build` takes: tab-separated text,
// dictd (NAME.index with NAME.dict or NAME.dict.dz) and StarDict (NAME.ifo
// with NAME.idx or NAME.idx.gz and NAME.dict or NAME.dict.dz). Each gives
// the entries in the order the source lists them, as UTF-8 with LF line
// breaks; sorting them is the builder's business.
//
// On success `entries` is replaced by what the file holds; on failure it is
// left as it was and `error` names the file and what is wrong with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary_builder.h"


// One entry a line: headword TAB article, with \n, \t and \\ standing for
// LF, TAB and a backslash in either field; any other backslash stays as it
// is. Empty lines are skipped, a line ending in CR LF counts as ending in
// LF, and a UTF-8 byte order mark at the start is dropped. A line without a
// TAB is an error naming its line number.
bool ReadTsv(const std::string& path, std::vector<SourceEntry>& entries, std::string& error);

// `path` is NAME.index. The 00-database-* entries (and the older
// 00database*) describe the database and are skipped.
//
// The headword: an index line's fourth column when it has one (dictfmt
// --index-keep-orig, our own export); otherwise its first column is only
// dictd's key for the word (folded, and stripped of punctuation unless the
// database has 00-database-allchars), and the headword is the word at the
// start of the data's first line that has that key, with the punctuation
// that ends it ("1-Ethoxy..." for the key "1ethoxy...", "apple" out of
// "apple /ˈæpl/", "U.S.A." out of "U.S.A. /juː ɛs eɪ/"), or the key itself
// when the line begins with no such word.
//
// The article: the entry's data with CR LF made LF, less a first line that
// is the headword alone (dictfmt and our own export put it there) and less
// one final LF. Without a 00-database-utf8 entry, text that is not valid
// UTF-8 is taken as ISO-8859-1, the encoding of older databases.
bool ReadDictd(const std::string& path, std::vector<SourceEntry>& entries, std::string& error);

// `path` is NAME.ifo. Versions 2.4.2 and 3.0.0, idxoffsetbits=64 included.
// An article is the text fields of the entry's data joined by LF: with a
// sametypesequence the types come from it, otherwise every field carries its
// own type. Lower-case types are text (NUL-terminated but the last),
// upper-case ones binary (a 32-bit size first but the last) and left out, as
// is the lower-case 'n' (WordNet data, not text). HTML, Pango, XDXF and
// KingSoft markup (h, g, x, k) is reduced to its text. A NAME.syn file adds
// an entry for every synonym, with the article of the word it points to.
bool ReadStardict(const std::string& path, std::vector<SourceEntry>& entries, std::string& error);

// ---- the pieces, for the tests ----

// The TSV escapes undone: \n LF, \t TAB, \\ backslash.
std::string UnescapeTsvField(std::string_view text);

// A dictd base-64 number; none when it is empty, has a character outside
// the alphabet or passes 64 bits.
std::optional<std::uint64_t> ParseDictdNumber(std::string_view text);

// Markup reduced to text: tags removed, <br> (any case, with or without a
// slash) and the ends of paragraphs and blocks (</p>, </div>) made LF, the
// entities &lt; &gt; &amp; &quot; &apos; &nbsp; and
// numeric ones (&#233; &#xE9;) decoded. Unknown entities stay as they are.
std::string StripMarkup(std::string_view text);
