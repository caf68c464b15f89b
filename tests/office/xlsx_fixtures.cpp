#include "office/xlsx_fixtures.h"

#include <gtest/gtest.h>

namespace mireudam::testing {

std::string sheet_xml(const std::string& rows, const std::string& after) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<dimension ref=\"A1\"/><sheetData>" +
         rows + "</sheetData>" + after + "</worksheet>";
}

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
  if (!shared.empty()) parts.push_back({"xl/sharedStrings.xml", "<sst>" + shared + "</sst>"});
  return package(parts);
}

}  // namespace mireudam::testing
