// One page of a material transcription: its pictures with the names hidden (a stored scan page,
// painted when it was read; or the page's own picture, searched for names unless the material is
// marked as holding no personal data or the teacher consented to send it unmasked because Korean
// text cannot be read here), the prompt, the provider call with the model fallback, the answer
// cleaned and the hidden names put back where that needs no guess. Nothing of a refused page is
// sent. Writes the page's `prepared` usage line when the request is built and, on an AI error,
// its closing line; the material itself is left to the caller.
// Thread rule: runs on a Long-pool task; its blocking work goes to the job's blocking runner and
// is awaited (a single page's preparation raced against the job's stop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/transcription/material_transcribe.h"
#include "deid/mask_terms.h"
#include "providers/ai_error.h"
#include "util/result.h"

namespace mireudam::chat {

// "이 쪽은 보내지 않았어요. 이름을 가린 뒤 보내기로 하셨는데, 지금 이 PC에서는 한국어 글자
// 인식(Tesseract)을 쓸 수 없어 이름을 가릴 수 없어요."
extern const std::string_view kKoreanOcrMissing;

// `report`: the page emits its own step labels (single mode).
Result<PageTranscript, ai::AiError> transcribe_page(const TranscriptionJob& job,
                                                    std::uint32_t page, bool report);

// The first lines of the prompt for `pictures` pictures of the page called `page_name`; the line
// about the black boxes only when `masked_areas`. Lines joined by single line feeds.
std::string transcription_prompt(std::size_t pictures, const std::string& page_name,
                                 bool masked_areas);

// What a text read inside a painted box names: the table's student, the name to put back (the
// full name for a full-name match, else the text without white space) and whether it matched as
// a full name. None when it names no student.
struct PageNameMatch {
  std::string student_id;
  std::string name;
  bool full_name = false;
};
std::optional<PageNameMatch> mask_page_names(const deid::ClassMaskTerms& table,
                                             const std::string& text);

// The name that every "[가림]" of the answer stands for, when all box texts name one student;
// none when a text names nobody or two texts name different students.
std::optional<std::string> name_behind_boxes(const deid::ClassMaskTerms& table,
                                             const std::vector<domain::MaskedBox>& boxes);

// The (part, box) pairs whose rows overlap.
std::uint32_t box_appearances(const std::vector<domain::PagePart>& parts,
                              const std::vector<domain::MaskedBox>& boxes);

}  // namespace mireudam::chat
