/*
 * Builds the small workbooks the tests read, from pieces of markup up to whole packages.
 * sheet_xml, rels_xml and workbook_xml return the text of single parts; package zips such parts,
 * and one_sheet_workbook joins them into a complete file. Other helpers make files meant to fail,
 * and cell_grid turns a parsed sheet into plain texts for comparison. Markup is put in unescaped,
 * so callers can pass broken or unusual XML.
 */
#include "office/xlsx_fixtures.h"

#include <gtest/gtest.h>

namespace mireudam::testing {

// The dimension says A1 whatever rows are given, which lets a test see it recalculated.
std::string sheet_xml(const std::string& rows, const std::string& after) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<dimension ref=\"A1\"/><sheetData>" +
         rows + "</sheetData>" + after + "</worksheet>";
}

// Ids follow the order of the targets from rId1, so the second target is rId2.
std::string rels_xml(const std::vector<std::string>& targets) {
  std::string xml =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (std::size_t i = 0; i < targets.size(); ++i) {
    xml += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"x\" Target=\"" +
           targets[i] + "\"/>";
  }
  return xml + "</Relationships>";
}

std::string workbook_xml(const std::string& sheets) {
  return "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships\"><sheets>" +
         sheets + "</sheets></workbook>";
}

std::string package(const std::vector<office::PackagePart>& parts) {
  auto bytes = office::write_zip_package(parts);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::string();
}

std::string one_sheet_workbook(const std::string& rows, const std::string& shared) {
  std::vector<office::PackagePart> parts = {
      {"xl/workbook.xml", workbook_xml("<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>")},
      {"xl/_rels/workbook.xml.rels", rels_xml({"worksheets/sheet1.xml"})},
      {"xl/worksheets/sheet1.xml", sheet_xml(rows)},
  };
  // An empty argument leaves the part out altogether, which is not the same as an empty string
  // table.
  if (!shared.empty()) parts.push_back({"xl/sharedStrings.xml", "<sst>" + shared + "</sst>"});
  return package(parts);
}

std::string compound_file() {
  // Eight leading bytes, then zeros up to 1536, so nothing past the signature can be read.
  std::string bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  bytes.resize(1536, '\0');
  return bytes;
}

std::string damaged_package(const std::string& name) {
  std::string varied;
  // Changing digits keep the compressed data long enough to reach the byte altered below.
  for (int i = 0; i < 3000; ++i) varied += std::to_string(i * 7919 % 1000);
  std::string bytes = package({{name, varied}});
  // A ZIP local header takes 30 bytes plus the name, 45 for xl/workbook.xml, so byte 200 lies
  // beyond it. One flipped bit leaves the directory whole, and the fault shows when the entry is
  // read.
  bytes[200] = static_cast<char>(bytes[200] ^ 0x01);  // inside the entry's data
  return bytes;
}

std::string take_buffer(zip_source_t* buffer) {
  zip_source_open(buffer);
  // The offset at the end gives the size; the source must go back to the start before reading.
  zip_source_seek(buffer, 0, SEEK_END);
  std::string bytes(static_cast<std::size_t>(zip_source_tell(buffer)), '\0');
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

std::string encrypted_package(const std::string& name, const std::string& content) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // zip_close gives up the archive's reference to the buffer. This extra one keeps the bytes for
  // take_buffer, which frees it.
  zip_source_keep(buffer);
  const zip_int64_t index = zip_file_add(
      archive, name.c_str(), zip_source_buffer(archive, content.data(), content.size(), 0), 0);
  EXPECT_EQ(
      zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "pw"), 0);
  // The content is read here and not when it is added, so it must live until this call.
  EXPECT_EQ(zip_close(archive), 0);
  zip_error_fini(&error);
  return take_buffer(buffer);
}

std::vector<std::vector<std::string>> cell_grid(const office::Worksheet& sheet) {
  std::vector<std::vector<std::string>> rows;
  for (const office::SheetRow& row : sheet.rows) {
    rows.emplace_back();
    for (const office::SheetCell& cell : row.cells) {
      // Columns count from 1 and must rise within a row, as a lower one would cut off texts
      // already placed. Columns 1 and 3 give three texts, the middle one empty.
      rows.back().resize(cell.col);
      rows.back()[cell.col - 1] = cell.text;
    }
  }
  return rows;
}

}  // namespace mireudam::testing
