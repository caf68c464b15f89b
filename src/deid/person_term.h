// PersonTerm: one person whose names are masked, as the roster's name list gives it (the student
// id, `name` and `formerNames`, copied from the store). Masking reads only the names. Value type.
#pragma once

#include <string>
#include <vector>

namespace mireudam::deid {

struct PersonTerm {
  std::string id;
  std::string name;
  std::vector<std::string> former_names;  // in stored order
};

}  // namespace mireudam::deid
