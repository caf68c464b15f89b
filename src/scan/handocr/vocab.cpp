/*
 * Turns the text of vocab.json into a character-to-index map and three special token indices. A
 * token's index is its position in the array: ["<pad>","<s>","</s>","a"] gives pad 0, bos 1, eos 2
 * and maps a to 3.
 */
#include "scan/handocr/vocab.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "json/json_read.h"
#include "text/utf8.h"

namespace mireudam::scan::handocr {

Result<HandocrVocab> read_handocr_vocab(std::string_view text) {
  // The reader drops a byte-order mark, which a vocab.json must not carry: a second mark makes
  // the reader report the first as the unexpected character it is.
  const bool marked = text.substr(0, 3) == "\xEF\xBB\xBF";
  // Must outlive the parse, which reads it through a view.
  const std::string doubled = marked ? "\xEF\xBB\xBF" + std::string(text) : std::string();
  auto parsed = json::parse_text(marked ? std::string_view(doubled) : text);
  if (!parsed) return fail("vocab.json: " + parsed.error().text());
  const nlohmann::json& value = *parsed;
  if (!value.is_object() || !value.contains("tokens") || !value["tokens"].is_array()) {
    return fail("vocab.json: tokens가 없습니다");
  }
  HandocrVocab out;
  // Optional because 0 is a valid index and could not mark a missing token.
  std::optional<std::uint32_t> pad, bos, eos;
  std::uint32_t index = 0;
  for (const nlohmann::json& entry : value["tokens"]) {
    if (entry.is_string()) {
      const std::string& s = entry.get_ref<const std::string&>();
      if (s == "<pad>") {
        pad = index;
      } else if (s == "<s>") {
        bos = index;
      } else if (s == "</s>") {
        eos = index;
      } else if (!s.empty()) {
        const text::Utf8Char c = text::decode_utf8_at(s, 0);
        // The length test admits only strings of exactly one code point, and emplace leaves an
        // earlier duplicate's index in place.
        if (c.valid && c.length == s.size()) out.vocab.emplace(c.value, index);
      }
    }
    // Skipped entries count too; otherwise later indices would no longer match the model's output
    // columns.
    ++index;
  }
  if (!pad) return fail("vocab.json: <pad>가 없습니다");
  if (!bos) return fail("vocab.json: <s>가 없습니다");
  if (!eos) return fail("vocab.json: </s>가 없습니다");
  out.pad = *pad;
  out.bos = *bos;
  out.eos = *eos;
  return out;
}

}  // namespace mireudam::scan::handocr
