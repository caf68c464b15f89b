// A data folder of format 1 for the conversion tests: classes, notes of every case the
// conversion decides, and entries it must pass over. Shared by the conversion tests and the crash
// test's helper program.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace mireudam::storage::test {

// (relative path, bytes) of every file of the fixture's data folder, meta.json included.
inline std::vector<std::pair<std::string, std::string>> format_1_files() {
  return {
      {"meta.json",
       "{\"schemaVersion\": 1, \"deviceId\": \"01J0000000000000000000DEV1\", \"createdAt\": "
       "\"2024-03-01T00:00:00.000Z\"}"},
      {"classes/H1.json", "{\"id\":\"H1\",\"kind\":\"homeroom\",\"memberIds\":[\"S1\",5]}"},
      {"classes/C1.json", "{\"id\":\"C1\",\"kind\":\"subject\"}"},
      {"classes/broken.json", "{\"id\":\"H9\""},
      {"students/S1.json", "{\"id\":\"S1\"}"},
      {"notes/N1.json", "{\"id\":\"N1\",\"domain\":\" 교과 \",\"classId\":\"H1\"}"},
      {"notes/N2.json",
       "{\"id\":\"N2\",\"tags\":[\"a\"],\"domain\":\"교과\",\"classId\":\"C1\",\"interview\":{"
       "\"sessionId\":\"s\",\"questionId\":\"q\"}}"},
      {"notes/N3.json", "{\"id\":\"N3\",\"domain\":\"교과\",\"studentId\":\"S1\"}"},
      {"notes/N4.json", "{\"id\":\"N4\",\"domain\":\"교과\",\"studentId\":\"S9\"}"},
      {"notes/N5.json", "{\"id\":\"N5\",\"domain\":\"행동\"}"},
      {"notes/N6.json", "{\"id\":\"N6\",\"evidence\":\"x\"}"},
      {"notes/N7.json", "{\"id\":\"N7\",\"domain\":\"행동\",\"sectionKeys\":null}"},
      {"notes/N8.json", "{\"id\":\"N8\",\"domain\":\"행동\",\"sectionKeys\":[]}"},
      {"notes/N9.json",
       "{\"id\":\"N9\",\"domain\":\"진로\",\"deletedAt\":\"2024-05-01T00:00:00.000Z\"}"},
      {"notes/x.json.tmp", "{\"id\":\"x\",\"domain\":\"행동\"}"},
      {"notes/dup.json", "{\"id\":\"dup\",\"domain\":\"행동\",\"domain\":\"진로\"}"},
  };
}

// The notes a conversion writes, by file name, with their expected section keys' JSON text.
inline std::vector<std::pair<std::string, std::string>> format_1_expected_keys() {
  return {{"N1.json", "[\"behavior\"]"}, {"N2.json", "[\"subject:C1\"]"},
          {"N3.json", "[\"behavior\"]"}, {"N4.json", "[]"},
          {"N5.json", "[\"behavior\"]"}, {"N6.json", "[]"},
          {"N9.json", "[\"career\"]"}};
}

}  // namespace mireudam::storage::test

namespace mireudam::storage::test {

// A smaller format-1 folder whose notes are whole records, so the store loads them afterwards.
inline std::vector<std::pair<std::string, std::string>> format_1_record_files() {
  auto note = [](const std::string& id, const std::string& rest) {
    return std::pair<std::string, std::string>(
        "notes/" + id + ".json",
        "{\"id\":\"" + id +
            "\",\"createdAt\":\"2024-03-02T00:00:00.000Z\",\"updatedAt\":\"2024-03-02T00:00:00.000Z\","
            "\"rev\":1,\"updatedBy\":\"01J0000000000000000000DEV1\",\"studentId\":\"S1\",\"date\":"
            "\"2024-03-02\",\"activity\":\"활동\",\"evidence\":\"근거\",\"tags\":[]," +
            rest + "}");
  };
  return {
      {"meta.json",
       "{\"schemaVersion\": 1, \"deviceId\": \"01J0000000000000000000DEV1\", \"createdAt\": "
       "\"2024-03-01T00:00:00.000Z\"}"},
      note("N1", "\"domain\":\"행동\""),
      note("N2", "\"domain\":\"진로\""),
      note("N3", "\"domain\":\"교과\",\"classId\":\"C1\""),
      note("N4", "\"domain\":\"동아리\""),
  };
}

}  // namespace mireudam::storage::test
