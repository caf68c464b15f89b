/*
 * Runs the material and shelf commands through the dispatcher and checks three things against each
 * other: the reply, the later reads, and the files in the data folder. The fixture's helpers build
 * on one another: a base input goes through `add` or `add_id`, and `upload` gives a token that one
 * successful add uses up. Most tests work on the harness's live store. The last one writes record
 * files by hand and then reloads, since the rules it checks are applied while loading.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/command_fixture.h"
#include "domain/material_workers.h"
#include "storage/material_files.h"
#include "support/material_record_cases.h"
#include "util/base64.h"

namespace mireudam::commands::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using nlohmann::ordered_json;
using Op = platform::FaultInjectingFileSystem::Operation;

constexpr std::string_view kClassMissing = "반을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.";

// A valid input for the shared folder with no original attached. The size of 999 matches none of
// the byte strings the tests store, so a reply of 999 shows that the page's number was kept, and
// another number shows that the size was measured.
json material_input(std::string name = "자료.pdf") {
  return {{"classId", ""},        {"name", std::move(name)}, {"kind", "pdf"},
          {"size", 999},          {"pages", 2},              {"status", "ok"},
          {"text", "본문"},       {"folder", {{"kind", "shared"}}}};
}

// Two paths with the same inode name the same file on disk, which tells a move from a copy with
// equal contents.
ino_t inode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

class MaterialCommandsTest : public CommandTest {
 protected:
  // `extra` carries the arguments that stand beside `input`, such as `upload` or `personal`, and
  // `input` is set last.
  ordered_json add(json input, json extra = json::object()) {
    extra["input"] = std::move(input);
    return ok("material_add", std::move(extra));
  }
  // A reply that is not an object gives an empty id, so a failed add shows up as a failed
  // expectation rather than an exception from `at`.
  std::string add_id(json input, json extra = json::object()) {
    ordered_json saved = add(std::move(input), std::move(extra));
    return saved.is_object() ? saved.at("id").get<std::string>() : std::string();
  }
  // A finished upload holding `bytes`.
  std::string upload(const std::string& bytes) {
    const std::string token = ok("upload_begin").get<std::string>();
    // The chunk's bytes travel as the raw body, with the token and offset in headers, so the call
    // is built by hand instead of passing JSON arguments. One chunk at offset 0 is the whole file.
    dispatch::CommandCall call;
    call.name = "upload_chunk";
    call.window = "main";
    call.origin = dispatch::PageOrigin::kLocal;
    call.raw_body = bytes;
    call.headers = {{"x-token", token}, {"x-offset", "0"}};
    EXPECT_TRUE(harness_.invoke_call(std::move(call)).ok());
    return token;
  }
  std::string class_id() {
    ordered_json saved = ok("class_save", {{"input",
                                            {{"name", "1학년 1반"},
                                             {"kind", "homeroom"},
                                             {"schoolYear", 2026},
                                             {"grade", 1},
                                             {"memberIds", json::array()}}}});
    return saved.at("id").get<std::string>();
  }
  // For commands that answer with bytes. A reply in JSON form fails the expectation even if its
  // text would match.
  std::string raw(std::string_view name, json args) {
    dispatch::CommandReply reply = harness_.invoke("main", name, std::move(args));
    EXPECT_TRUE(reply.ok() && reply.is_bytes()) << reply.json();
    return reply.json();
  }
  std::vector<std::string> ids_of(const ordered_json& list) {
    std::vector<std::string> out;
    for (const auto& material : list) out.push_back(material.at("id").get<std::string>());
    return out;
  }
};

TEST_F(MaterialCommandsTest, AnUploadBecomesTheFirstVersionWithItsOwnSize) {
  const std::string token = upload("twelve bytes");
  // The inode has to be read before the add, because the upload's file leaves the uploads folder
  // when the material takes it over.
  const ino_t inode = inode_of(harness_.root() / "uploads" / (token + ".bin"));
  // The spaces and the capital extension are deliberate: the name is trimmed but keeps its case,
  // while the version's `ext` is lowercased to `pdf`.
  json input = material_input(" 보고서.PDF ");
  const ordered_json saved = add(input, {{"upload", token}});
  const std::string id = saved.at("id").get<std::string>();
  EXPECT_EQ(saved.at("name"), "보고서.PDF");
  // "twelve bytes" is 12 bytes long, and that measured size replaces the 999 in the input.
  EXPECT_EQ(saved.at("size"), 12);
  ASSERT_EQ(saved.at("versions").size(), 1u);
  EXPECT_EQ(saved.at("versions")[0].at("label"), "넣음");
  EXPECT_EQ(saved.at("versions")[0].at("size"), 12);
  EXPECT_EQ(saved.at("versions")[0].at("ext"), "pdf");
  // The same inode means the uploaded file itself became version 1, without its contents being
  // written again.
  EXPECT_EQ(inode_of(storage::material_version_path(data_dir(), id, 1)), inode);
  EXPECT_EQ(raw("material_original", {{"id", id}}), "twelve bytes");
  // The token is spent after a successful add: it can neither be read from nor used for a second
  // material.
  EXPECT_EQ(refused("upload_range", {{"token", token}, {"offset", 0}, {"length", 1}}),
            "올리던 파일을 찾을 수 없어요. 다시 넣어 주세요.");
  EXPECT_EQ(refused("material_add", {{"input", input}, {"upload", token}}),
            "올리던 파일을 찾을 수 없어요. 다시 넣어 주세요.");
}

TEST_F(MaterialCommandsTest, AddReadsItsInputAndShapesTheRecord) {
  const std::string text_only = add_id(material_input());
  EXPECT_EQ(refused("material_original", {{"id", text_only}}),
            "원본 파일이 없어요. 다시 넣어 주세요.");

  // A refused add must not use up the upload, or the user would have to send the file again.
  // Reading 10 bytes from offset 0 also shows that a range past the end is cut to the 4 bytes
  // there are.
  const std::string token = upload("kept");
  json bad_bytes = material_input();
  bad_bytes["bytes"] = "not base64!";
  EXPECT_EQ(refused("material_add", {{"input", bad_bytes}, {"upload", token}}),
            "파일을 읽지 못했습니다(원본 형식이 올바르지 않음).");
  EXPECT_EQ(raw("upload_range", {{"token", token}, {"offset", 0}, {"length", 10}}), "kept");

  EXPECT_EQ(refused("material_add", {{"input", material_input("   ")}}), "자료 이름이 비어 있습니다.");
  json no_class = material_input();
  // Without a folder the material goes to the class in `classId`, which is empty here, so the
  // refusal is about the class.
  no_class.erase("folder");
  EXPECT_EQ(refused("material_add", {{"input", no_class}}), kClassMissing);

  json plain = material_input();
  // A false `example` and a note of only spaces are left out of the record instead of being
  // stored.
  plain["example"] = false;
  plain["note"] = "   ";
  plain["text"] = "가나다";
  const ordered_json bare = add(plain);
  for (const char* key : {"example", "note", "personal", "versions"}) {
    EXPECT_FALSE(bare.contains(key)) << key;
  }
  // Text length counts characters: the three syllables are 9 bytes in UTF-8.
  EXPECT_EQ(bare.at("textLength"), 3);
  EXPECT_EQ(bare.at("size"), 999);  // no original: the page's count stands
  // Unlike `example`, an explicit false for `personal` is kept, so it stays distinct from a value
  // that was never given.
  EXPECT_EQ(add(material_input(), {{"personal", false}}).at("personal"), false);

  // The input may also come as an array, where position decides the field. The three nulls hold
  // the places of optional fields between `status` and `text`; dropping one would shift everything
  // after it.
  const json as_array = {"", "표.pdf", "pdf", 10, 1, "ok", nullptr, nullptr, nullptr,
                         "글", {{"kind", "shared"}}, util::base64_encode("0123456789")};
  const ordered_json from_array = add(as_array);
  EXPECT_EQ(from_array.at("name"), "표.pdf");
  EXPECT_EQ(from_array.at("versions")[0].at("size"), 10);
  EXPECT_EQ(from_array.at("folder"), json({{"kind", "shared"}}));

  json null_folder = material_input();
  // A folder given as a bare string has the wrong shape, so the call fails while its arguments are
  // read, with the general message instead of one of the command's own sentences.
  null_folder["folder"] = "shared";
  const std::string refusal = refused("material_add", {{"input", null_folder}});
  EXPECT_TRUE(refusal.starts_with("invalid args `input` for command `material_add`")) << refusal;
}

TEST_F(MaterialCommandsTest, AFailedSaveLeavesNoMaterialAndNoFiles) {
  // Compared after the failure, this listing shows that the three files already renamed into place
  // were taken away again.
  const std::vector<std::string> before = files_in("materials");
  json input = material_input();
  input["bytes"] = util::base64_encode("original");
  // The text, the version's original and its text go first; the record's rename fails.
  harness_.files().inject_failure(Op::kRename, EIO, 1, 3);
  refused("material_add", {{"input", input}});
  EXPECT_EQ(files_in("materials"), before);
  // The store in memory must not keep the material either, or the shelf would show a record that
  // has no file.
  EXPECT_EQ(ok("file_list"), json::array());
}

TEST_F(MaterialCommandsTest, ListsAreOrderedByCreationThenIdAndReadsAnswerTheStoredBytes) {
  const std::string klass = class_id();
  json first = material_input("나중.pdf");
  // With the folder removed, `classId` alone decides where the material goes.
  first.erase("folder");
  first["classId"] = klass;
  json second = first;
  second["name"] = "가장 먼저.pdf";
  // Both materials get the same creation time, so their order falls to the id. Sorting the ids
  // here gives the expected list whichever id came out smaller.
  std::vector<std::string> ids = {add_id(first), add_id(second)};  // the clock stands still
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids_of(ok("material_list", {{"classId", klass}})), ids);
  // A class id that matches nothing gives an empty list, not a refusal.
  EXPECT_EQ(ok("material_list", {{"classId", "none"}}), json::array());

  const std::string shared = add_id(material_input());
  ok("file_move", {{"input", {{"id", ids[0]}, {"folder", {{"kind", "shared"}}}}}});
  // The class list follows the folder, so the moved material drops out of it, while `file_list`
  // still counts all three.
  EXPECT_EQ(ids_of(ok("material_list", {{"classId", klass}})), std::vector<std::string>{ids[1]});
  EXPECT_EQ(ids_of(ok("file_list")).size(), 3u);

  // The stored text starts with a byte order mark and holds one byte that is not valid UTF-8. The
  // mark is dropped and the bad byte comes back as U+FFFD. The literal is split because a hex
  // escape would otherwise swallow the `b`.
  write_text(fs::path("materials") / (shared + ".txt"), "\xEF\xBB\xBF" "a\xFF" "b");
  EXPECT_EQ(ok("material_text", {{"id", shared}}), "a\xEF\xBF\xBD" "b");
  fs::remove(data_dir() / "materials" / (shared + ".txt"));
  // A missing text file reads as empty text, and the delete below still succeeds without it.
  EXPECT_EQ(ok("material_text", {{"id", shared}}), "");

  EXPECT_TRUE(ok("material_delete", {{"id", shared}}).is_null());
  EXPECT_EQ(refused("material_delete", {{"id", shared}}),
            "기록을 찾을 수 없습니다. 이미 삭제되었을 수 있습니다.");
  EXPECT_EQ(refused("material_text", {{"id", shared}}),
            "자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.");
  // Deleting removes the material's other files but leaves its JSON record on disk, while reads
  // and lists treat the material as gone.
  for (const std::string& name : files_in("materials")) {
    if (name != shared + ".json") {  // the record stays
      EXPECT_FALSE(name.starts_with(shared)) << name;
    }
  }
  EXPECT_EQ(ids_of(ok("file_list")).size(), 2u);
}

TEST_F(MaterialCommandsTest, TheShelfRenamesMovesAndRestores) {
  json input = material_input("원본.hwp");
  input["bytes"] = util::base64_encode("v1");
  const std::string id = add_id(input);
  // Hands back the raw reply, so one helper serves both the accepted and the refused names.
  auto rename = [&](const std::string& name) {
    return harness_.invoke("main", "file_rename", {{"input", {{"id", id}, {"name", name}}}});
  };
  EXPECT_EQ(testing::reply_value(rename("  새 이름.hwp ")).at("name"), "새 이름.hwp");
  EXPECT_EQ(testing::reply_sentence(rename("a/b.hwp")),
            "자료 이름에 쓸 수 없는 글자(/ \\ : * ? \" < > |)가 있습니다.");
  // A control character such as a tab is refused with the same sentence as the listed characters.
  EXPECT_EQ(testing::reply_sentence(rename("a\tb")),
            "자료 이름에 쓸 수 없는 글자(/ \\ : * ? \" < > |)가 있습니다.");
  EXPECT_EQ(testing::reply_sentence(rename("   ")), "자료 이름이 비어 있습니다.");

  const std::string gone = class_id();
  ok("class_delete", {{"id", gone}});
  // Both the material and the class are missing here. The class sentence comes back, so the target
  // folder is checked before the material is looked up.
  EXPECT_EQ(refused("file_move", {{"input", {{"id", "unknown"}, {"folder", {{"kind", "class"}, {"classId", gone}}}}}}),
            kClassMissing);
  // A null folder is refused as a malformed argument, not read as a missing one.
  const std::string null_folder =
      refused("file_move", {{"input", {{"id", id}, {"folder", nullptr}}}});
  EXPECT_TRUE(null_folder.starts_with("invalid args `input` for command `file_move`"))
      << null_folder;

  // These go in through the domain function directly and become versions 2 and 3, on top of the
  // version 1 made by the add.
  ASSERT_TRUE(domain::add_file_version(harness_.store(), id, "v2 bytes", "v2 글", "고침"));
  ASSERT_TRUE(domain::add_file_version(harness_.store(), id, "v3", "v3 글", "고침"));
  // Restoring appends instead of rewinding: version 2 is copied forward as version 4 and version 3
  // stays. The label says "first edited file" because version 1 is the original, which makes
  // version 2 the first edit. The size returns to 8, the length of "v2 bytes".
  const ordered_json restored = ok("file_restore", {{"input", {{"id", id}, {"n", 2}}}});
  ASSERT_EQ(restored.at("versions").size(), 4u);
  EXPECT_EQ(restored.at("versions")[3].at("n"), 4);
  EXPECT_EQ(restored.at("versions")[3].at("label"), "첫 번째 고친 파일로 되돌림");
  EXPECT_EQ(restored.at("size"), 8);
  EXPECT_EQ(raw("material_original", {{"id", id}}), "v2 bytes");
  EXPECT_EQ(ok("material_text", {{"id", id}}), "v2 글");
  EXPECT_EQ(refused("file_restore", {{"input", {{"id", id}, {"n", 9}}}}), "그 파일이 없습니다.");

  const ordered_json personal = ok("file_set_personal", {{"id", id}, {"personal", true}});
  EXPECT_EQ(personal.at("personal"), true);
  EXPECT_EQ(personal.at("status"), "ok");
}

TEST_F(MaterialCommandsTest, RecordsThatBreakTheRulesAreSetAsideAtLoad) {
  const std::vector<testing::MaterialFileCase> refused_files = testing::refused_material_files();
  std::vector<std::string> refused_ids;
  for (std::size_t i = 0; i < refused_files.size(); ++i) {
    // The two-digit index gives each case its own id, so a file found in quarantine can be traced
    // back to its case.
    const std::string id = fmt::format("01HZX000000000000000000R{:02}", i);
    refused_ids.push_back(id);
    write_text("materials/" + id + ".json", testing::material_file(id, refused_files[i].own));
  }
  const std::string required(testing::kMaterialRequiredKeys);
  const std::string shared = R"(,"folder":{"kind":"shared"})";
  const std::string kept = "01HZX0000000000000000000GD";
  const std::string nulls = "01HZX0000000000000000000NL";
  const std::string class_form = "01HZX0000000000000000000CF";
  // This record must load despite a leading byte order mark, a stored false and a key the reader
  // does not know.
  write_text("materials/" + kept + ".json",
             "\xEF\xBB\xBF" +
                 testing::material_file(kept, required + shared + R"(,"example":false,"idk":1)"));
  write_text("materials/" + nulls + ".json",
             testing::material_file(
                 nulls, required + shared + R"(,"note":null,"batch":null,"scanState":null)"));
  // `classId` stands before `kind` on purpose: reading must not depend on key order.
  write_text("materials/" + class_form + ".json",
             testing::material_file(class_form,
                                    required + R"(,"folder":{"classId":"C9","kind":"class"})"));
  // The contents are valid, but the id inside differs from the file name, which is enough to set
  // the file aside.
  const std::string wrong_name = "01HZX0000000000000000000NM";
  write_text("materials/" + wrong_name + ".json",
             testing::material_file("01HZX0000000000000000000XX", required + shared));
  refused_ids.push_back(wrong_name);

  auto store = reload();
  ASSERT_TRUE(store);
  std::vector<std::string> listed;
  for (const storage::Material& material : domain::file_list_worker(*store)) {
    listed.push_back(material.meta.id);
  }
  // The expected order is that of the ids, CF, GD, NL, not the order in which the files were
  // written.
  EXPECT_EQ(listed, (std::vector<std::string>{class_form, kept, nulls}));
  for (std::size_t i = 0; i < refused_ids.size(); ++i) {
    SCOPED_TRACE(i < refused_files.size() ? refused_files[i].name : "id is not the name");
    // The pair of checks asks for a move: the file is in quarantine under its own name and no
    // longer in `materials`.
    EXPECT_TRUE(fs::exists(data_dir() / "_quarantine" / "materials" / (refused_ids[i] + ".json")));
    EXPECT_FALSE(fs::exists(data_dir() / "materials" / (refused_ids[i] + ".json")));
  }
  {
    // The block lets go of the read access before the renames below change the same store.
    auto locked = store->read();
    const storage::Material& absent = locked->materials.at(nulls);
    // An explicit null loads as an absent value.
    EXPECT_FALSE(absent.note || absent.batch || absent.scan_state);
    EXPECT_EQ(absent.folder, storage::FileFolder::shared());
    EXPECT_EQ(locked->materials.at(class_form).folder, storage::FileFolder::of_class("C9"));
  }

  // The key the reader does not know is gone with the next save; the stored false stays.
  ASSERT_TRUE(domain::file_rename_worker(*store, kept, "b.pdf"));
  const std::vector<std::string> keys = file_keys("materials", kept);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "idk"), 0);
  // The folder is a known key and must be written exactly once.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "folder"), 1);
  EXPECT_EQ(json::parse(file_text("materials", kept)).at("example"), false);
  // The class form is written back as it was read, with `kind` first.
  ASSERT_TRUE(domain::file_rename_worker(*store, class_form, "c.pdf"));
  EXPECT_NE(file_text("materials", class_form)
                .find("\"folder\": {\n    \"kind\": \"class\",\n    \"classId\": \"C9\"\n  }"),
            std::string::npos);
}

}  // namespace
}  // namespace mireudam::commands::test
