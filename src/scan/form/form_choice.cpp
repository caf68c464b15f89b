/*
 * Settles which form a scan follows and which one it hands on to be kept. form_in_force prefers a
 * drawn form and otherwise asks match_saved_form to compare the session's leading words with the
 * saved anchors. form_to_keep takes that result after the pages are read: it passes on a form in
 * force, or else learns one from the fields found on the header pages. Both build new forms the
 * same way, with a fresh id, a name from the file name and anchors from the session.
 */
#include "scan/form/form_choice.h"

#include <algorithm>
#include <cstddef>

#include "scan/form/form_anchors.h"
#include "scan/measures/layout_measures.h"
#include "text/utf8.h"
#include "util/timestamp.h"
#include "util/ulid.h"

namespace mireudam::scan {
namespace {

constexpr std::size_t kFormNameChars = 40;
constexpr std::string_view kDefaultFormName = "양식";

std::optional<storage::RelBox> usable(const std::optional<storage::RelBox>& box) {
  if (box && storage::is_usable_box(*box)) return box;
  return std::nullopt;
}

std::string_view last_component(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  return slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
}

std::string_view component_stem(std::string_view component) {
  // Its last dot would otherwise count as the start of an extension and leave just ".".
  if (component == "..") return component;
  const std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return component;
  return component.substr(0, dot);
}

}  // namespace

bool FormInForce::has_boxes() const {
  return form.has_value() && (form->name_box.has_value() || form->number_box.has_value());
}

// Two anchors must both be found, since one gives 0.5; of three, two are enough (0.67), and of
// five, three. The result is a copy, independent of the list.
std::optional<storage::FormTemplate> match_saved_form(
    const std::vector<storage::FormTemplate>& forms, const std::vector<std::string>& words) {
  const storage::FormTemplate* best = nullptr;
  float best_ratio = 0;
  for (const storage::FormTemplate& form : forms) {
    if (form.anchors.size() < 2) continue;
    std::size_t found = 0;
    for (const std::string& anchor : form.anchors) {
      if (std::find(words.begin(), words.end(), anchor) != words.end()) ++found;
    }
    const float anchors = static_cast<float>(form.anchors.size());
    const float ratio = static_cast<float>(found) / anchors;
    if (!(ratio >= 0.6f) || !(anchors * ratio >= 2.0f)) continue;
    // The >= lets a later form win a tie; with the list in file order, that is the one saved last.
    if (best == nullptr || ratio >= best_ratio) {
      best = &form;
      best_ratio = ratio;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::string default_form_name(std::string_view file_name) {
  const std::string stem = text::to_utf8_lossy(component_stem(last_component(file_name)));
  // The trimmed view points into stem, so it must be copied before stem goes out of scope.
  const std::string_view trimmed =
      text::truncate_chars(text::trim_white_space(stem), kFormNameChars);
  if (trimmed.empty()) return std::string(kDefaultFormName);
  return std::string(trimmed);
}

std::optional<storage::HeaderPages> header_pages_from_flags(const std::vector<bool>& flags) {
  using storage::HeaderPages;
  using storage::HeaderPagesKind;
  if (flags.empty() || !flags.front()) return std::nullopt;
  // Tested first, so a single flagged page counts as "all" and the cases below have at least one
  // clear flag.
  if (std::all_of(flags.begin(), flags.end(), [](bool flag) { return flag; })) {
    return HeaderPages{HeaderPagesKind::kAll, 0};
  }
  std::vector<std::size_t> set;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (flags[i]) set.push_back(i);
  }
  // Just the first page is set, so there is no gap to measure and the run's length serves as the
  // period: two pages give "odd", five give "every 5".
  if (set.size() == 1) {
    if (flags.size() == 2) return HeaderPages{HeaderPagesKind::kOdd, 0};
    return HeaderPages{HeaderPagesKind::kEvery, static_cast<std::uint32_t>(flags.size())};
  }
  // The first gap sets the period that the other gaps must repeat: pages 1, 4 and 7 give "every
  // 3", while 1, 3 and 6 give no rule.
  const std::size_t step = set[1] - set[0];
  for (std::size_t i = 2; i < set.size(); ++i) {
    if (set[i] - set[i - 1] != step) return std::nullopt;
  }
  if (step == 1) return std::nullopt;
  if (step == 2) return HeaderPages{HeaderPagesKind::kOdd, 0};
  return HeaderPages{HeaderPagesKind::kEvery, static_cast<std::uint32_t>(step)};
}

FormInForce form_in_force(const std::optional<storage::DrawnForm>& drawn,
                          const std::vector<storage::FormTemplate>& saved_forms,
                          const ScanSession& session, std::string_view file_name,
                          NewFormSource source) {
  FormInForce in_force;
  // The test looks at the boxes as drawn, before usable() filters them. A drawing whose boxes are
  // all dropped still bypasses the saved forms, and has_boxes() is then false.
  if (drawn && (drawn->name_box || drawn->number_box)) {
    storage::FormTemplate form;
    form.id = util::new_ulid(source.clock, source.random);
    form.name = default_form_name(file_name);
    form.anchors = form_anchors(session);
    form.name_box = usable(drawn->name_box);
    form.number_box = usable(drawn->number_box);
    form.header_pages = drawn->header_pages.value_or(storage::HeaderPages{});
    form.saved_at = util::now_timestamp(source.clock);
    in_force.form = std::move(form);
    in_force.marked = true;
    return in_force;
  }
  in_force.form = match_saved_form(saved_forms, leading_page_words(session));
  in_force.saved_before = in_force.form.has_value();
  return in_force;
}

KeptForm form_to_keep(const FormInForce& in_force, bool batch,
                      const std::vector<bool>& header_flags, const ScanSession& session,
                      std::string_view file_name, NewFormSource source) {
  if (!batch) return {};
  // Covers drawn forms as well as recognised ones; saved_before tells the two apart.
  if (in_force.form) return {in_force.form, in_force.saved_before};
  if (std::none_of(header_flags.begin(), header_flags.end(), [](bool flag) { return flag; })) {
    return {};
  }
  // The entries are references into the session, which must outlive them.
  const auto entries = session_pages(session);
  std::optional<storage::RelBox> name_box =
      typical_field_box(entries, header_flags, FieldKind::Name);
  std::optional<storage::RelBox> number_box =
      typical_field_box(entries, header_flags, FieldKind::Number);
  if (!name_box && !number_box) return {};
  std::vector<std::string> anchors = form_anchors(session);
  // match_saved_form skips forms with fewer than two anchors, so a learned form without them could
  // never be recognised again. The id is drawn after this last check, so a rejected form takes
  // nothing from the random source.
  if (anchors.size() < 2) return {};
  storage::FormTemplate form;
  form.id = util::new_ulid(source.clock, source.random);
  form.name = default_form_name(file_name);
  form.anchors = std::move(anchors);
  form.name_box = name_box;
  form.number_box = number_box;
  form.header_pages = header_pages_from_flags(header_flags).value_or(storage::HeaderPages{});
  form.saved_at = util::now_timestamp(source.clock);
  return {std::move(form), false};
}

}  // namespace mireudam::scan
