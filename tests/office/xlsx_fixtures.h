// Small workbooks for the spreadsheet tests, written through the package writer from XML texts.
#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "office/package/internal/zip_package.h"
#include "office/xlsx/internal/worksheet.h"

namespace mireudam::testing {

// A sheet part's text around `rows` (the inside of sheetData).
std::string sheet_xml(const std::string& rows, const std::string& after = "");
// The relationships part mapping rId1, rId2, … to `targets`.
std::string rels_xml(const std::vector<std::string>& targets);
// The workbook part listing `sheets` (the inside of <sheets>).
std::string workbook_xml(const std::string& sheets);
// The package of `parts`; fails the test when it cannot be written.
std::string package(const std::vector<office::PackagePart>& parts);
// The header of an old compound file (.xls, .doc), padded: no ZIP archive.
std::string compound_file();
// A package whose one entry `name` has a flipped bit in its compressed data (its checksum fails).
std::string damaged_package(const std::string& name);
// A package of one entry `name` made by libzip itself, AES-encrypted with a password.
std::string encrypted_package(const std::string& name, const std::string& content);
// The bytes libzip wrote into a kept buffer source (which is freed).
std::string take_buffer(zip_source_t* buffer);
// A workbook of one sheet "Sheet1" with `rows`, and `shared` as its shared strings (the inside of
// <sst>; no part when empty).
std::string one_sheet_workbook(const std::string& rows, const std::string& shared = "");

// The cell texts of a sheet as a grid, row by row, each row as wide as its last cell.
std::vector<std::vector<std::string>> cell_grid(const office::Worksheet& sheet);

}  // namespace mireudam::testing
