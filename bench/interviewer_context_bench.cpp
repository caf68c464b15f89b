// The interviewer's homeroom user text, printed: the context and the ten blocks for a student with
// 60 notes, 20 material lines and a conversation of 3,000 messages with a memory, and the same for
// a conversation of 30 messages. Target: under 5 ms each, the long conversation within twice the
// short one (the history shows a window of turns whatever the length). Argument: the rounds
// (default 200).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chat/context/internal/interviewer_context.h"
#include "support/command_harness.h"

namespace mireudam::chat::context {
namespace {

// Builds the student context that gets timed. Only the number of conversation messages varies
// between calls; the notes, material lines and memory stay the same, so a time difference between
// two contexts comes from the conversation length.
StudentChatContext context_with(std::size_t messages) {
  StudentChatContext context;
  context.student.meta.id = "S1";
  context.student.name = "박준";
  context.student.no = 7;
  // The first 10 of the 60 notes go to memo_notes, the other 50 to notes.
  for (int i = 0; i < 60; ++i) {
    storage::Note note;
    note.meta.id = "N" + std::to_string(i);
    // The day stays within 10 to 28, so it needs no zero padding and fits March: i = 18 gives 28,
    // i = 19 wraps to 10.
    note.date = "2026-03-" + std::to_string(10 + i % 19);
    note.activity = "모둠 활동 " + std::to_string(i);
    note.evidence = "박준이 친구들과 자료를 정리하고 발표를 이끌었음 " + std::to_string(i);
    note.fields.section_keys = std::vector<std::string>{i % 2 == 0 ? "behavior" : "club"};
    (i < 10 ? context.memo_notes : context.notes).push_back(std::move(note));
  }
  for (int m = 0; m < 4; ++m) {
    MaterialLines lines{"M" + std::to_string(m), "자료 " + std::to_string(m), {}};
    for (int i = 0; i < 5; ++i) {
      lines.lines.push_back(
          "박준이 수업 시간에 질문을 하고 모둠원의 생각을 정리해 칠판에 적었다. " +
          std::to_string(i));
    }
    context.mentions.push_back(std::move(lines));
  }
  storage::Conversation conversation;
  for (std::size_t i = 0; i < messages; ++i) {
    storage::ChatMessage message;
    message.id = "M" + std::to_string(i);
    // Even messages keep the default role and odd ones are the AI's, so an even count ends on an
    // AI message with an open question.
    if (i % 2 == 0) {
      message.text = "박준이 오늘 발표를 준비했어요 " + std::to_string(i);
    } else {
      message.role = storage::ChatRole::kAi;
      message.say = "어떤 준비였나요?";
      message.questions =
          std::vector<storage::ChatQuestion>{{"무엇을 맡았나요?", {"자료", "발표", "정리"}, false}};
    }
    conversation.messages.push_back(std::move(message));
  }
  storage::ChatMemory memory;
  memory.summary = "박준은 발표를 좋아한다.";
  memory.rules = {"문장은 짧게", "구체적으로"};
  conversation.memory = memory;
  context.conversation = std::move(conversation);
  return context;
}

// Returns the mean over the rounds, not the best or the median, so one slow round shows in the
// figure.
double per_round_ms(const storage::RecordStore& store, const StudentChatContext& context,
                    int rounds) {
  const std::vector<std::string> terms = {"박준", "이지우"};
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    // Building the turn context and rendering it to text are both inside the timing. Summing the
    // sizes keeps each result in use.
    bytes +=
        homeroom_turn_block(homeroom_turn_context(store, context, "발표 어땠나요?", terms)).size();
  }
  const double took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (bytes == 0) std::puts("(empty)");
  return took / rounds;
}

}  // namespace
}  // namespace mireudam::chat::context

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  mireudam::testing::CommandHarness harness;
  // Both contexts are built before the first timing starts, so their construction costs neither
  // figure anything.
  const auto long_chat = mireudam::chat::context::context_with(3000);
  const auto short_chat = mireudam::chat::context::context_with(30);
  const double long_ms = mireudam::chat::context::per_round_ms(harness.store(), long_chat, rounds);
  const double short_ms =
      mireudam::chat::context::per_round_ms(harness.store(), short_chat, rounds);
  std::printf("homeroom text, 3000 messages: %8.3f ms\n", long_ms);
  std::printf("homeroom text,   30 messages: %8.3f ms\n", short_ms);
  std::printf("ratio: %.2f\n", long_ms / short_ms);
  return 0;
}
