// Which form a finished scan follows and which form it keeps: the form the teacher has just drawn
// or a saved form recognised by its anchor words, the name a new form gets from the material's
// file name, the header rule that a scan's header pages follow, and the form a scan keeps for the
// next one (the form in force, or one learned from the pages). Pure functions apart from the
// clock and random source handed in for a new form's id and time; the session is only read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/session/scan_session.h"
#include "storage/records/form_template.h"
#include "util/clock.h"
#include "util/random_source.h"

namespace mireudam::scan {

// The form a scan follows and where it came from: drawn in this finishing (`marked`), recognised
// among the saved forms (`saved_before`), or none.
struct FormInForce {
  std::optional<storage::FormTemplate> form;
  bool marked = false;
  bool saved_before = false;

  // A form is in force and has a name or a number box.
  bool has_boxes() const;
};

// The form a scan keeps, and whether it is a saved form recognised again.
struct KeptForm {
  std::optional<storage::FormTemplate> form;
  bool saved_before = false;
};

// The saved form whose anchors stand among `words` (compared byte for byte): of the forms with at
// least two anchors, those whose share of found anchors (a 32-bit float) is at least 0.6 and
// covers at least two anchors; the highest share wins, the later form on a tie. None otherwise.
std::optional<storage::FormTemplate> match_saved_form(
    const std::vector<storage::FormTemplate>& forms, const std::vector<std::string>& words);

// The stem of the file name's last component (before its last "."; a component without ".", one
// whose only "." leads and ".." stay whole), invalid UTF-8 replaced, trimmed, its first 40
// characters; "양식" when nothing is left.
std::string default_form_name(std::string_view file_name);

// The header rule that a run of header flags follows: "all", "odd" or "every n"; none when the
// first flag is clear, no flag is set or the set flags are not evenly spaced (or are neighbours).
std::optional<storage::HeaderPages> header_pages_from_flags(const std::vector<bool>& flags);

// Where a new form's id and time come from.
struct NewFormSource {
  const util::Clock& clock;
  util::RandomSource& random;
};

// The form in force: a drawn form with a name or number box (its unusable boxes dropped, its
// anchors from the session, every page a header page unless it says otherwise), else the saved
// form the first three pages' top words recognise, else none.
FormInForce form_in_force(const std::optional<storage::DrawnForm>& drawn,
                          const std::vector<storage::FormTemplate>& saved_forms,
                          const ScanSession& session, std::string_view file_name,
                          NewFormSource source);

// The form a scan keeps. Only a scan with owners (`batch`) keeps one: the form in force; or, when
// some page is a header page and no form is in force, a form learned from the session entries'
// fields as the pages were read (a typical name or number box and at least two anchors).
KeptForm form_to_keep(const FormInForce& in_force, bool batch,
                      const std::vector<bool>& header_flags, const ScanSession& session,
                      std::string_view file_name, NewFormSource source);

}  // namespace mireudam::scan
