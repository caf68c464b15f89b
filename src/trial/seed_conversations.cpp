/*
 * Writes the sample conversations by composing each message as JSON, turning it into a ChatMessage
 * through the storage reader, and saving the list under a chat target. The helpers save() and
 * update() wrap the chat workers, so each conversation function only composes its text and picks
 * its target. Links to drafts come from SeedDraftLinks and student ids from TrialSeed, so both
 * must be filled before this runs. The notice conversation also adds a file to the shelf, through
 * add_seed_material().
 */
#include "trial/seed_conversations.h"

#include <utility>
#include <vector>

#include "domain/conversation_workers.h"
#include "storage/records/chat_message.h"
#include "storage/record_store.h"
#include "trial/notice_pdf.h"
#include "trial/seed_files.h"
#include "util/ulid.h"

namespace mireudam::trial {
namespace {

using nlohmann::ordered_json;

// A fixed label put on each AI message below.
constexpr const char* kVia = "Claude · Sonnet";
constexpr const char* kClub = "수학탐구부";
// The title is printed inside the PDF; the name is what the shelf and the message's file entry
// show, so both places use the one constant.
constexpr const char* kNoticeTitle = "2학기 학부모 상담 안내";
constexpr const char* kNoticeName = "학부모 상담 안내문.pdf";

// Built on the first call and kept, so the PDF bytes and the text stored beside them come from the
// same lines.
const std::vector<std::string>& notice_lines() {
  static const std::vector<std::string> lines{
      "1. 상담 기간: 11월 9일(월) ~ 11월 13일(금)",
      "2. 상담 방법: 방문 상담 또는 전화 상담 중 선택",
      "3. 신청 방법: 가정통신문 회신서를 담임 교사에게 제출",
      "4. 상담 시간: 오후 4시 30분부터 6시까지 (20분 단위)",
      "5. 문의: 2학년 교무실 (체험용 안내문으로 실제 연락처가 아닙니다)",
  };
  return lines;
}

// Reads the composed messages; the first one refused ends the seed with the reader's sentence.
Result<std::vector<storage::ChatMessage>> read_messages(const storage::RecordStore& store,
                                                        const std::vector<ordered_json>& composed) {
  std::vector<storage::ChatMessage> messages;
  for (const ordered_json& message : composed) {
    // The messages are composed as ordered_json but the reader is given a plain json, hence the
    // conversion. Key order is not kept by it, while the order of the messages is.
    auto read = storage::chat_message_from_value(nlohmann::json(message), store.context().clock,
                                                 store.context().random);
    if (!read) return fail(std::move(read).error());
    messages.push_back(*std::move(read));
  }
  return messages;
}

// Nothing is saved unless every message was read. The list may be empty, which
// notice_conversation() uses to open a conversation before it has any messages. The returned
// record carries the id that update() needs.
Result<storage::Conversation> save(storage::RecordStore& store, const storage::ChatTarget& target,
                                   const std::vector<ordered_json>& composed,
                                   storage::ChatProfile profile = {}) {
  auto messages = read_messages(store, composed);
  if (!messages) return fail(std::move(messages).error());
  domain::ChatSaveInput input;
  input.target = target;
  input.messages = *std::move(messages);
  input.profile = std::move(profile);
  input.idk = 0;
  return domain::chat_save_worker(store, input);
}

// Sets the title in a second step, since save() passes none. An empty pinned hands the worker no
// pin value at all.
Result<void> update(storage::RecordStore& store, std::string id, std::string title,
                    std::optional<bool> pinned) {
  domain::ChatUpdateInput input;
  input.id = std::move(id);
  input.title = std::move(title);
  input.pinned = pinned;
  auto updated = domain::chat_update_worker(store, input);
  if (!updated) return fail(std::move(updated).error());
  return {};
}

// Both students who get a profile, homeroom 1 and 9, are members of this club in seed_classes(),
// so the club is fixed and only role and career vary.
storage::ChatProfile profile(const char* role, const char* career) {
  return {std::string(role), std::string(kClub), std::string(career)};
}

// Succeeds without writing when there is no first student. The role and career given to profile()
// repeat row 1 of kClassRoles and kCareers, and the last message points to the saved career draft
// by its version id, so the draft has to exist already.
Result<void> career_conversation(storage::RecordStore& store, const TrialSeed& seed,
                                 const SeedDraftLinks& links) {
  if (seed.homeroom_students.empty()) return {};
  const std::vector<ordered_json> messages{
      {{"role", "me"}, {"text", "진로활동 초안 써 줘. 데이터 분석가 쪽으로 관심이 많아."}},
      {{"role", "ai"},
       {"say",
        "진로 탐색 주간 발표와 직업인 특강 기록을 바탕으로 진로활동 초안을 썼어요. 고칠 곳이 있으면 "
        "말씀해 주세요."},
       {"ready", {"career"}},
       {"via", kVia},
       {"took", 14200}},
      {{"role", "draft"}, {"sectionKey", "career"}, {"versionId", links.career_version_id}},
  };
  const auto target = storage::ChatTarget::student(seed.homeroom_students[0].meta.id, std::nullopt,
                                                   new_chat_id(store));
  auto saved = save(store, target, messages, profile("반장", "데이터 분석가"));
  if (!saved) return fail(std::move(saved).error());
  return {};
}

Result<void> room_conversation(storage::RecordStore& store, const TrialSeed& seed,
                               const SeedDraftLinks& links) {
  // Started as an explicit array so that it stays [] and not null when there are no behaviour
  // drafts. The items follow the links, but the reply below names students 1 to 3 in fixed text,
  // so a change in the seeded drafts needs a change there too.
  ordered_json items = ordered_json::array();
  for (const SeedDraftLinks::Link& link : links.behaviour_drafts) {
    items.push_back({{"studentId", link.student_id}, {"sectionKey", "behavior"}});
  }
  const std::vector<ordered_json> messages{
      {{"role", "me"}, {"text", "기록이 있는 학생들의 행동특성 및 종합의견 초안을 한꺼번에 써 줘."}},
      {{"role", "ai"},
       {"say",
        "기록이 넉넉한 1~3번 학생의 행동특성 및 종합의견을 먼저 썼어요. 17~20번은 기록이 한 "
        "개뿐이라 기록을 더 모은 뒤 쓰는 게 좋겠어요."},
       {"via", kVia},
       {"took", 41800}},
      {{"role", "wrote"}, {"items", items}},
  };
  const auto target = storage::ChatTarget::room(seed.homeroom_class_id, new_chat_id(store));
  auto saved = save(store, target, messages);
  if (!saved) return fail(std::move(saved).error());
  return update(store, saved->meta.id, "행특 먼저 쓰기", std::nullopt);
}

ordered_json source(const char* title, const char* url, const char* snippet) {
  return {{"title", title}, {"url", url}, {"snippet", snippet}};
}

// Saves twice under one chat id. The first save opens an empty conversation, so it exists before
// the PDF is filed in its folder; the add then yields the material id, which the message needs for
// its file entry; the second save writes the messages. The title and the pin are set last, by the
// same id.
Result<void> notice_conversation(storage::RecordStore& store) {
  const std::string chat_id = new_chat_id(store);
  const auto target = storage::ChatTarget::general(chat_id);
  if (auto opened = save(store, target, {}); !opened) return fail(std::move(opened).error());

  // Bytes and text are made from the same title and lines, so the stored text matches what the PDF
  // shows.
  auto notice = add_seed_material(store, storage::FileFolder::of_chat(chat_id), kNoticeName,
                                  storage::MaterialKind::kPdf,
                                  write_notice_pdf(kNoticeTitle, notice_lines()),
                                  notice_pdf_text(kNoticeTitle, notice_lines()));
  if (!notice) return fail(std::move(notice).error());

  const std::vector<ordered_json> messages{
      {{"role", "me"},
       {"text", "이 안내문을 학부모님이 읽기 쉽게 세 줄로 줄여 주고, 상담 주간 운영 팁도 찾아 줘."},
       {"files", ordered_json::array({{{"id", notice->meta.id}, {"name", std::string(kNoticeName)}}})}},
      {{"role", "ai"},
       {"say",
        "세 줄로 줄였어요.\n\n1. 11월 9일~13일에 학부모 상담 주간을 엽니다.\n2. 방문 또는 전화 상담 "
        "중 고르실 수 있어요.\n3. 회신서는 담임 교사에게 내 주세요.\n\n찾아본 곳에서는 상담 전에 "
        "학생의 최근 활동을 한 장으로 정리해 두면 짧은 시간에도 이야기가 깊어진다고 해요."},
       {"via", kVia},
       {"took", 22600},
       {"sources",
        ordered_json::array(
            {source("학부모 상담 주간 준비하기 (예시 페이지)",
                    "https://example.com/school/counseling-week",
                    "상담 전에 학생의 최근 활동과 고민을 한 장으로 정리해 두면 짧은 상담 시간에도 "
                    "대화가 깊어집니다."),
             source("가정통신문 쉽게 쓰는 법 (예시 페이지)",
                    "https://example.org/letters/plain-korean",
                    "날짜와 할 일을 맨 앞에 두고, 한 문장에는 한 가지 내용만 담습니다.")})}},
  };
  if (auto saved = save(store, target, messages); !saved) return fail(std::move(saved).error());
  return update(store, chat_id, "상담 안내문 줄이기", true);
}

// The outer braces become a JSON object because each element is a pair starting with a string;
// options becomes an array.
ordered_json question(const char* text, std::vector<std::string> options, bool multi) {
  return {{"text", text}, {"options", std::move(options)}, {"multi", multi}};
}

Result<void> club_conversation(storage::RecordStore& store, const TrialSeed& seed) {
  // A number counted from 1, so the student is at index 8. With fewer than nine students the
  // conversation is skipped and the step still succeeds. The profile below repeats row 9 of the
  // role and career tables.
  constexpr std::size_t kStudent = 9;
  if (seed.homeroom_students.size() < kStudent) return {};
  const std::vector<ordered_json> messages{
      {{"role", "me"}, {"text", "동아리활동 쓰려고 해."}},
      {{"role", "ai"},
       {"say", "동아리활동을 쓰기 전에 몇 가지만 여쭤볼게요."},
       {"questions",
        ordered_json::array(
            {question("수학탐구부에서 맡은 역할이 있었나요?",
                      {"부장", "탐구 주제 발표", "자료 정리", "특별히 없음"}, false),
             question("기억나는 탐구 활동을 골라 주세요.",
                      {"피보나치수열", "최단 경로", "확률 실험", "암호의 원리"}, true)})},
       {"via", kVia},
       {"took", 6100}},
  };
  const auto target = storage::ChatTarget::student(seed.homeroom_students[kStudent - 1].meta.id,
                                                   std::nullopt, new_chat_id(store));
  auto saved = save(store, target, messages, profile("체육 부장", "사회복지사"));
  if (!saved) return fail(std::move(saved).error());
  return {};
}

}  // namespace

// A ULID combines a timestamp with random bits, which is why both sources are passed; taking them
// from the store keeps these ids on the same clock as its records.
std::string new_chat_id(const storage::RecordStore& store) {
  return util::new_ulid(store.context().clock, store.context().random);
}

// Stops at the first failure, and conversations saved before it remain.
Result<void> seed_conversations(storage::RecordStore& store, const TrialSeed& seed,
                                const SeedDraftLinks& links) {
  if (auto done = career_conversation(store, seed, links); !done) return done;
  if (auto done = room_conversation(store, seed, links); !done) return done;
  if (auto done = notice_conversation(store); !done) return done;
  return club_conversation(store, seed);
}

}  // namespace mireudam::trial
