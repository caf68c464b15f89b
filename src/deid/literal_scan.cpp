#include "deid/literal_scan.h"

#include <hs.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <atomic>
#include <compare>
#include <limits>
#include <string>

#include "text/char_classes.h"
#include "text/hangul.h"
#include "text/plain_text.h"
#include "text/utf8.h"

namespace mireudam::deid {
namespace {

std::atomic<bool> g_literal_search_enabled{true};

// The separators normalized_separated_term_pattern allows between the characters of a term, as
// they can stand in a normalised text.
bool is_separator(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x2028 || c == 0x2029 ||
         c == 0xB7 || c == 0x2027 || c == 0x30FB || c == 0xFF65 || c == '.' || c == '-' ||
         c == '_';
}

// A character that the copy of the text keeps: letters and digits, combining marks (the full
// lower case of a letter may hold one), and anything that case folding changes (a
// case-insensitive search can match it to a letter).
bool kept_in_text_copy(char32_t c, char32_t folded) {
  return folded != c || text::is_alphanumeric(c) || text::is_mark(c);
}

// A run of the copy that came from one run of the text: byte for byte when both have the same
// length, else one character whose folding changed its length. Characters the copy leaves out
// end a run.
struct Segment {
  std::uint32_t copy = 0;  // [copy, copy_end) in the copy
  std::uint32_t copy_end = 0;
  std::uint32_t start = 0;  // [start, end) in the text
  std::uint32_t end = 0;
};

struct Copy {
  std::string bytes;
  std::vector<Segment> segments;
  bool open = false;  // the last segment may grow

  // Appends a character of the text at [start, end) whose copy is `folded`.
  void add(std::string_view folded, std::size_t start, std::size_t end) {
    const auto at = static_cast<std::uint32_t>(bytes.size());
    bytes.append(folded);
    const bool same_length = folded.size() == end - start;
    if (open && same_length && segments.back().end == start) {
      segments.back().copy_end = static_cast<std::uint32_t>(bytes.size());
      segments.back().end = static_cast<std::uint32_t>(end);
      return;
    }
    segments.push_back({at, static_cast<std::uint32_t>(bytes.size()),
                        static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
    open = same_length;
  }
  void skip() { open = false; }

  // The segment that holds copy byte `offset`.
  std::size_t segment_at(std::size_t offset) const {
    const auto found = std::upper_bound(
        segments.begin(), segments.end(), offset,
        [](std::size_t value, const Segment& s) { return value < s.copy; });
    return static_cast<std::size_t>(found - segments.begin()) - 1;
  }
  std::size_t text_start(const Segment& s, std::size_t offset) const {
    if (s.copy_end - s.copy != s.end - s.start) return s.start;
    return s.start + (offset - s.copy);
  }
  std::size_t text_end(const Segment& s, std::size_t offset) const {
    if (s.copy_end - s.copy != s.end - s.start) return s.end;
    return s.start + (offset - s.copy);
  }
};

// The lower case of an ASCII letter or digit; 0 for any other byte.
constexpr std::array<char, 256> kAsciiKept = [] {
  std::array<char, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<char>(c);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<char>(c + ('a' - 'A'));
  return table;
}();

// Every byte as it stands, ASCII capitals in lower case.
constexpr std::array<char, 256> kAsciiLowered = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return table;
}();

// The set bits of each byte.
constexpr std::array<std::uint8_t, 256> kBitCount = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(std::popcount(b));
  return table;
}();

// The copy of a text of ASCII and Hangul syllables alone (`gaps` from text::plain_gaps): every
// byte but the gaps, ASCII letters in lower case. Within a run between gaps the copy and the text
// go byte for byte, so a copy byte's place in the text follows from the gap bits: `kept_before[w]`
// counts the copy's bytes from the text's 64-byte words before word w.
struct PlainCopy {
  std::string bytes;
  std::vector<std::uint32_t> kept_before;
  const std::vector<std::uint64_t>* gaps = nullptr;

  // The text's byte that copy byte `offset` (below the copy's size) came from. `word` is a
  // guess of its word (the search moves from there: the hits come in order of their ends).
  std::size_t text_at(std::size_t offset, std::size_t& word) const {
    while (word + 1 < kept_before.size() && kept_before[word + 1] <= offset) ++word;
    while (kept_before[word] > offset) --word;
    auto rank = static_cast<unsigned>(offset - kept_before[word]);
    std::uint64_t kept = ~(*gaps)[word];
    unsigned base = 0;
    for (;;) {  // a byte of bits at a time, then the bit
      const unsigned in_byte = kBitCount[kept & 0xFF];
      if (rank < in_byte) break;
      rank -= in_byte;
      kept >>= 8;
      base += 8;
    }
    for (; rank > 0; --rank) kept &= kept - 1;
    return word * 64 + base + static_cast<unsigned>(std::countr_zero(kept));
  }
};

// Copies the kept bytes of words [from, to) of `in` (each 64 bytes, the last one possibly
// shorter: `size` is the text's) to `out` from `o` on, one byte at a time; `out` needs a byte of
// room past the last kept one. Answers the copy's size.
std::size_t pack_bytes(const unsigned char* in, std::size_t size, const std::uint64_t* gaps,
                       std::size_t from, std::size_t to, char* out, std::size_t o,
                       std::uint32_t* kept_before) {
  for (std::size_t w = from; w < to; ++w) {
    kept_before[w] = static_cast<std::uint32_t>(o);
    const std::uint64_t gap = gaps[w];
    const std::size_t end = std::min(size, w * 64 + 64);
    for (std::size_t i = w * 64; i < end; ++i) {
      out[o] = kAsciiLowered[in[i]];
      o += ((gap >> (i % 64)) & 1) ^ 1;
    }
  }
  return o;
}

#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MIREUDAM_PACK_SSSE3 1

// For each pattern of eight kept bits, the places of the kept bytes in order.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kPackOrder = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned k = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((mask >> bit) & 1) table[mask][k++] = static_cast<std::uint8_t>(bit);
    }
    for (; k < 8; ++k) table[mask][k] = 0x80;
  }
  return table;
}();

// pack_bytes for whole words, eight bytes at a time: each eight gathered by a byte shuffle of
// their kept bytes to the front, written whole, the next eight written over the rest. `out` needs
// eight bytes of room past the last kept one.
__attribute__((target("ssse3,popcnt"))) std::size_t pack_words(
    const unsigned char* in, const std::uint64_t* gaps, std::size_t words, char* out,
    std::uint32_t* kept_before) {
  std::size_t o = 0;
  for (std::size_t w = 0; w < words; ++w) {
    kept_before[w] = static_cast<std::uint32_t>(o);
    const std::uint64_t kept = ~gaps[w];
    for (unsigned part = 0; part < 4; ++part) {
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + w * 64 + part * 16));
      const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('A' - 1)),
                                          _mm_cmplt_epi8(b, _mm_set1_epi8('Z' + 1)));
      b = _mm_or_si128(b, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
      for (unsigned half = 0; half < 2; ++half) {
        const auto mask = static_cast<unsigned>((kept >> (part * 16 + half * 8)) & 0xFF);
        const __m128i order =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPackOrder[mask].data()));
        const __m128i bytes = half == 0 ? b : _mm_srli_si128(b, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_shuffle_epi8(bytes, order));
        o += static_cast<std::size_t>(std::popcount(mask));
      }
    }
  }
  return o;
}

bool has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  return has;
}
#endif

PlainCopy plain_copy(std::string_view text, const std::vector<std::uint64_t>& gaps) {
  PlainCopy copy;
  copy.gaps = &gaps;
  const std::size_t size = text.size();
  const std::size_t words = gaps.size();
  copy.bytes.resize(size + 8);
  copy.kept_before.resize(words);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t whole = 0;  // the words packed eight bytes at a time
  std::size_t o = 0;
#if defined(MIREUDAM_PACK_SSSE3)
  if (has_ssse3()) {
    whole = size / 64;
    o = pack_words(in, gaps.data(), whole, copy.bytes.data(), copy.kept_before.data());
  }
#endif
  o = pack_bytes(in, size, gaps.data(), whole, words, copy.bytes.data(), o,
                 copy.kept_before.data());
  copy.bytes.resize(o);
  return copy;
}

// The copy of a normalised text that is not plain_copy's; `differs` tells whether the copy of
// the folded form would differ from it (a letter whose full lower case is not its simple case
// folding, or a kept character that is no letter or digit).
Copy text_copy(std::string_view text, bool& differs) {
  differs = false;
  Copy copy;
  const std::size_t size = text.size();
  copy.bytes.resize(size + 8);
  copy.segments.reserve(size / 8 + 4);
  std::string lowered;
  std::string piece;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* out = copy.bytes.data();
  std::size_t o = 0;
  // The segment being grown: from (seg_copy, seg_start) to (o, pos).
  bool open = false;
  std::size_t seg_copy = 0;
  std::size_t seg_start = 0;
  const auto close = [&](std::size_t pos) {
    if (!open) return;
    copy.segments.push_back({static_cast<std::uint32_t>(seg_copy), static_cast<std::uint32_t>(o),
                             static_cast<std::uint32_t>(seg_start),
                             static_cast<std::uint32_t>(pos)});
    open = false;
  };
  for (std::size_t pos = 0; pos < size;) {
    const unsigned char b = in[pos];
    if (b < 0x80) {
      const char kept = kAsciiKept[b];
      if (kept != 0) {
        if (!open) {
          open = true;
          seg_copy = o;
          seg_start = pos;
        }
        out[o++] = kept;
        ++pos;
      } else {
        // What the copy leaves out: the rest of the ASCII run of such bytes.
        close(pos);
        ++pos;
        while (pos < size && in[pos] < 0x80 && kAsciiKept[in[pos]] == 0) ++pos;
      }
      continue;
    }
    if (b >= 0xEA && b <= 0xED && pos + 3 <= size && text::hangul_syllable_bytes(in + pos)) {
      if (!open) {
        open = true;
        seg_copy = o;
        seg_start = pos;
      }
      // The whole run of syllables at once: they are copied as they stand.
      std::size_t end = pos + 3;
      while (end + 3 <= size && in[end] >= 0xEA && in[end] <= 0xED &&
             text::hangul_syllable_bytes(in + end)) {
        end += 3;
      }
      std::memcpy(out + o, in + pos, end - pos);
      o += end - pos;
      pos = end;
      continue;
    }
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    const char32_t folded = c.valid ? text::simple_case_fold(c.value) : c.value;
    const bool alphanumeric = c.valid && text::is_alphanumeric(c.value);
    if (!c.valid || !(alphanumeric || kept_in_text_copy(c.value, folded))) {
      close(pos);
      pos += c.length;
      continue;
    }
    piece.clear();
    text::append_utf8(piece, folded);
    if (piece.size() == c.length) {
      if (!open) {
        open = true;
        seg_copy = o;
        seg_start = pos;
      }
      std::memcpy(out + o, piece.data(), piece.size());
      o += piece.size();
    } else {
      // A character whose folding changed its length has a segment of its own.
      close(pos);
      if (o + piece.size() + 8 > copy.bytes.size()) copy.bytes.resize(o + piece.size() + 8);
      out = copy.bytes.data();
      copy.segments.push_back({static_cast<std::uint32_t>(o),
                               static_cast<std::uint32_t>(o + piece.size()),
                               static_cast<std::uint32_t>(pos),
                               static_cast<std::uint32_t>(pos + c.length)});
      std::memcpy(out + o, piece.data(), piece.size());
      o += piece.size();
    }
    if (!alphanumeric) {
      differs = true;
    } else if (!differs) {
      lowered.clear();
      const std::size_t count = text::append_full_lower(lowered, c.value);
      differs =
          count != 1 || text::simple_case_fold(text::decode_utf8_at(lowered, 0).value) != folded;
    }
    pos += c.length;
  }
  close(size);
  copy.bytes.resize(o);
  return copy;
}

// The copy of fold_normalized's copy: its letters and digits in full lower case, each folded.
// Each character of a lowering that gives several has a segment of its own over the whole
// character of the text.
Copy folded_copy(std::string_view text) {
  Copy copy;
  std::string lowered;
  std::string piece;
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    if (c.valid && text::is_alphanumeric(c.value)) {
      lowered.clear();
      const std::size_t count = text::append_full_lower(lowered, c.value);
      for (std::size_t at = 0; at < lowered.size();) {
        const text::Utf8Char d = text::decode_utf8_at(lowered, at);
        piece.clear();
        text::append_utf8(piece, text::simple_case_fold(d.value));
        if (count > 1) copy.skip();
        copy.add(std::string_view(piece), pos, pos + c.length);
        at += d.length;
      }
      if (count > 1) copy.skip();
    } else {
      copy.skip();
    }
    pos += c.length;
  }
  return copy;
}

struct Entry {
  std::uint32_t group = 0;
  std::uint32_t length = 0;  // bytes of the folded term
  bool adjacent = false;     // nothing may stand between its characters in the text
};

struct MatchContext {
  const std::vector<Entry>* entries = nullptr;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> raw;  // (id, end in the copy)
};

int on_match(unsigned int id, unsigned long long /*from*/, unsigned long long to,
             unsigned int /*flags*/, void* context) {
  static_cast<MatchContext*>(context)->raw.emplace_back(id, to);
  return 0;
}

// Scratch space per thread, grown to fit every database it has served; the last few databases
// it was fitted to need no new check.
struct Scratch {
  hs_scratch_t* scratch = nullptr;
  std::array<std::uint64_t, 8> fitted{};
  std::size_t next = 0;
  ~Scratch() {
    if (scratch) hs_free_scratch(scratch);
  }
  bool fits(std::uint64_t id) const {
    return std::find(fitted.begin(), fitted.end(), id) != fitted.end();
  }
  void fitted_to(std::uint64_t id) {
    fitted[next] = id;
    next = (next + 1) % fitted.size();
  }
};

// Every database gets a number never used again, so a scratch knows which it was fitted to.
std::atomic<std::uint64_t> g_next_database{1};

Scratch& thread_scratch() {
  thread_local Scratch scratch;
  return scratch;
}

// Each group's hits by position in the copy, the longest first at one position.
void sort_hits(LiteralHits& hits) {
  for (std::vector<LiteralHit>& group : hits.groups) {
    std::sort(group.begin(), group.end(), [](const LiteralHit& a, const LiteralHit& b) {
      if (a.copy_start != b.copy_start) return a.copy_start < b.copy_start;
      return a.copy_end > b.copy_end;
    });
  }
}

}  // namespace

struct LiteralSet::Shared {
  hs_database_t* database = nullptr;
  std::uint64_t id = 0;
  std::vector<Entry> entries;
  std::vector<CopyForm> forms;  // per group
  bool has_folded_group = false;
  ~Shared() {
    if (database) hs_free_database(database);
  }
};

std::optional<std::pair<std::size_t, std::size_t>> LiteralHits::find(std::size_t group,
                                                                     std::size_t from) const {
  if (group >= groups.size()) return std::nullopt;
  const std::vector<LiteralHit>& hits = groups[group];
  const auto found = std::lower_bound(
      hits.begin(), hits.end(), from,
      [](const LiteralHit& hit, std::size_t value) { return hit.start < value; });
  if (found == hits.end()) return std::nullopt;
  return std::pair{found->start, found->end};
}

void apply_edits(LiteralHits& hits, const std::vector<TextEdit>& edits) {
  if (edits.empty()) return;
  for (std::vector<LiteralHit>& group : hits.groups) {
    std::size_t next = 0;
    std::ptrdiff_t shift = 0;
    std::size_t kept = 0;
    for (const LiteralHit& hit : group) {
      while (next < edits.size() && edits[next].end <= hit.start) {
        shift += static_cast<std::ptrdiff_t>(edits[next].length) -
                 static_cast<std::ptrdiff_t>(edits[next].end - edits[next].start);
        ++next;
      }
      if (next < edits.size() && edits[next].start < hit.end) continue;  // overlaps a piece
      LiteralHit moved = hit;
      moved.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(hit.start) + shift);
      moved.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(hit.end) + shift);
      group[kept++] = moved;
    }
    group.resize(kept);
  }
}

std::optional<LiteralSet> LiteralSet::build(const std::vector<LiteralTerm>& terms,
                                            const std::vector<CopyForm>& forms,
                                            std::string& error) {
  auto shared = std::make_shared<Shared>();
  shared->forms.assign(kMaxGroups, CopyForm::kText);
  for (std::size_t g = 0; g < forms.size() && g < kMaxGroups; ++g) shared->forms[g] = forms[g];
  LiteralSet set;
  struct Literal {
    std::uint32_t group = 0;
    std::string bytes;
    bool adjacent = false;
    auto operator<=>(const Literal&) const = default;
  };
  std::vector<Literal> literals;
  for (const LiteralTerm& term : terms) {
    if (term.group >= kMaxGroups) {
      error = "group out of range";
      return std::nullopt;
    }
    const bool text_form = shared->forms[term.group] == CopyForm::kText;
    std::string literal;
    bool searchable = !term.text.empty();
    for (std::size_t pos = 0; pos < term.text.size() && searchable;) {
      const text::Utf8Char c = text::decode_utf8_at(term.text, pos);
      const char32_t folded = text::simple_case_fold(c.value);
      if (!c.valid || (text_form && !kept_in_text_copy(c.value, folded))) searchable = false;
      text::append_utf8(literal, folded);
      pos += c.length;
    }
    if (!searchable) {
      set.unserved_ |= 1u << term.group;
      continue;
    }
    literals.push_back({term.group, std::move(literal), term.spacing == TermSpacing::kAdjacent});
  }
  std::sort(literals.begin(), literals.end());
  literals.erase(std::unique(literals.begin(), literals.end()), literals.end());
  std::erase_if(literals, [&](const Literal& l) { return (set.unserved_ & (1u << l.group)) != 0; });
  for (const Literal& literal : literals) {
    shared->entries.push_back(
        {literal.group, static_cast<std::uint32_t>(literal.bytes.size()), literal.adjacent});
    if (shared->forms[literal.group] == CopyForm::kFolded) shared->has_folded_group = true;
  }
  if (!shared->entries.empty()) {
    std::vector<const char*> expressions;
    std::vector<std::size_t> lengths;
    std::vector<unsigned int> flags;
    std::vector<unsigned int> ids;
    for (const Literal& literal : literals) {
      ids.push_back(static_cast<unsigned int>(expressions.size()));
      expressions.push_back(literal.bytes.data());
      lengths.push_back(literal.bytes.size());
      flags.push_back(0);
    }
    hs_compile_error_t* compile_error = nullptr;
    const hs_error_t status = hs_compile_lit_multi(
        expressions.data(), flags.data(), ids.data(), lengths.data(),
        static_cast<unsigned int>(expressions.size()), HS_MODE_BLOCK, nullptr, &shared->database,
        &compile_error);
    if (status != HS_SUCCESS) {
      // The engine's message names no term; keep it short all the same.
      error = compile_error && compile_error->message ? compile_error->message : "compile error";
      if (compile_error) hs_free_compile_error(compile_error);
      shared->database = nullptr;
      return std::nullopt;
    }
    shared->id = g_next_database.fetch_add(1);
  }
  set.shared_ = std::move(shared);
  return set;
}

std::size_t LiteralSet::database_bytes() const {
  std::size_t size = 0;
  if (shared_ && shared_->database && hs_database_size(shared_->database, &size) != HS_SUCCESS) {
    size = 0;
  }
  return size;
}

std::optional<LiteralHits> LiteralSet::scan(std::string_view normalized,
                                            std::string& error) const {
  bool plain = true;
  return scan_text(normalized, false, plain, error);
}

std::optional<LiteralHits> LiteralSet::scan_plain_text(std::string_view text,
                                                       const std::vector<std::uint64_t>& gaps,
                                                       std::string& error) const {
  bool plain = true;
  return scan_text(text, false, plain, error, &gaps);
}

std::optional<LiteralHits> LiteralSet::scan_if_plain(std::string_view text, bool& plain,
                                                     std::string& error) const {
  plain = true;
  std::optional<LiteralHits> hits = scan_text(text, true, plain, error);
  if (!plain) return std::nullopt;
  return hits;
}

std::optional<LiteralHits> LiteralSet::scan_text(std::string_view normalized, bool plain_only,
                                                 bool& plain, std::string& error,
                                                 const std::vector<std::uint64_t>* known_gaps) const {
  LiteralHits hits;
  hits.groups.resize(kMaxGroups);
  if (!shared_ || !shared_->database) return hits;
  const Shared& shared = *shared_;
  if (normalized.size() > std::numeric_limits<std::uint32_t>::max() / 2) {
    error = "text too long";
    return std::nullopt;
  }
  Scratch& scratch = thread_scratch();
  if (!scratch.fits(shared.id)) {
    if (hs_alloc_scratch(shared.database, &scratch.scratch) != HS_SUCCESS) {
      error = "scratch allocation failed";
      return std::nullopt;
    }
    scratch.fitted_to(shared.id);
  }

  thread_local std::vector<std::uint64_t> gaps;
  if (known_gaps || text::plain_gaps(normalized, gaps)) {
    if (!scan_plain(normalized, known_gaps ? *known_gaps : gaps, hits, error)) return std::nullopt;
    hits.plain = true;
    return hits;
  }
  if (plain_only) {
    plain = false;
    return std::nullopt;
  }
  bool differs = false;
  const Copy text_form = text_copy(normalized, differs);
  std::optional<Copy> folded;
  if (differs && shared.has_folded_group) folded = folded_copy(normalized);

  const auto run = [&](const Copy& copy, bool for_folded_groups) -> bool {
    MatchContext context;
    context.entries = &shared.entries;
    if (!copy.bytes.empty()) {
      const hs_error_t status =
          hs_scan(shared.database, copy.bytes.data(), static_cast<unsigned int>(copy.bytes.size()),
                  0, scratch.scratch, on_match, &context);
      if (status != HS_SUCCESS) {
        error = "scan failed";
        return false;
      }
    }
    for (const auto& [id, to] : context.raw) {
      const Entry& entry = shared.entries[id];
      const CopyForm form = shared.forms[entry.group];
      if (folded && (form == CopyForm::kFolded) != for_folded_groups) continue;
      const std::size_t copy_end = static_cast<std::size_t>(to);
      const std::size_t copy_start = copy_end - entry.length;
      const std::size_t first = copy.segment_at(copy_start);
      const std::size_t last = copy.segment_at(copy_end - 1);
      bool ok = true;
      if (form == CopyForm::kText) {
        // Between the segments of the hit stands what the copy left out.
        for (std::size_t k = first; k < last && ok; ++k) {
          std::size_t pos = copy.segments[k].end;
          const std::size_t gap_end = copy.segments[k + 1].start;
          if (pos == gap_end) continue;
          if (entry.adjacent) {
            ok = false;
            break;
          }
          while (pos < gap_end && ok) {
            const text::Utf8Char c = text::decode_utf8_at(normalized, pos);
            ok = is_separator(c.value);
            pos += c.length;
          }
        }
      }
      if (!ok) continue;
      hits.groups[entry.group].push_back(
          {copy.text_start(copy.segments[first], copy_start),
           copy.text_end(copy.segments[last], copy_end), copy_start, copy_end});
    }
    return true;
  };
  if (!run(text_form, false)) return std::nullopt;
  if (folded && !run(*folded, true)) return std::nullopt;
  sort_hits(hits);
  return hits;
}

bool LiteralSet::scan_plain(std::string_view text, const std::vector<std::uint64_t>& gaps,
                            LiteralHits& hits, std::string& error) const {
  const Shared& shared = *shared_;
  const PlainCopy copy = plain_copy(text, gaps);
  MatchContext context;
  context.entries = &shared.entries;
  if (!copy.bytes.empty()) {
    const hs_error_t status =
        hs_scan(shared.database, copy.bytes.data(), static_cast<unsigned int>(copy.bytes.size()), 0,
                thread_scratch().scratch, on_match, &context);
    if (status != HS_SUCCESS) {
      error = "scan failed";
      return false;
    }
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t end_word = 0;
  for (const auto& [id, to] : context.raw) {
    const Entry& entry = shared.entries[id];
    const auto copy_end = static_cast<std::size_t>(to);
    const std::size_t copy_start = copy_end - entry.length;
    const std::size_t end = copy.text_at(copy_end - 1, end_word) + 1;
    std::size_t start_word = end_word;
    const std::size_t start = copy.text_at(copy_start, start_word);
    // Within the hit's span the text holds only the copied bytes and the gaps between them; in
    // the text's own form a separated term allows separators there, an adjacent term nothing.
    if (end - start != entry.length && shared.forms[entry.group] == CopyForm::kText) {
      if (entry.adjacent) continue;
      bool ok = true;
      for (std::size_t pos = start; pos < end && ok; ++pos) {
        const unsigned char b = bytes[pos];
        ok = b >= 0x80 || kAsciiKept[b] != 0 || is_separator(b);
      }
      if (!ok) continue;
    }
    hits.groups[entry.group].push_back({start, end, copy_start, copy_end});
  }
  sort_hits(hits);
  return true;
}

namespace detail {

void set_literal_search_enabled(bool enabled) { g_literal_search_enabled.store(enabled); }
bool literal_search_enabled() { return g_literal_search_enabled.load(std::memory_order_relaxed); }

}  // namespace detail

}  // namespace mireudam::deid
