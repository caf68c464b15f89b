// What the store knows of each of its six record types: the collection's folder, where the
// collection lives in the state, the file form, the reader and the index update after a write.
// Internal to the store (its saves and its load).
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "storage/records/chat_record.h"
#include "storage/records/class_record.h"
#include "storage/records/draft_record.h"
#include "storage/records/material_record.h"
#include "storage/records/note_record.h"
#include "storage/records/student_record.h"
#include "storage/record_store.h"

namespace mireudam::storage {

// Gives templated store code one set of static members for every supported record type, so that
// the same code can find the folder, reach the collection, convert to and from the file form and
// update the indexes. The general template is only declared, so using a type without a
// specialization fails to compile. Each specialization forwards to the functions of its own record
// type. A new record type needs all of these members, even where, as with conversations, the index
// update has nothing to do.
template <class Record>
struct RecordKind;

template <>
struct RecordKind<Class> {
  // This is part of the path of files already on disk, so a changed name would no longer match the
  // folder that holds them.
  static constexpr std::string_view kFolder = "classes";
  // A compile-time constant, so templated code can choose the revision check by type; save_class
  // is among the saves that take an expected revision.
  static constexpr bool kRevisionChecked = true;
  // The constness of the state picks the overload: a state from a read guard yields a const
  // collection, and only a state from a write guard yields one that can be changed.
  static auto& collection(RecordStoreState& state) { return state.classes; }
  static auto& collection(const RecordStoreState& state) { return state.classes; }
  // The ordered JSON type keeps keys in the order they were added, which a plain json object would
  // sort.
  static nlohmann::ordered_json to_json(const Class& record) { return class_json(record); }
  static json::ReadResult<Class> read(std::string_view text) { return read_class_record(text); }
  // `previous` must still hold the old member list when this runs, so it cannot point at a record
  // that has already been overwritten with `current`.
  static void reindex(RecordIndexes& indexes, const Class* previous, const Class& current) {
    reindex_class(indexes, previous, current);
  }
};

template <>
struct RecordKind<Student> {
  static constexpr std::string_view kFolder = "students";
  static constexpr bool kRevisionChecked = true;
  static auto& collection(RecordStoreState& state) { return state.students; }
  static auto& collection(const RecordStoreState& state) { return state.students; }
  static nlohmann::ordered_json to_json(const Student& record) { return student_json(record); }
  static json::ReadResult<Student> read(std::string_view text) { return read_student_record(text); }
  // A student whose key changed leaves the old key before entering the new one.
  static void reindex(RecordIndexes& indexes, const Student* previous, const Student& current) {
    reindex_student(indexes, previous, current);
  }
};

template <>
struct RecordKind<Note> {
  static constexpr std::string_view kFolder = "notes";
  static constexpr bool kRevisionChecked = true;
  static auto& collection(RecordStoreState& state) { return state.notes; }
  static auto& collection(const RecordStoreState& state) { return state.notes; }
  static nlohmann::ordered_json to_json(const Note& record) { return note_json(record); }
  static json::ReadResult<Note> read(std::string_view text) { return read_note_record(text); }
  // The note moves between student sets when its `student_id` differs between the two versions.
  static void reindex(RecordIndexes& indexes, const Note* previous, const Note& current) {
    reindex_note(indexes, previous, current);
  }
};

template <>
struct RecordKind<Draft> {
  static constexpr std::string_view kFolder = "drafts";
  static constexpr bool kRevisionChecked = true;
  static auto& collection(RecordStoreState& state) { return state.drafts; }
  static auto& collection(const RecordStoreState& state) { return state.drafts; }
  static nlohmann::ordered_json to_json(const Draft& record) { return draft_json(record); }
  static json::ReadResult<Draft> read(std::string_view text) { return read_draft_record(text); }
  // The index key combines student, section and class, so a change in one of them moves the entry.
  static void reindex(RecordIndexes& indexes, const Draft* previous, const Draft& current) {
    reindex_draft(indexes, previous, current);
  }
};

template <>
struct RecordKind<Conversation> {
  // The folder name differs from the type and the collection, so it cannot be derived from either.
  static constexpr std::string_view kFolder = "chats";
  static constexpr bool kRevisionChecked = false;
  static auto& collection(RecordStoreState& state) { return state.conversations; }
  static auto& collection(const RecordStoreState& state) { return state.conversations; }
  static nlohmann::ordered_json to_json(const Conversation& record) { return chat_json(record); }
  static json::ReadResult<Conversation> read(std::string_view text) {
    return read_chat_record(text);
  }
  // No index covers conversations; the empty body lets templated code call this without a special
  // case.
  static void reindex(RecordIndexes&, const Conversation*, const Conversation&) {}
};

template <>
struct RecordKind<Material> {
  static constexpr std::string_view kFolder = "materials";
  static constexpr bool kRevisionChecked = false;
  static auto& collection(RecordStoreState& state) { return state.materials; }
  static auto& collection(const RecordStoreState& state) { return state.materials; }
  static nlohmann::ordered_json to_json(const Material& record) { return material_json(record); }
  static json::ReadResult<Material> read(std::string_view text) { return read_material(text); }
  // Materials are not indexed either, so a write changes only their collection.
  static void reindex(RecordIndexes&, const Material*, const Material&) {}
};

}  // namespace mireudam::storage
