// The class rules: what the page sends to save a class and the sentences the class workers
// answer with (class_workers.h). Thread rule: pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/records/class_record.h"
#include "json/json_read.h"

namespace mireudam::domain {

// What the page sends to create or replace a class (argument `input` of class_save). Keys the
// reader does not list are ignored; the optional ones read null as none.
struct ClassInput {
  std::optional<std::string> id;  // none: a new class; "" names no class
  std::optional<std::uint64_t> expected_rev;
  std::string name;
  storage::ClassKind kind = storage::ClassKind::kHomeroom;
  std::uint32_t school_year = 0;
  std::uint32_t grade = 0;
  std::optional<std::uint32_t> ban;
  std::optional<std::string> subject;
  std::vector<std::string> member_ids;
  std::vector<std::string> activity_names;  // absent: empty
};

const json::StructReader<ClassInput>& describe(std::type_identity<ClassInput>);

// "반 이름을 입력해 주세요."
extern const std::string_view kClassNameMissing;
// "이 반 학생이 아닙니다."
extern const std::string_view kNotClassMember;

}  // namespace mireudam::domain
