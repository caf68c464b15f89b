/*
 * Splits texts into sentences and compares or samples them. The split feeds both searches: one
 * reduces sentences to a comparison form and looks them up in a hash set of the others' forms, the
 * other keeps the first word of each sentence and the last words of each text, without repeats and
 * up to a limit.
 */
#include "chat/text/internal/shared_sentences.h"

#include <re2/re2.h>

#include <algorithm>
#include <unordered_set>

#include "text/utf8.h"

namespace mireudam::chat {
namespace {

const re2::RE2& sentence_pattern() {
  static const re2::RE2 pattern("([^.!?]+[.!?]?)");
  return pattern;
}

// The words of `text` split at runs of white space (invalid bytes count as word characters).
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  // The value npos means that no word is open; a word still open at the end of the text is added
  // after the loop.
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const text::Utf8Char c = text::decode_utf8_at(text, pos);
    const bool space = c.valid && text::is_unicode_white_space(c.value);
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, pos - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = pos;
    }
    pos += c.length;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

// Once a list is full, a later item could never make it into the first `limit`.
void add_unique(std::vector<std::string>& list, std::string item, std::size_t limit) {
  if (list.size() < limit && std::find(list.begin(), list.end(), item) == list.end())
    list.push_back(std::move(item));
}

std::string opener_of(std::string_view sentence) {
  const std::vector<std::string_view> words = words_of(sentence);
  if (words.empty()) return {};
  std::string_view word = words.front();
  // Cuts one mark only: "또한," gives "또한", and a lone "." gives an empty opener, which the caller
  // skips.
  if (word.back() == ',' || word.back() == '.') word.remove_suffix(1);
  return std::string(word);
}

std::string ending_of(std::string_view sentence) {
  const std::vector<std::string_view> words = words_of(sentence);
  if (words.empty()) return {};
  if (words.size() == 1) return std::string(words.back());
  return std::string(words[words.size() - 2]) + " " + std::string(words.back());
}

}  // namespace

std::vector<std::string> split_sentences(std::string_view text) {
  // RE2 matches valid UTF-8 here, so invalid bytes are replaced first. The pieces below point into
  // this string, which must live until the loop ends.
  const std::string input = text::to_utf8_lossy(text);
  std::vector<std::string> sentences;
  re2::StringPiece rest(input);
  re2::StringPiece match;
  // Each match starts at a character other than a terminator, so "좋다... 3.5점" gives "좋다.", "3."
  // and "5점"; the extra dots are skipped.
  while (re2::RE2::FindAndConsume(&rest, sentence_pattern(), &match)) {
    const std::string_view trimmed =
        text::trim_white_space(std::string_view(match.data(), match.size()));
    if (!trimmed.empty()) sentences.emplace_back(trimmed);
  }
  return sentences;
}

// For example, "발표함, 잘함." becomes "발표함잘함". "!" and "?" stay, so "잘함!" and "잘함." have different
// forms.
std::string normalize_for_compare(std::string_view sentence) {
  std::string form;
  std::size_t pos = 0;
  while (pos < sentence.size()) {
    const text::Utf8Char c = text::decode_utf8_at(sentence, pos);
    const bool dropped =
        c.valid && (c.value == U'.' || c.value == U',' || text::is_unicode_white_space(c.value));
    if (!dropped) {
      if (c.valid) {
        form.append(sentence.substr(pos, c.length));
      } else {
        text::append_utf8(form, text::kReplacementCharacter);
      }
    }
    pos += c.length;
  }
  return form;
}

std::vector<std::string> shared_sentences(std::string_view text,
                                          const std::vector<std::string>& others) {
  std::unordered_set<std::string> forms;
  for (const std::string& other : others) {
    for (const std::string& sentence : split_sentences(other)) {
      forms.insert(normalize_for_compare(sentence));
    }
  }
  std::vector<std::string> shared;
  if (forms.empty()) return shared;
  for (std::string& sentence : split_sentences(text)) {
    const std::string form = normalize_for_compare(sentence);
    // The length is counted in characters of the form, not in bytes or with spaces: 12 syllables
    // pass, 11 syllables with five spaces do not. A sentence repeated in the text is reported each
    // time.
    if (text::count_chars(form) >= kSharedSentenceMinChars && forms.contains(form)) {
      shared.push_back(std::move(sentence));
    }
  }
  return shared;
}

OpenersAndEndings collect_openers_and_endings(const std::vector<std::string>& texts) {
  OpenersAndEndings result;
  for (const std::string& text : texts) {
    const std::vector<std::string> sentences = split_sentences(text);
    for (const std::string& sentence : sentences) {
      // A sentence of a lone "." has no word left to avoid.
      std::string opener = opener_of(sentence);
      if (!opener.empty()) add_unique(result.openers, std::move(opener), kMaxOpeners);
    }
    // Only the last sentence counts: "글을 씀. 매우 잘함." adds "매우 잘함." and, unlike an opener, keeps its
    // dot. A text without sentences adds nothing.
    if (!sentences.empty()) add_unique(result.endings, ending_of(sentences.back()), kMaxEndings);
  }
  return result;
}

}  // namespace mireudam::chat
