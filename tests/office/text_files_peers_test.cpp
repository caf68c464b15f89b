// The files the program makes from a text (an AI answer) against LibreOffice: the Word document
// and the workbook stored in a conversation's folder open there and show the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "domain/file_exchange.h"
#include "domain/material_workers.h"
#include "office/libreoffice.h"
#include "storage/record_files.h"
#include "support/command_harness.h"
#include "support/store_fixture.h"

namespace mireudam::office {
namespace {

namespace fs = std::filesystem;

TEST(TextFilesPeersTest, MadeDocumentsAndWorkbooksOpenWithTheirText) {
  if (!testing::find_soffice()) GTEST_SKIP() << "soffice is not installed";
  mireudam::testing::CommandHarness harness;
  storage::Conversation chat;
  chat.meta = storage::test::meta_of("C1");
  {
    // The inner scope gives up write access before the store is handed to material_from_text,
    // which is asked to add to conversation C1, so its record is stored first.
    auto locked = harness.store().write();
    ASSERT_TRUE(storage::persist_chat_record(locked.state(), chat));
  }
  const fs::path work = harness.root() / "peers";
  fs::create_directories(work);
  for (const char* format : {"docx", "xlsx"}) {
    // The same Markdown table goes through both formats; the row with 과학 탐구 발표 is what the later
    // checks look for.
    auto made = domain::material_from_text(
        harness.store(), {"C1", std::string("답_") + format, format,
                          "| 번호 | 활동 |\n|---|---|\n| 1 | 과학 탐구 발표 |"});
    ASSERT_TRUE(made) << made.error();
    auto bytes = domain::read_material_original(harness.store(), made->meta.id);
    ASSERT_TRUE(bytes);
    // The stored original is copied out under a plain ASCII name, since the converted files are
    // looked up by that stem.
    testing::write_file_bytes(work / (std::string("made-") + format + "." + format), *bytes);
  }
  const std::vector<fs::path> files = {work / "made-docx.docx", work / "made-xlsx.xlsx"};
  ASSERT_TRUE(testing::libreoffice_convert(files, "pdf", work / "pdf", work));
  // A PDF that is not empty shows that the file opened, but says nothing of its words. The text
  // and CSV conversions below check those.
  EXPECT_GT(fs::file_size(work / "pdf/made-docx.pdf"), 0u);
  EXPECT_GT(fs::file_size(work / "pdf/made-xlsx.pdf"), 0u);
  ASSERT_TRUE(testing::libreoffice_convert({work / "made-docx.docx"}, "txt:Text (encoded):UTF8",
                                           work / "text", work));
  EXPECT_NE(testing::read_file_bytes(work / "text/made-docx.txt").find("과학 탐구 발표"),
            std::string::npos);
  // Both conversions can share the text folder because their results end in .txt and .csv.
  ASSERT_TRUE(testing::libreoffice_convert({work / "made-xlsx.xlsx"}, testing::csv_format(),
                                           work / "text", work));
  EXPECT_NE(testing::read_file_bytes(work / "text/made-xlsx.csv").find("과학 탐구 발표"),
            std::string::npos);
}

}  // namespace
}  // namespace mireudam::office
