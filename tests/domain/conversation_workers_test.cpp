/*
 * Runs the conversation workers against a store on a fault-injecting file system and checks
 * results, refusal sentences, stored records and files. Tests seed records directly through the
 * store's persist functions, call a worker, then read the record back under a fresh lock, so the
 * check does not rest on the worker's own answer. The seeded students and classes are shared by
 * the fixture's tests, and the expected lists and folders depend on who belongs to which class.
 * The last tests need no store: they check titles and list items computed from a conversation
 * alone.
 */
#include "domain/conversation_workers.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "storage/conversation_summary.h"
#include "storage/material_files.h"
#include "storage/records/material_record.h"
#include "support/store_fixture.h"

namespace mireudam::storage::test {
namespace {

using namespace domain;

using nlohmann::ordered_json;
using Op = platform::FaultInjectingFileSystem::Operation;

// The tests mark a record as deleted by setting this time; the record itself stays in the store.
constexpr const char* kDeleted = "2025-03-03T00:00:00.000Z";

// Chat ids in the form the page makes them: 26 characters of the ULID alphabet.
std::string chat_id(std::string_view tag) {
  // The tag may have at most 26 characters, since the unsigned subtraction would wrap for a longer
  // one. "TEN" is followed by 23 zeros.
  return std::string(tag) + std::string(26 - tag.size(), '0');
}
// The ULID alphabet has no I, L, O or U, which is why these tags are spelled with 0, X or V in
// such places. A tag with one of those letters would be refused as an invalid id.
const std::string kNewChat = chat_id("NEW1");
const std::string kGoneChat = chat_id("G0NE");
const std::string kOtherChat = chat_id("XTHER");
const std::string kSavedChat = chat_id("SAVED");
const std::string kSumChat = chat_id("SVM");
const std::string kTenChat = chat_id("TEN");

// An empty text leaves the field at its default, so a message can be made without any text.
ChatMessage message(const std::string& id, ChatRole role, const std::string& text = "") {
  ChatMessage out;
  out.id = id;
  out.at = "2025-03-01T00:00:00.000Z";
  out.role = role;
  if (!text.empty()) out.text = text;
  return out;
}

// A stored conversation with exactly these metadata times.
struct ChatSeed {
  std::string id;
  std::optional<std::string> class_id = {};
  std::optional<std::string> student_id = {};
  // Seeds that keep this default share one time, so their order in a list is decided by id alone.
  std::string updated_at = "2025-03-02T00:00:00.000Z";
  // One message by default, because a conversation with neither messages nor a title is left out
  // of the list.
  std::size_t messages = 1;
  std::optional<std::string> title = {};
  bool pinned = false;
  bool deleted = false;
  ChatProfile profile = {};
};

// Holds a store with live students S1, S2 and S3 and the deleted student S9. S1 is in both live
// classes, S2 only in the homeroom H1 and S3 only in the subject class M1, so each test can pick a
// student who is or is not a member.
class ConversationStoreTest : public StoreFixture {
 protected:
  void SetUp() override {
    store_ = load();
    // One write lock covers the whole seeding, which is why add_class takes the locked state
    // instead of locking for itself.
    auto locked = store_->write();
    RecordStoreState& s = locked.state();
    for (const char* id : {"S1", "S2", "S3"})
      ASSERT_TRUE(save_student(s, make_student(id, id), {}));
    Student gone = make_student("S9", "S9");
    gone.meta.deleted_at = kDeleted;
    ASSERT_TRUE(save_student(s, gone, {}));
    add_class(s, "H1", ClassKind::kHomeroom, {"S1", "S2"});
    add_class(s, "M1", ClassKind::kSubject, {"S1", "S3"});
    // X1 has a live member but is itself deleted, so what fails or falls back for X1 does so
    // because of the class and not its roster.
    Class deleted = make_class("X1", {"S1"});
    deleted.meta.deleted_at = kDeleted;
    ASSERT_TRUE(save_class(s, deleted, {}));
  }

  void add_class(RecordStoreState& s, const char* id, ClassKind kind,
                 std::vector<std::string> members) {
    Class record = make_class(id, std::move(members));
    record.kind = kind;
    ASSERT_TRUE(save_class(s, record, {}));
  }

  // Writes the record without going through a worker, so a test can seed states such as a deleted
  // conversation or a chosen update time. It takes its own write lock, so callers close theirs
  // first.
  void put_chat(const ChatSeed& seed) {
    Conversation record;
    record.meta = meta_of(seed.id);
    record.meta.updated_at = seed.updated_at;
    if (seed.deleted) record.meta.deleted_at = kDeleted;
    record.class_id = seed.class_id;
    record.student_id = seed.student_id;
    for (std::size_t i = 0; i < seed.messages; ++i) {
      record.messages.push_back(message("m" + std::to_string(i), ChatRole::kMe, "안녕"));
    }
    record.title = seed.title;
    record.pinned = seed.pinned;
    record.profile = seed.profile;
    auto locked = store_->write();
    ASSERT_TRUE(persist_chat_record(locked.state(), record));
  }

  // Returns a copy made while the read lock is held, so it can be compared after later saves.
  // Deleted conversations are found too; an id that was never stored throws.
  Conversation stored_chat(const std::string& id) {
    auto locked = store_->read();
    return locked->conversations.at(id);
  }

  std::vector<std::string> listed(std::optional<std::string> class_id) {
    std::vector<std::string> ids;
    for (const ordered_json& item : chat_list_worker(*store_, class_id)) {
      ids.push_back(item["id"].get<std::string>());
    }
    return ids;
  }

  // Stores the material's record and then puts its text and its first version on disk, the files
  // that the delete tests look for. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  std::string put_material(const std::string& id, const FileFolder& folder) {
    Material record;
    record.meta = meta_of(id);
    record.name = id + ".pdf";
    set_material_folder(record, folder);
    auto locked = store_->write();
    EXPECT_TRUE(persist_material_record(locked.state(), record));
    write_file("materials/" + id + ".txt", "본문");
    write_file("materials/" + id + ".v1.bin", "PDF");
    return id;
  }

  FileFolder folder_of_material(const std::string& id) {
    auto locked = store_->read();
    return folder_of(locked->materials.at(id));
  }

  std::unique_ptr<RecordStore> store_;
};

TEST_F(ConversationStoreTest, ListsWhatTheClassAdmitsInPinnedThenNewestOrder) {
  put_chat({.id = "G1", .updated_at = "2025-03-02T00:00:01.000Z"});
  put_chat({.id = "G2", .updated_at = "2025-03-02T00:00:05.000Z"});
  put_chat({.id = "G3", .updated_at = "2025-03-02T00:00:01.000Z", .pinned = true});
  put_chat({.id = "G4", .updated_at = "2025-03-02T00:00:09.000Z", .pinned = true});
  put_chat({.id = "G5", .updated_at = "2025-03-02T00:00:01.000Z"});  // same time as G1
  put_chat({.id = "G6", .messages = 0});                             // empty, untitled
  put_chat(
      {.id = "G7", .updated_at = "2025-03-02T00:00:03.000Z", .messages = 0, .title = "제목만"});
  put_chat({.id = "G8", .deleted = true});
  // From here on the seeds keep the default time, one second older than G1, so they come after the
  // general conversations.
  put_chat({.id = "R1", .class_id = "H1"});
  put_chat({.id = "R2", .class_id = "M1"});
  put_chat({.id = "H1S1", .student_id = "S1"});
  put_chat({.id = "H1S3", .student_id = "S3"});  // not a member of H1
  put_chat({.id = "M1S1", .class_id = "M1", .student_id = "S1"});
  put_chat({.id = "M1S3", .class_id = "M1", .student_id = "S3"});

  // G4 and G3 are pinned and lead although G3 is older than G2. Then come G2 at second 5, G7 at 3,
  // and G5 before G1, which share second 1 and so go by descending id. G6 is empty and untitled
  // and G8 is deleted, so both are missing.
  const std::vector<std::string> general = {"G4", "G3", "G2", "G7", "G5", "G1"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> all = general;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  struct Case {
    const char* name;
    std::optional<std::string> class_id;
    std::vector<std::string> ids;  // the general ones are newer than the class's own
  };
  // A homeroom admits its own conversation and those of its members that name no class, so H1S1 is
  // in and H1S3 is out. A subject class admits only conversations that name it, so S1's classless
  // H1S1 is absent from M1 although S1 is a member. An unknown or deleted class adds nothing.
  const Case kCases[] = {
      {"no class", std::nullopt, general},
      {"unknown class", "NOPE", general},
      {"deleted class", "X1", general},
      {"homeroom", "H1", with({"R1", "H1S1"})},
      {"subject class", "M1", with({"R2", "M1S3", "M1S1"})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The class's own conversations share one time, so they come by id, descending.
    EXPECT_EQ(listed(c.class_id), c.ids);
  }
}

TEST_F(ConversationStoreTest, GetFindsOrMakesWithoutWritingAndInheritsTheProfile) {
  put_chat({.id = "A",
            .student_id = "S1",
            .updated_at = "2025-03-02T00:00:01.000Z",
            .profile = {" 반장 ", "과학반", {}}});
  // The first field is only spaces and counts as missing, so a new conversation takes that field
  // from the older A. The third field exists here alone.
  put_chat({.id = "B",
            .student_id = "S1",
            .updated_at = "2025-03-02T00:00:02.000Z",
            .profile = {"  ", {}, "의사"}});
  // This is the newest of S1's conversations, so it would win both the lookup and the first
  // profile field if subject conversations were counted.
  put_chat({.id = "C",
            .class_id = "M1",
            .student_id = "S1",
            .updated_at = "2025-03-02T00:00:03.000Z",
            .profile = {"subject only", {}, {}}});
  put_chat({.id = "D", .student_id = "S1", .deleted = true, .profile = {{}, "지운 대화", {}}});
  // Compared again after the three lookups, to show that none of them wrote a file.
  const int writes_before = files_.calls(Op::kWrite);

  // A homeroom target without a chat id finds the newest of A and B.
  auto found = chat_get_worker(*store_, ChatTarget::student("S1"));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->meta.id, "B");

  // With a chat id no conversation has yet: a new one, whose profile comes field by field from
  // the newest conversation that has the field, untrimmed; the subject conversation stays out.
  auto fresh = chat_get_worker(*store_, ChatTarget::student("S1", std::nullopt, kNewChat));
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->meta.id, kNewChat);
  // Revision 0 and an empty creation time show that the conversation was made up for the answer
  // and has not been saved.
  EXPECT_EQ(fresh->meta.rev, 0u);
  EXPECT_EQ(fresh->meta.created_at, "");
  EXPECT_EQ(fresh->profile, (ChatProfile{" 반장 ", "과학반", "의사"}));
  EXPECT_EQ(fresh->student_id, "S1");
  EXPECT_FALSE(fresh->class_id);

  // The ULID form is checked without regard to case.
  const std::string lower = "01hzx8k7m9n2p3q4r5s6t7v8wy";
  auto lower_case = chat_get_worker(*store_, ChatTarget::general(lower));
  ASSERT_TRUE(lower_case) << lower_case.error();
  // The id comes back in the case it was given, not converted to upper case.
  EXPECT_EQ(lower_case->meta.id, lower);

  EXPECT_EQ(files_.calls(Op::kWrite), writes_before);
  auto locked = store_->read();
  EXPECT_FALSE(locked->conversations.contains(kNewChat));
}

// Each target goes through both the get and the save worker, which must refuse it with the same
// sentence. The message being saved is an ordinary one, so the target is the only reason to
// refuse.
TEST_F(ConversationStoreTest, TargetCheckRefusesWithItsSentence) {
  put_chat({.id = kGoneChat, .deleted = true});
  put_chat({.id = kOtherChat, .student_id = "S2"});
  struct Case {
    const char* name;
    ChatTarget target;
    std::string sentence;
  };
  // The id form is checked before anything is looked up, down to 25 characters instead of 26 or
  // one letter outside the alphabet. The later cases have a well-formed id or none and fail on the
  // records: a deleted chat, class or student, another student's chat, a homeroom given as the
  // class, or a student missing from the roster.
  const Case kCases[] = {
      {"bad id", ChatTarget::general("a/b"), "올바르지 않은 대화 id입니다: a/b"},
      {"25 characters", ChatTarget::general(kNewChat.substr(1)),
       "올바르지 않은 대화 id입니다: " + kNewChat.substr(1)},
      {"letter outside the alphabet", ChatTarget::general(chat_id("ABCU")),
       "올바르지 않은 대화 id입니다: " + chat_id("ABCU")},
      {"a dash", ChatTarget::room("H1", chat_id("AB-")),
       "올바르지 않은 대화 id입니다: " + chat_id("AB-")},
      {"deleted chat", ChatTarget::general(kGoneChat), std::string(kConversationMissing)},
      {"other owner", ChatTarget::student("S1", std::nullopt, kOtherChat),
       "이 대화는 다른 상대의 대화입니다."},
      {"deleted class", ChatTarget::room("X1"), std::string(kClassMissing)},
      {"deleted student", ChatTarget::student("S9"),
       "학생을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다."},
      {"homeroom as class", ChatTarget::student("S1", "H1"),
       "학생 대화의 반은 교과 반이어야 합니다(담임 반 대화에는 반이 없습니다)."},
      {"not on the roster", ChatTarget::student("S2", "M1"),
       "이 학생은 그 교과 반 명단에 없습니다."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto got = chat_get_worker(*store_, c.target);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.sentence);
    ChatSaveInput save{c.target, {message("m1", ChatRole::kMe, "x")}, {}, 0};
    auto saved = chat_save_worker(*store_, save);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.sentence);
  }
}

TEST_F(ConversationStoreTest, SaveKeepsTheLastMessagesAndResetsALostSummary) {
  ChatSaveInput input{ChatTarget::student("S1", std::nullopt, kSavedChat), {}, {{}, "방송부", {}}, 2};
  // One more than the 300 messages a save keeps, so m0 is dropped and m1 becomes the first.
  for (int i = 0; i < 301; ++i) {
    input.messages.push_back(message("m" + std::to_string(i), ChatRole::kMe));
  }
  auto saved = chat_save_worker(*store_, input);
  ASSERT_TRUE(saved) << saved.error();
  const Conversation kept = stored_chat(kSavedChat);
  ASSERT_EQ(kept.messages.size(), 300u);
  EXPECT_EQ(kept.messages.front().id, "m1");
  EXPECT_EQ(kept.messages.back().id, "m300");
  EXPECT_EQ(kept.idk, 2u);
  EXPECT_EQ(kept.profile.club, "방송부");

  // A summary through "b" covers the turns "a" and "b"; the draft card "d" is not a turn.
  const std::vector<ChatMessage> stored = {message("d", ChatRole::kDraft),
                                           message("a", ChatRole::kMe),
                                           message("b", ChatRole::kAi), message("c", ChatRole::kMe)};
  struct Case {
    const char* name;
    std::vector<ChatMessage> incoming;
    bool reset;
  };
  // Only a missing covered turn resets the summary. Dropping "c" or the card leaves "a" and "b" in
  // place, while dropping "a" leaves a summary of something no longer in the thread. An empty list
  // has lost both.
  const Case kCases[] = {
      {"all kept", stored, false},
      {"turn after the boundary removed", {stored[1], stored[2]}, false},
      {"draft card removed", {stored[1], stored[2], stored[3]}, false},
      {"turn before the boundary removed", {stored[0], stored[2], stored[3]}, true},
      {"nothing left", {}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The record is stored anew for each case, since the save before it has changed the messages
    // and perhaps the memory.
    Conversation record;
    record.meta = meta_of(kSumChat);
    record.messages = stored;
    record.memory = ChatMemory{"요약", "b", {"존댓말"}, "c", true};
    {
      // The inner block releases the write lock before the worker needs the store.
      auto locked = store_->write();
      ASSERT_TRUE(persist_chat_record(locked.state(), record));
    }
    ASSERT_TRUE(chat_save_worker(*store_, {ChatTarget::general(kSumChat), c.incoming, {}, 0}));
    const ChatMemory memory = *stored_chat(kSumChat).memory;
    // A reset empties the summary, its boundary and the final flag. The rules and the fourth field
    // do not depend on the removed turns and stay.
    const ChatMemory expected = c.reset ? ChatMemory{"", std::nullopt, {"존댓말"}, "c", false}
                                        : ChatMemory{"요약", "b", {"존댓말"}, "c", true};
    EXPECT_EQ(memory, expected);
  }
}

// The covered turns are looked for in the list the page sent, before the cut to 300: a save that
// keeps all ten covered turns keeps the summary even though the cut then drops the oldest one.
TEST_F(ConversationStoreTest, SummaryDropComparesTheListBeforeTheCut) {
  std::vector<ChatMessage> ten;
  for (int i = 0; i < 10; ++i) {
    ten.push_back(message("t" + std::to_string(i), i % 2 == 0 ? ChatRole::kMe : ChatRole::kAi));
  }
  std::vector<ChatMessage> more;
  // With the ten turns this makes 301, so the cut removes t0, a covered turn. With one turn
  // missing it makes exactly 300 and nothing is cut, yet the summary must go. Checking after the
  // cut would get the first case wrong.
  for (int i = 0; i < 291; ++i) more.push_back(message("n" + std::to_string(i), ChatRole::kMe));
  const ChatMemory covering{"열 턴 요약", "t9", {"규칙"}, std::nullopt, true};
  struct Case {
    const char* name;
    bool drop_one;
    ChatMemory expected;
  };
  const Case kCases[] = {
      {"all ten kept", false, covering},
      {"one of ten missing", true, ChatMemory{"", std::nullopt, {"규칙"}, std::nullopt, false}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Conversation record;
    record.meta = meta_of(kTenChat);
    record.messages = ten;
    record.memory = covering;
    {
      auto locked = store_->write();
      ASSERT_TRUE(persist_chat_record(locked.state(), record));
    }
    std::vector<ChatMessage> incoming = ten;
    // Takes out t4, from the middle of the covered turns, so the boundary t9 is still there.
    // Finding the boundary alone is therefore not enough to keep the summary.
    if (c.drop_one) incoming.erase(incoming.begin() + 4);
    incoming.insert(incoming.end(), more.begin(), more.end());
    ASSERT_TRUE(chat_save_worker(*store_, {ChatTarget::general(kTenChat), incoming, {}, 0}));
    const Conversation saved = stored_chat(kTenChat);
    EXPECT_EQ(saved.messages.size(), 300u);
    EXPECT_EQ(saved.memory, c.expected);
  }
}

TEST_F(ConversationStoreTest, FailedSaveLeavesFileAndMemoryAsTheyWere) {
  put_chat({.id = kSavedChat});
  const Conversation before = stored_chat(kSavedChat);
  const std::string file_before = read_file("chats/C1.json");
  // Fails the write as a full disk would, after the state to compare with has been taken.
  files_.inject_failure(Op::kWrite, ENOSPC);
  auto failed = chat_save_worker(
      *store_, {ChatTarget::general(kSavedChat), {message("x", ChatRole::kMe, "새 말")}, {}, 0});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("저장하지 못했습니다"), std::string::npos) << failed.error();
  files_.clear();
  // The whole record is compared, so a change to the messages or the metadata that stayed in
  // memory after the failed write would show.
  EXPECT_EQ(stored_chat(kSavedChat), before);
  EXPECT_EQ(read_file("chats/C1.json"), file_before);
}

TEST_F(ConversationStoreTest, UpdateSetsTitleAndPinAndAlwaysSaves) {
  put_chat({.id = "C1", .title = "옛 제목"});
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::optional<std::string> stored;
  };
  const std::string seventy(70, 'x');
  // The cases run on one record and build on each other: "unchanged" expects the 60 characters
  // left by the case before it. No title means leave it alone, while a title of only spaces means
  // remove it.
  const Case kCases[] = {
      {"collapsed", "  두   단어\t ", "두 단어"},
      {"cut to 60", seventy, std::string(60, 'x')},
      {"unchanged", std::nullopt, std::string(60, 'x')},
      {"only spaces remove it", "   ", std::nullopt},
  };
  std::uint64_t rev = stored_chat("C1").meta.rev;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto item = chat_update_worker(*store_, {"C1", c.title, true});
    ASSERT_TRUE(item) << item.error();
    const Conversation record = stored_chat("C1");
    EXPECT_EQ(record.title, c.stored);
    EXPECT_TRUE(record.pinned);
    // The revision rises by exactly one per call, also in the case that changes neither title nor
    // pin.
    EXPECT_EQ(record.meta.rev, ++rev);
    EXPECT_EQ((*item)["pinned"], true);
  }
  auto missing = chat_update_worker(*store_, {"NONE", "x", std::nullopt});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kConversationMissing);

  // Neither a title nor a pin: everything stays, and the revision is saved all the same.
  auto neither = chat_update_worker(*store_, {"C1", std::nullopt, std::nullopt});
  ASSERT_TRUE(neither) << neither.error();
  const Conversation kept = stored_chat("C1");
  EXPECT_EQ(kept.title, std::nullopt);
  EXPECT_TRUE(kept.pinned);
  EXPECT_EQ(kept.meta.rev, rev + 1);
  EXPECT_EQ((*neither)["pinned"], true);
}

TEST_F(ConversationStoreTest, AttachLinksOnlyGeneralConversations) {
  put_chat({.id = "G1"});
  put_chat({.id = "S1C", .student_id = "S1"});
  // Both refusals could apply here, as the conversation is already linked and the target names
  // nobody. The sentence shows that the existing link is checked first.
  auto linked = chat_attach_worker(*store_, {"S1C", ChatTarget::general("S1C")});
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "이미 학생이나 반과 이어진 대화입니다.");
  auto general = chat_attach_worker(*store_, {"G1", ChatTarget::general("G1")});
  ASSERT_FALSE(general);
  EXPECT_EQ(general.error(), "이을 학생이나 반이 없습니다.");
  // The target must name a live class, and the refusal leaves G1 general, so the next call can
  // still link it.
  auto refused = chat_attach_worker(*store_, {"G1", ChatTarget::room("X1")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kClassMissing);

  // The target's chat id is ignored: the general conversation keeps its own id.
  auto attached = chat_attach_worker(*store_, {"G1", ChatTarget::room("H1", "OTHER")});
  ASSERT_TRUE(attached) << attached.error();
  EXPECT_EQ(attached->meta.id, "G1");
  const Conversation linked_record = stored_chat("G1");
  EXPECT_EQ(linked_record.class_id, "H1");
  EXPECT_FALSE(linked_record.student_id);
  // Linking changes whom the conversation belongs to and keeps its messages.
  EXPECT_EQ(linked_record.messages.size(), 1u);
}

TEST_F(ConversationStoreTest, DeleteMovesTheChatFilesToTheRightClass) {
  {
    auto locked = store_->write();
    // A club class of S1 made after H1 and a subject class: H1 is the oldest non-subject one.
    clock_.advance(std::chrono::seconds(5));
    add_class(locked.state(), "CL", ClassKind::kClub, {"S1"});
  }
  put_chat({.id = "SUBJ", .class_id = "M1", .student_id = "S1"});
  put_chat({.id = "HOME", .student_id = "S1"});
  put_chat({.id = "LONE", .student_id = "S3"});  // S3 is only in a subject class
  put_chat({.id = "DEADCLASS", .class_id = "X1"});
  struct Case {
    const char* chat;
    FileFolder expected;
  };
  // A conversation that names a class sends its files to that class. One with only a student uses
  // the student's oldest class that is not a subject class, here H1 rather than the newer CL. If
  // no such class exists, as for S3, or the named class is deleted, the files go to the shared
  // folder.
  const Case kCases[] = {
      {"SUBJ", FileFolder::of_class("M1")},
      {"HOME", FileFolder::of_class("H1")},
      {"LONE", FileFolder::shared()},
      {"DEADCLASS", FileFolder::shared()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.chat);
    const std::string material =
        put_material(std::string("F") + c.chat, FileFolder::of_chat(c.chat));
    ASSERT_TRUE(chat_delete_worker(*store_, {c.chat, ChatDeleteFiles::kMove}));
    EXPECT_EQ(folder_of_material(material), c.expected);
    // The move changes the folder in the material's record; the file on disk keeps its path.
    EXPECT_TRUE(exists("materials/" + material + ".v1.bin"));
    EXPECT_FALSE(stored_chat(c.chat).meta.live());
  }
  // A deleted conversation counts as missing, so a second delete is refused rather than repeated.
  auto again = chat_delete_worker(*store_, {"HOME", ChatDeleteFiles::kMove});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kConversationMissing);
}

TEST_F(ConversationStoreTest, DeleteWithFilesRemovesThemBeforeTheConversation) {
  put_chat({.id = "C1"});
  const std::string kept = put_material("KEEP", FileFolder::shared());
  const std::string first = put_material("M1A", FileFolder::of_chat("C1"));
  const std::string second = put_material("M1B", FileFolder::of_chat("C1"));

  // The second material's record cannot be saved: the first stays deleted, the conversation live.
  files_.inject_failure(Op::kWrite, ENOSPC, 1, 1);
  auto failed = chat_delete_worker(*store_, {"C1", ChatDeleteFiles::kDelete});
  ASSERT_FALSE(failed);
  // The conversation is deleted last, so after a partial failure it is still live and the same
  // call can be made again to finish the rest.
  EXPECT_TRUE(stored_chat("C1").meta.live());
  EXPECT_FALSE(exists("materials/M1A.v1.bin"));
  // The file is still there because the record is saved as deleted before its files are removed. A
  // failed save therefore leaves no live record without its content.
  EXPECT_TRUE(exists("materials/M1B.v1.bin"));

  files_.clear();
  ASSERT_TRUE(chat_delete_worker(*store_, {"C1", ChatDeleteFiles::kDelete}));
  EXPECT_FALSE(stored_chat("C1").meta.live());
  auto locked = store_->read();
  for (const std::string& id : {first, second}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(locked->materials.at(id).meta.live());
    // The record stays on disk, marked as deleted, and only the text and the version file are
    // removed.
    EXPECT_TRUE(exists("materials/" + id + ".json"));
    EXPECT_FALSE(exists("materials/" + id + ".txt"));
    EXPECT_FALSE(exists("materials/" + id + ".v1.bin"));
  }
  // Only materials in the conversation's own folder are deleted; this one is in the shared folder.
  EXPECT_TRUE(locked->materials.at(kept).meta.live());
  EXPECT_TRUE(exists("materials/KEEP.v1.bin"));
}

// Up to 24 characters stay as they are after trimming. A longer text is cut to 24, or at the last
// space among them if at least 12 characters stand before it, and then gets an ellipsis that is
// not counted in the 24.
TEST(ConversationTitleTest, ClipsLongMessageTexts) {
  struct Case {
    const char* name;
    std::string text;
    std::string title;
  };
  // Thirty characters but 90 bytes in UTF-8, so a cut that counted bytes would end after 8
  // characters instead of 24.
  const std::string thirty = "가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나";
  const Case kCases[] = {
      {"short, trimmed", "  짧은 말  ", "짧은 말"},
      {"exactly 24", std::string(24, 'a'), std::string(24, 'a')},
      {"no space", thirty, "가나다라마바사아자차카타파하가나다라마바사아자차…"},
      // The last space inside the first 24 stands at index 5: all 24 stay.
      {"space early", "abcde fghijklmnopqrstuvwxyz1234", "abcde fghijklmnopqrstuvw…"},
      // At index 15: cut there.
      {"space late", "abcdefghijklmno pqrstuvwxyz12345", "abcdefghijklmno…"},
      // At index 11 (11 characters before it): all 24 stay.
      {"eleven before", "abcdefghijk lmnopqrstuvwxyz", "abcdefghijk lmnopqrstuvw…"},
      {"twelve before", "abcdefghijkl mnopqrstuvwxyz", "abcdefghijkl…"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clip_title(c.text), c.title);
  }
}

TEST(ConversationTitleTest, PrefersTheTitleThenTheFirstTeacherMessage) {
  Conversation record;
  // The first message is not the teacher's and the second is only white space, so the third gives
  // the title. Its line breaks and repeated spaces become single spaces.
  record.messages = {message("a", ChatRole::kAi, "AI 말"), message("b", ChatRole::kMe, " \n "),
                     message("c", ChatRole::kMe, "  첫\n\n질문  입니다 ")};
  EXPECT_EQ(conversation_title(record), "첫 질문 입니다");
  // A title of only spaces counts as none, and the message is used again.
  record.title = "  ";
  EXPECT_EQ(conversation_title(record), "첫 질문 입니다");
  record.title = " 내 제목 ";
  EXPECT_EQ(conversation_title(record), "내 제목");
  record.messages.clear();
  record.title.reset();
  // With neither a title nor a message the result is an empty string, not a placeholder text.
  EXPECT_EQ(conversation_title(record), "");
}

TEST(ConversationSummaryTest, ListsSectionsAndWhatTheThreadHolds) {
  Conversation record;
  record.meta = meta_of("X1");
  record.student_id = "S1";
  ChatMessage draft = message("d1", ChatRole::kDraft);
  draft.section_key = "behavior";
  ChatMessage wrote = message("w1", ChatRole::kWrote);
  wrote.items = std::vector<ChatWroteItem>{{"S1", "career"}, {"S2", "behavior"}};
  ChatMessage asked = message("q1", ChatRole::kAi);
  asked.questions = std::vector<ChatQuestion>{{"?", {}, false}};
  ChatMessage file = message("f1", ChatRole::kMe, "파일");
  file.files = std::vector<ChatFileTag>{{"F", ""}};
  ChatMessage retry = message("n1", ChatRole::kNote, "실패");
  retry.retry = ChatRetry{};
  // The same draft appears twice and "behavior" also comes from the written items, so the sections
  // must be listed without repeats.
  record.messages = {draft, asked, wrote, file, retry, draft};
  const ordered_json item = conversation_contents(record);
  // The dump is compared as text, so the order of the keys counts too. The count of 6 includes
  // cards and notes. "has" names each kind once and not in thread order, since the question came
  // before the file; the written items and the retry add nothing to it. The title comes from the
  // file message, the only one here from the teacher.
  EXPECT_EQ(item.dump(), R"({"id":"X1","target":{"kind":"student","studentId":"S1","chatId":"X1"},)"
                         R"("title":"파일","pinned":false,"createdAt":"2025-03-02T01:02:03.456Z",)"
                         R"("updatedAt":"2025-03-02T01:02:03.456Z","count":6,)"
                         R"("sections":["behavior","career"],"has":["draft","file","question"]})");
}

}  // namespace
}  // namespace mireudam::storage::test
