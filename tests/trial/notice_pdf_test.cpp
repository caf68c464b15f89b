// The hand-written notice PDF: its exact layout for the seed's notice, the map blocks, the empty
// file, and what Debian's PDF tools make of it.
#include "trial/notice_pdf.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/command_harness.h"
#include "support/env_guard.h"
#include "text/utf8.h"

namespace mireudam::trial {
namespace {

// Checks the PDF writer byte by byte and then through outside tools. Small helpers cut streams,
// lengths and cross-reference offsets out of the finished text, so that the numbers the file
// states about itself can be compared with where things really stand. The fixed sizes and offsets
// belong to the title and lines below and change with any edit to them. The last test needs qpdf
// and pdftotext on the machine.
const std::string kTitle = "2학기 학부모 상담 안내";
const std::vector<std::string> kLines{
    "1. 상담 기간: 11월 9일(월) ~ 11월 13일(금)",
    "2. 상담 방법: 방문 상담 또는 전화 상담 중 선택",
    "3. 신청 방법: 가정통신문 회신서를 담임 교사에게 제출",
    "4. 상담 시간: 오후 4시 30분부터 6시까지 (20분 단위)",
    "5. 문의: 2학년 교무실 (체험용 안내문으로 실제 연락처가 아닙니다)",
};

// The data of the stream of object n: what stands between "stream\n" and "endstream".
std::string stream_data(const std::string& pdf, int n) {
  // The line feed in front keeps object 8 from matching inside "18 0 obj". The 7 added below is
  // the length of "stream\n", and the data returned keeps its last line feed.
  const std::size_t object = pdf.find(fmt::format("\n{} 0 obj\n", n));
  const std::size_t start = pdf.find("stream\n", object) + 7;
  const std::size_t end = pdf.find("endstream", start);
  return pdf.substr(start, end - start);
}

std::size_t declared_length(const std::string& pdf, int n) {
  const std::size_t object = pdf.find(fmt::format("\n{} 0 obj\n", n));
  // Steps over the 8 characters of "/Length "; stoul then stops at the first character that is not
  // a digit.
  return std::stoul(pdf.substr(pdf.find("/Length ", object) + 8));
}

// Returns the offsets in object order, so index i belongs to object i + 1. Each entry is exactly
// 20 bytes: ten digits of offset, then the ten bytes checked in the loop.
std::vector<std::size_t> xref_offsets(const std::string& pdf) {
  const std::size_t xref = pdf.find("\nxref\n") + 1;
  std::vector<std::size_t> offsets;
  std::size_t entry = xref + 5 + 4 + 20;  // "xref\n", "0 9\n", the free entry
  // If no trailer follows, the position runs past the end and compare throws, so the loop cannot
  // go on for ever.
  while (pdf.compare(entry, 7, "trailer") != 0) {
    EXPECT_EQ(pdf.substr(entry + 10, 10), " 00000 n \n");
    offsets.push_back(std::stoul(pdf.substr(entry, 10)));
    entry += 20;
  }
  return offsets;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST(NoticePdfTest, TheSeedNoticeHasItsExactLayout) {
  const std::string pdf = write_notice_pdf(kTitle, kLines);
  // The table starts at 3110 and takes 5 + 4 + 9 * 20 = 189 bytes, the trailer up to the end 55,
  // which makes 3354.
  EXPECT_EQ(pdf.size(), 3354u);
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  EXPECT_EQ(stream_data(pdf, 8).size(), 841u);
  EXPECT_EQ(stream_data(pdf, 7).size(), 1389u);
  for (int n : {7, 8}) EXPECT_EQ(declared_length(pdf, n), stream_data(pdf, n).size());
  // 76 different codes stay below the limit of 100, so one block is enough.
  EXPECT_NE(stream_data(pdf, 7).find("\n76 beginbfchar\n"), std::string::npos);
  EXPECT_EQ(count_of(pdf, "beginbfchar"), 1u);

  const std::vector<std::size_t> offsets = xref_offsets(pdf);
  // The first object follows the 15-byte header. The last starts at 2219: 33 bytes up to its data,
  // 841 of data and 17 to close it lead to 3110, where the table begins.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{15, 64, 121, 247, 384, 608, 779, 2219}));
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(pdf.substr(offsets[i], fmt::format("{} 0 obj\n", i + 1).size()),
              fmt::format("{} 0 obj\n", i + 1));
  }
  EXPECT_EQ(pdf.find("\nxref\n") + 1, 3110u);
  EXPECT_TRUE(pdf.ends_with("trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n3110\n%%EOF\n"));
  EXPECT_NE(pdf.find("<< /Length 841 >>\nstream\nBT /F1 18 Tf 1 0 0 1 56 770 Tm <"
                     + pdf_hex_utf16(kTitle) + "> Tj ET\nBT /F1 11 Tf 18 TL 1 0 0 1 56 735 Tm\n<"),
            std::string::npos);
  EXPECT_NE(pdf.find("ET\nendstream\nendobj\nxref\n"), std::string::npos);
}

TEST(NoticePdfTest, AnEmptyNoticeIsStillAWholeFile) {
  const std::string pdf = write_notice_pdf("", {});
  EXPECT_EQ(pdf.size(), 1502u);
  // With no codes the block is left out altogether instead of being written with a count of 0.
  EXPECT_EQ(count_of(pdf, "beginbfchar"), 0u);
  EXPECT_EQ(stream_data(pdf, 8),
            "BT /F1 18 Tf 1 0 0 1 56 770 Tm <> Tj ET\nBT /F1 11 Tf 18 TL 1 0 0 1 56 735 Tm\nET\n");
  EXPECT_EQ(xref_offsets(pdf).size(), 8u);
  // An empty line still shows an empty string and moves down.
  EXPECT_NE(stream_data(write_notice_pdf("", {""}), 8).find("\n<> Tj T*\nET\n"),
            std::string::npos);
}

TEST(NoticePdfTest, TheMapListsEachCodeOnceInBlocksOfAHundred) {
  std::string title;
  // 119 syllables from U+AC00 to U+AC76. The space in the line below makes 120 codes, and doubling
  // the title must add none.
  for (char32_t c = 0xAC00; c < 0xAC00 + 119; ++c) text::append_utf8(title, c);
  const std::string map = stream_data(write_notice_pdf(title + title, {"가 가"}), 7);
  // Codes are sorted, so the space comes first although it appears after the title. With it the
  // first block has room for 99 syllables, up to AC62, and 20 remain for the second.
  const std::size_t first = map.find("100 beginbfchar\n<0020> <0020>\n<AC00> <AC00>\n");
  const std::size_t second = map.find("<AC62> <AC62>\nendbfchar\n20 beginbfchar\n<AC63> <AC63>\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(count_of(map, "<AC00> <AC00>"), 1u);
  EXPECT_NE(map.find("<AC76> <AC76>\nendbfchar\nendcmap\n"), std::string::npos);
  EXPECT_EQ(count_of(map, "endbfchar"), 2u);
}

TEST(NoticePdfTest, HexFormIsUtf16WithSurrogateHalvesApart) {
  struct Case {
    const char* name;
    std::string text;
    std::string hex;
  } const kCases[] = {
      {"digit", "2", "0032"},
      {"syllable", "학", "D559"},
      {"empty", "", ""},
      {"above the first plane", "\xF0\x9F\x98\x80", "D83DDE00"},
      {"mixed", "a 학", "00610020D559"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pdf_hex_utf16(c.text), c.hex);
  }
  // The one character U+1F600 becomes two entries in the map, one for each surrogate half.
  const std::string map = stream_data(write_notice_pdf("\xF0\x9F\x98\x80", {}), 7);
  EXPECT_NE(map.find("2 beginbfchar\n<D83D> <D83D>\n<DE00> <DE00>\nendbfchar\n"),
            std::string::npos);
}

TEST(NoticePdfTest, StoredTextHasThePageHeaderAndNoFinalLineFeed) {
  EXPECT_EQ(notice_pdf_text("제목", {"하나", "둘"}), "[1쪽]\n제목\n하나\n둘");
  // The line feed after the title is written even when no lines follow.
  EXPECT_EQ(notice_pdf_text("제목", {}), "[1쪽]\n제목\n");
}

// Runs the command through the shell and collects its standard output. If the pipe cannot be
// opened, the status keeps the value the caller gave it.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

TEST(NoticePdfTest, DebianToolsAcceptTheFileAndReadTheTextBack) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "notice.pdf";
  testing::write_bytes(file, write_notice_pdf(kTitle, kLines));
  int status = -1;
  const std::string check = run("qpdf --check '" + file.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;

  // The dash sends the text to standard output; messages are dropped so that they cannot mix with
  // the text compared.
  const std::string text = run("pdftotext -layout -enc UTF-8 '" + file.string() + "' - 2>/dev/null", &status);
  EXPECT_EQ(status, 0);
  std::string expected = kTitle + "\n";
  for (const std::string& line : kLines) expected += line + "\n";
  std::string got;
  for (char c : text) if (c != '\f') got += c;
  // pdftotext marks the page end with a form feed and may leave blank lines between blocks.
  while (got.find("\n\n") != std::string::npos) got.replace(got.find("\n\n"), 2, "\n");
  // Both sides end each line with a single line feed by now. The loop above repeats because three
  // feeds in a row need two replacements.
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace mireudam::trial
