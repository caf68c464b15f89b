// Stand-in bodies for chat_turn, chat_agent and draft_write: the least of a turn, with the real
// job opening, assist gate, records step and chat send step, so the command tests have the real
// dispatcher, job registry, pools, send step and providers in the path. A student target takes the
// student form: its context is built, and every text sent (the teacher's message or instruction
// and basis, the note and memo texts, the material lines naming the student, the conversation's
// turns, the profile and the memory) is masked in one call with the student's table.
//
// Steps, in order: the opener; a scripted failure or throw; the student's context; the records
// step; the gate with the body's need (chat, agent, draft); the progress sink attached; the
// scripted before_send and hold; then the chat send step (chat/send/chat_send.h) with the
// gathered texts, joined by blank lines, as the user text and a short instruction as the system
// text: the student form through send_chat_request with the student's table, the other targets
// through run_chat_request with the instruction folded in front and nothing masked. The send step
// emits its own steps (masking, then per attempt the model update, the sending step and, for a
// turn, "답 쓰는 중"; the reported-model update and the answer step), re-asks once with the re-ask
// step and writes two usage-log lines. The provider must answer one JSON object in the prompt's
// markers (the fakes' "@NONCE@" answers them); its "say" (else the whole object) is the reply
// (the turn's and agent's `say`, the saved draft's text; NOTES_EXCLUDED when notes were
// withheld), which a script may change.
//
//   auto script = std::make_shared<testing::StandInChatScript>();
//   HarnessOptions options;
//   options.register_commands = testing::register_with_stand_ins(script);
//
// Thread rule: a script is shared by the bodies of every call; set it up before the calls start
// and read `sent()` once they ended (or through its own lock, which it takes itself).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "chat/chat_entry.h"
#include "dispatch/command_registry.h"
#include "providers/ai_error.h"

namespace mireudam::testing {

// A latch the stand-ins wait on before they call their provider. release() lets every waiting
// body and every later one go on; a stop of a waiting body's job ends its wait too (it then goes
// on to the provider, which answers the stop).
class StandInHold {
 public:
  void release();
  // Waits until `count` bodies have reached the hold (at most `seconds`); false when they did not.
  bool wait_for_waiting(std::size_t count, int seconds = 30);
  // Used by the bodies.
  void wait(std::stop_token stop);

 private:
  std::mutex mu_;
  std::condition_variable_any changed_;
  bool released_ = false;       // guarded by mu_
  std::size_t reached_ = 0;     // guarded by mu_; bodies that came to the hold, ever
};

// What one stand-in call sent, before and after masking.
struct StandInSent {
  std::string target_key;
  std::vector<std::string> unmasked;  // every text, as put together
  std::string prompt;                 // the send step's sent text; empty when it failed
};

struct StandInChatScript {
  // Right after the job was registered: fail with this error, or throw.
  std::optional<ai::AiError> fail_with;
  bool throw_after_registering = false;
  // Before the send step: what an agent's tool would do (save a note).
  std::function<void(const chat::ChatWork&, const storage::ChatTarget&)> before_send;
  // Waited on after before_send; none: no wait.
  std::shared_ptr<StandInHold> hold;
  // Change the reply before it is returned.
  std::function<void(chat::ChatTurnReply&)> edit_turn_reply;
  std::function<void(chat::ChatAgentReply&)> edit_agent_reply;
  std::function<void(chat::DraftWriteReply&)> edit_draft_reply;

  // What every call sent, in the order the calls sent it.
  std::vector<StandInSent> sent() const;
  void record_sent(StandInSent sent);

 private:
  mutable std::mutex mu_;
  std::vector<StandInSent> sent_;  // guarded by mu_
};

// The three stand-in bodies over one script (null: a script that changes nothing).
chat::ChatBodies stand_in_chat_bodies(std::shared_ptr<StandInChatScript> script);

// Registers every area's commands with the stand-in bodies given, as the harness option wants.
std::function<void(dispatch::CommandRegistry&)> register_with_stand_ins(
    std::shared_ptr<StandInChatScript> script);

}  // namespace mireudam::testing
