// Word documents against LibreOffice: the DOCX it makes from a flat-ODT notice reads here, and
// every document the program builds or edits opens there with the edited text in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "office/docx/docx_build.h"
#include "office/docx/docx_document.h"
#include "office/docx/docx_edits.h"
#include "office/libreoffice.h"

namespace mireudam::office {
namespace {

namespace fs = std::filesystem;

// Exercises both directions with real files: LibreOffice writes a DOCX for the reader, then the
// edited and the built document go back to it as PDF and as text.
TEST(DocxPeersTest, LibreOfficeDocumentsReadAndEditedOnesOpen) {
  if (!testing::find_soffice()) GTEST_SKIP() << "soffice is not installed";
  // The process id keeps runs at the same time apart. Since ids recur, a folder left by an earlier
  // run is cleared first.
  const fs::path work =
      fs::temp_directory_path() / ("mireudam-docx-peers-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "out");
  ASSERT_TRUE(testing::libreoffice_convert({fs::path(MIREUDAM_FIXTURES) / "office/notice.fodt"},
                                           "docx", work / "out", work));
  const std::string source = testing::read_file_bytes(work / "out/notice.docx");
  auto document = read_docx(source);
  ASSERT_TRUE(document.has_value()) << document.error();
  std::vector<std::string> lines;
  for (const DocxParagraph& paragraph : document->paragraphs) lines.push_back(paragraph.text);
  // Stops the test here when the document came out too short, because the checks below index up to
  // lines[7].
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "가정통신문");
  EXPECT_EQ(lines[1], "행사는 10월에 열립니다.");
  EXPECT_EQ(lines[2], "가");
  EXPECT_EQ(lines[3], "나");
  EXPECT_EQ(lines[4], "안내: 학교 누리집 10월 참고");
  EXPECT_TRUE(document->paragraphs[4].complex);  // the hyperlink
  EXPECT_EQ(lines[5], "각주가 있는 10월 문단");
  EXPECT_TRUE(document->paragraphs[5].complex);  // the footnote's reference mark
  EXPECT_EQ(lines[6], "탭\t다음\n줄바꿈");
  EXPECT_TRUE(document->paragraphs[7].complex);  // the text box
  EXPECT_EQ(lines.back(), "끝 문단");

  DocxDocument edited = *document;
  const auto counts = docx_replace_text(edited, "10월", "11월");
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->replaced, 1u);
  EXPECT_EQ(counts->skipped, 2u);
  // The star takes out the bool, so this demands that the anchor was found, not just that the call
  // had no error.
  ASSERT_TRUE(*docx_insert_after(edited, "가정통신문", "새로 넣은 줄"));
  ASSERT_TRUE(docx_append(edited, "맨 끝에 붙인 줄").has_value());
  testing::write_file_bytes(work / "edited.docx", *docx_to_bytes(edited));
  testing::write_file_bytes(work / "built.docx", *build_simple_docx("# 제목\n본문\t탭"));
  // One run converts both files, and each output keeps its input's stem: edited.docx gives
  // edited.pdf and later edited.txt.
  const std::vector<fs::path> files = {work / "edited.docx", work / "built.docx"};
  ASSERT_TRUE(testing::libreoffice_convert(files, "pdf", work / "out", work));
  EXPECT_GT(fs::file_size(work / "out/edited.pdf"), 0u);
  EXPECT_GT(fs::file_size(work / "out/built.pdf"), 0u);
  ASSERT_TRUE(testing::libreoffice_convert(files, "txt:Text (encoded):UTF8", work / "out", work));
  const std::string text = testing::read_file_bytes(work / "out/edited.txt");
  for (const char* expected :
       {"가정통신문", "새로 넣은 줄", "행사는 11월에 열립니다.", "학교 누리집 10월 참고",
        "각주가 있는 10월 문단1", "맨 끝에 붙인 줄"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // Presence alone would not prove the place: the new line has to stand between the title and the
  // sentence that followed it.
  EXPECT_LT(text.find("새로 넣은 줄"), text.find("행사는"));
  // The text export leaves notes out; the footnote itself is still in its own part.
  auto reread = read_docx(testing::read_file_bytes(work / "edited.docx"));
  ASSERT_TRUE(reread.has_value());
  bool footnote = false;
  for (const PackagePart& part : reread->parts) {
    footnote = footnote || (part.name == "word/footnotes.xml" &&
                            part.bytes.find("각주 본문") != std::string::npos);
  }
  EXPECT_TRUE(footnote);
  EXPECT_NE(testing::read_file_bytes(work / "out/built.txt").find("제목"), std::string::npos);
  fs::remove_all(work);
}

}  // namespace
}  // namespace mireudam::office
