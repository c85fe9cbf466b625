// Readers for the sources `vocari-dict build` takes: tab-separated text,
// dictd (NAME.index with NAME.dict or NAME.dict.dz) and StarDict (NAME.ifo
// with NAME.idx or NAME.idx.gz and NAME.dict or NAME.dict.dz). Each gives
// the entries in the order the source lists them, as UTF-8 with LF line
// breaks; sorting them is the builder's business.
//
// On success `entries` is replaced by what the file holds; on failure it is
// left as it was and `error` names the file and what is wrong with it, with
// the system's reason when a read failed. `warnings`, when given, receives
// what is worth telling but does not stop the reading, one line each,
// naming the file and the line or entry (text that is not valid UTF-8).
//
// Sources are read in order, a bounded piece at a time, so that a file is
// never held whole besides the entries made of it: the data files of dictd
// and StarDict are read once from start to end, each entry's data taken as
// the reading passes it. Compressed files (.dz, .gz) are read through zlib
// the same way. A line or an entry over the limits below is refused as soon
// as the reading reaches it, with its line or entry number (/dev/zero is
// one line without end, refused at its first 128 000 bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dictionary_builder.h"

// ---- limits ----
// An entry becomes headword, NUL, article and NUL in a page of at most
// kMaxPageSize bytes. Every character of its UTF-8 text gives at least one
// byte in any code page ('?' for one the code page lacks) and takes at most
// four, so an entry of more than four times a page's bytes of text can
// never fit a page; the builder checks the exact size once the text is in
// the code page.
inline constexpr std::size_t kMaxSourceEntryBytes = 4 * kMaxPageSize;
// A TSV line holds one entry, its escapes two bytes for one; a dictd index
// line a headword and two numbers; a StarDict word is shorter still. No line
// longer than an entry can make one that fits a page.
inline constexpr std::size_t kMaxSourceLineBytes = kMaxSourceEntryBytes;
// Warnings a reader gives by line; the rest are counted in one more line.
inline constexpr std::size_t kMaxSourceWarnings = 10;

using SourceWarnings = std::vector<std::string>;

// One entry a line: headword TAB article, with \n, \t and \\ standing for
// LF, TAB and a backslash in either field; any other backslash stays as it
// is. Empty lines are skipped, a line ending in CR LF counts as ending in
// LF, and a UTF-8 byte order mark at the start is dropped. A line without a
// TAB is an error naming its line number; a line that is not valid UTF-8 is
// warned of by its number.
bool ReadTsv(const std::string& path, std::vector<DictEntry>& entries, std::string& error);
bool ReadTsv(const std::string& path, std::vector<DictEntry>& entries, std::string& error,
             SourceWarnings* warnings);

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
// UTF-8 is taken as ISO-8859-1, the encoding of older databases; with one,
// an entry that is not valid UTF-8 is warned of by its index line.
bool ReadDictd(const std::string& path, std::vector<DictEntry>& entries, std::string& error);
bool ReadDictd(const std::string& path, std::vector<DictEntry>& entries, std::string& error,
               SourceWarnings* warnings);

// `path` is NAME.ifo. Versions 2.4.2 and 3.0.0, idxoffsetbits=64 included.
// An article is the text fields of the entry's data joined by LF: with a
// sametypesequence the types come from it, otherwise every field carries its
// own type. Lower-case types are text (NUL-terminated but the last),
// upper-case ones binary (a 32-bit size first but the last) and left out, as
// is the lower-case 'n' (WordNet data, not text). HTML, Pango, XDXF and
// KingSoft markup (h, g, x, k) is reduced to its text. A NAME.syn file adds
// an entry for every synonym, with the article of the word it points to.
// An entry that is not valid UTF-8 is warned of by its number in the index.
bool ReadStardict(const std::string& path, std::vector<DictEntry>& entries, std::string& error);
bool ReadStardict(const std::string& path, std::vector<DictEntry>& entries, std::string& error,
                  SourceWarnings* warnings);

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
