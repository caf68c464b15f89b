// Small workbooks for the spreadsheet tests, written through the package writer from XML texts.
#pragma once

#include <string>
#include <vector>

#include "office/package/zip_package.h"

namespace mireudam::testing {

// A sheet part's text around `rows` (the inside of sheetData).
std::string sheet_xml(const std::string& rows, const std::string& after = "");
// The relationships part mapping rId1, rId2, … to `targets`.
std::string rels_xml(const std::vector<std::string>& targets);
// The workbook part listing `sheets` (the inside of <sheets>).
std::string workbook_xml(const std::string& sheets);
// The package of `parts`; fails the test when it cannot be written.
std::string package(const std::vector<office::PackagePart>& parts);
// A workbook of one sheet "Sheet1" with `rows`, and `shared` as its shared strings (the inside of
// <sst>; no part when empty).
std::string one_sheet_workbook(const std::string& rows, const std::string& shared = "");

}  // namespace mireudam::testing
