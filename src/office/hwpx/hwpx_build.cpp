/*
 * Assembles the package by joining string literals, one function per XML part, with the title and
 * paragraph texts as the only outside input. build_simple_hwpx pairs the seven parts with their
 * entry names and hands them to the package writer behind the media type entry. The parts hold
 * together by ids and paths spelled out in each: the section refers to styles that header()
 * defines, container() names the package description, and that lists the header, section and
 * settings. Changing an id, count or path in one function means changing it wherever else it is
 * used.
 */
#include "office/hwpx/hwpx_build.h"

#include "office/package/internal/zip_package.h"
#include "office/xml/internal/xml_text.h"

namespace mireudam::office {
namespace {

// Every HWPX part's declaration has a space before "?>".
constexpr const char* kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
// kAppNs serves namespaces() and settings(), kHpfNs serves namespaces() and container(), so a
// prefix is bound to the same URI in each part that declares it.
constexpr const char* kAppNs = "http://www.hancom.co.kr/hwpml/2011/app";
constexpr const char* kVersionNs = "http://www.hancom.co.kr/hwpml/2011/version";
constexpr const char* kHpfNs = "http://www.hancom.co.kr/schema/2011/hpf";

// Begins and ends without a space, so a caller puts one after the element name and one before the
// next attribute. The prefixes must stay as they are: the literals below use them, and
// read_hwpx_text compares names such as hp:p as plain text, so another prefix would lose the line
// ends there.
std::string namespaces() {
  return std::string("xmlns:ha=\"") + kAppNs +
         "\" xmlns:hp=\"http://www.hancom.co.kr/hwpml/2011/paragraph\""
         " xmlns:hs=\"http://www.hancom.co.kr/hwpml/2011/section\""
         " xmlns:hc=\"http://www.hancom.co.kr/hwpml/2011/core\""
         " xmlns:hh=\"http://www.hancom.co.kr/hwpml/2011/head\""
         " xmlns:hpf=\"" +
         kHpfNs + "\" xmlns:opf=\"http://www.idpf.org/2007/opf/\"";
}

// Complete elements, since paragraph() puts them unescaped in front of the title's text: the
// section properties, then a control that sets one column. The width 59528 less the two side
// margins of 8504 leaves 42520 for text.
constexpr const char* kSectionProperties =
    "<hp:secPr id=\"\" textDirection=\"HORIZONTAL\" spaceColumns=\"1134\" tabStop=\"8000\" "
    "tabStopVal=\"4000\" tabStopUnit=\"HWPUNIT\" outlineShapeIDRef=\"0\" memoShapeIDRef=\"0\" "
    "textVerticalWidthHead=\"0\" masterPageCnt=\"0\"><hp:grid lineGrid=\"0\" charGrid=\"0\" "
    "wonggojiFormat=\"0\"/><hp:startNum pageStartsOn=\"BOTH\" page=\"0\" pic=\"0\" tbl=\"0\" "
    "equation=\"0\"/><hp:visibility hideFirstHeader=\"0\" hideFirstFooter=\"0\" "
    "hideFirstMasterPage=\"0\" border=\"SHOW_ALL\" fill=\"SHOW_ALL\" hideFirstPageNum=\"0\" "
    "hideFirstEmptyLine=\"0\" showLineNumber=\"0\"/><hp:pagePr landscape=\"WIDELY\" "
    "width=\"59528\" height=\"84186\" gutterType=\"LEFT_ONLY\"><hp:margin header=\"4252\" "
    "footer=\"4252\" gutter=\"0\" left=\"8504\" right=\"8504\" top=\"5668\" "
    "bottom=\"4252\"/></hp:pagePr></hp:secPr><hp:ctrl><hp:colPr id=\"\" type=\"NEWSPAPER\" "
    "layout=\"LEFT\" colCount=\"1\" sameSz=\"1\" sameGap=\"0\"/></hp:ctrl>";

// Only `text` is escaped. `properties` goes in as markup, so it must be whole elements or empty.
// `char_style` must be an id that header() defines, 0 or 1. The text stays in one text element: a
// line feed in it starts no new paragraph.
std::string paragraph(std::size_t id, int char_style, const char* properties,
                      const std::string& text) {
  return "<hp:p id=\"" + std::to_string(id) +
         "\" paraPrIDRef=\"0\" styleIDRef=\"0\" pageBreak=\"0\" columnBreak=\"0\" "
         "merged=\"0\"><hp:run charPrIDRef=\"" +
         std::to_string(char_style) + "\">" + properties + "<hp:t>" + escape_xml_text(text) +
         "</hp:t></hp:run></hp:p>";
}

std::string section(const std::string& title, const std::vector<std::string>& paragraphs) {
  // The title paragraph is written even for an empty title or no paragraphs, because its run
  // carries the page size, margins and column setting of the whole section.
  std::string body = paragraph(0, 1, kSectionProperties, title);
  // The title holds id 0, so ids here start at 1 and stay unique: two paragraphs give 0, 1 and 2.
  for (std::size_t i = 0; i < paragraphs.size(); ++i)
    body += paragraph(i + 1, 0, "", paragraphs[i]);
  return std::string(kDeclaration) + "<hs:sec " + namespaces() + ">" + body + "</hs:sec>";
}

// `bold` is markup placed between the offset and underline elements: the bold element, or an empty
// string for a plain style.
std::string char_style(int id, int height, const char* bold) {
  // Both constants open with a space and close the tag, so an element name can stand directly
  // before them. Their seven attributes match the seven font languages in header().
  const char* kAll0 =
      " hangul=\"0\" latin=\"0\" hanja=\"0\" japanese=\"0\" other=\"0\" "
      "symbol=\"0\" user=\"0\"/>";
  const char* kAll100 =
      " hangul=\"100\" latin=\"100\" hanja=\"100\" japanese=\"100\" "
      "other=\"100\" symbol=\"100\" user=\"100\"/>";
  return "<hh:charPr id=\"" + std::to_string(id) + "\" height=\"" + std::to_string(height) +
         "\" textColor=\"#000000\" shadeColor=\"none\" useFontSpace=\"0\" useKerning=\"0\" "
         "symMark=\"NONE\" borderFillIDRef=\"1\"><hh:fontRef" +
         kAll0 + "<hh:ratio" + kAll100 + "<hh:spacing" + kAll0 + "<hh:relSz" + kAll100 +
         "<hh:offset" + kAll0 + bold +
         "<hh:underline type=\"NONE\" shape=\"SOLID\" color=\"#000000\"/><hh:strikeout "
         "shape=\"NONE\" color=\"#000000\"/><hh:outline type=\"NONE\"/><hh:shadow type=\"NONE\" "
         "color=\"#B2B2B2\" offsetX=\"10\" offsetY=\"10\"/></hh:charPr>";
}

// Defines every id the section refers to. Each itemCnt must equal the number of elements written
// inside it: 7 font faces for the seven languages, 2 for the two char_style calls, 1 for the other
// lists. A further style needs both its element and a higher count.
std::string header() {
  std::string faces;
  // Each language gets its own list with a single font of id 0, which is what the zeros of fontRef
  // in char_style() select.
  for (const char* language : {"HANGUL", "LATIN", "HANJA", "JAPANESE", "OTHER", "SYMBOL", "USER"}) {
    faces += std::string("<hh:fontface lang=\"") + language +
             "\" fontCnt=\"1\"><hh:font id=\"0\" face=\"맑은 고딕\" type=\"TTF\" "
             "isEmbedded=\"0\"/></hh:fontface>";
  }
  std::string borders;
  // The paragraph and character styles refer to this border fill by id 1; with all four sides of
  // type NONE it draws no frame around the text.
  for (const char* side : {"left", "right", "top", "bottom"}) {
    borders +=
        std::string("<hh:") + side + "Border type=\"NONE\" width=\"0.1 mm\" color=\"#000000\"/>";
  }
  // secCnt stands for the one section part. A second section would need this raised, plus a
  // manifest item, a spine reference and an entry of its own.
  return std::string(kDeclaration) + "<hh:head " + namespaces() +
         " version=\"1.4\" secCnt=\"1\"><hh:beginNum page=\"1\" footnote=\"1\" endnote=\"1\" "
         "pic=\"1\" tbl=\"1\" equation=\"1\"/><hh:refList><hh:fontfaces itemCnt=\"7\">" +
         faces +
         "</hh:fontfaces><hh:borderFills itemCnt=\"1\"><hh:borderFill id=\"1\" threeD=\"0\" "
         "shadow=\"0\" centerLine=\"NONE\" breakCellSeparateLine=\"0\"><hh:slash type=\"NONE\" "
         "Crooked=\"0\" isCounter=\"0\"/><hh:backSlash type=\"NONE\" Crooked=\"0\" "
         "isCounter=\"0\"/>" +
         borders +
         "<hh:diagonal type=\"SOLID\" width=\"0.1 mm\" color=\"#000000\"/></hh:borderFill>"
         "</hh:borderFills><hh:charProperties itemCnt=\"2\">" +
         char_style(0, 1000, "") + char_style(1, 1400, "<hh:bold/>") +
         "</hh:charProperties><hh:tabProperties itemCnt=\"1\"><hh:tabPr id=\"0\" "
         "autoTabLeft=\"0\" autoTabRight=\"0\"/></hh:tabProperties><hh:paraProperties "
         "itemCnt=\"1\"><hh:paraPr id=\"0\" tabPrIDRef=\"0\" condense=\"0\" fontLineHeight=\"0\" "
         "snapToGrid=\"1\" suppressLineNumbers=\"0\" checked=\"0\"><hh:align "
         "horizontal=\"JUSTIFY\" vertical=\"BASELINE\"/><hh:heading type=\"NONE\" idRef=\"0\" "
         "level=\"0\"/><hh:breakSetting breakLatinWord=\"KEEP_WORD\" "
         "breakNonLatinWord=\"KEEP_WORD\" widowOrphan=\"0\" keepWithNext=\"0\" keepLines=\"0\" "
         "pageBreakBefore=\"0\" lineWrap=\"BREAK\"/><hh:autoSpacing eAsianEng=\"0\" "
         "eAsianNum=\"0\"/><hh:margin><hc:intent value=\"0\" unit=\"HWPUNIT\"/><hc:left "
         "value=\"0\" unit=\"HWPUNIT\"/><hc:right value=\"0\" unit=\"HWPUNIT\"/><hc:prev "
         "value=\"0\" unit=\"HWPUNIT\"/><hc:next value=\"0\" unit=\"HWPUNIT\"/></hh:margin>"
         "<hh:lineSpacing type=\"PERCENT\" value=\"160\" unit=\"HWPUNIT\"/><hh:border "
         "borderFillIDRef=\"1\" offsetLeft=\"0\" offsetRight=\"0\" offsetTop=\"0\" "
         "offsetBottom=\"0\" connect=\"0\" ignoreMargin=\"0\"/></hh:paraPr></hh:paraProperties>"
         "<hh:styles itemCnt=\"1\"><hh:style id=\"0\" type=\"PARA\" name=\"바탕글\" "
         "engName=\"Normal\" paraPrIDRef=\"0\" charPrIDRef=\"0\" nextStyleIDRef=\"0\" "
         "langID=\"1042\" lockForm=\"0\"/></hh:styles></hh:refList><hh:compatibleDocument "
         "targetProgram=\"HWP201X\"><hh:layoutCompatibility/></hh:compatibleDocument>"
         "<hh:docOption><hh:linkinfo path=\"\" pageInherit=\"0\" footnoteInherit=\"0\"/>"
         "</hh:docOption><hh:trackchageConfig flags=\"0\"/></hh:head>";
}

// Each href must equal an entry name in build_simple_hwpx, and each idref in the spine must equal
// an item id. The spine gives the header before the section; the settings are listed as an item
// but have no place in it.
std::string package_description(const std::string& title) {
  return std::string(kDeclaration) + "<opf:package " + namespaces() +
         " version=\"\" unique-identifier=\"\" id=\"\"><opf:metadata><opf:title>" +
         escape_xml_text(title) +
         "</opf:title><opf:language>ko</opf:language></opf:metadata><opf:manifest><opf:item "
         "id=\"header\" href=\"Contents/header.xml\" media-type=\"application/xml\"/><opf:item "
         "id=\"section0\" href=\"Contents/section0.xml\" media-type=\"application/xml\"/>"
         "<opf:item id=\"settings\" href=\"settings.xml\" media-type=\"application/xml\"/>"
         "</opf:manifest><opf:spine><opf:itemref idref=\"header\" linear=\"yes\"/><opf:itemref "
         "idref=\"section0\" linear=\"yes\"/></opf:spine></opf:package>";
}

// Binds hv by itself rather than through namespaces(), as its single element uses no other prefix.
std::string version() {
  return std::string(kDeclaration) + "<hv:HCFVersion xmlns:hv=\"" + kVersionNs +
         "\" tagetApplication=\"WORDPROCESSOR\" major=\"5\" minor=\"1\" micro=\"0\" "
         "buildNumber=\"1\" os=\"1\" xmlVersion=\"1.4\" application=\"Hancom Office Hangul\" "
         "appVersion=\"11, 0, 0, 0\"/>";
}

// Puts the caret at position 0 of paragraph 0, the id that section() gives the title.
std::string settings() {
  return std::string(kDeclaration) + "<ha:HWPApplicationSetting xmlns:ha=\"" + kAppNs +
         "\" xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\"><ha:CaretPosition "
         "listIDRef=\"0\" paraIDRef=\"0\" pos=\"0\"/></ha:HWPApplicationSetting>";
}

// The full path must match the entry name of package_description() in build_simple_hwpx, since
// this is how a reader gets from the container to the document.
std::string container() {
  return std::string(kDeclaration) +
         "<ocf:container xmlns:ocf=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
         "xmlns:hpf=\"" +
         kHpfNs +
         "\"><ocf:rootfiles><ocf:rootfile full-path=\"Contents/content.hpf\" "
         "media-type=\"application/hwpml-package+xml\"/></ocf:rootfiles></ocf:container>";
}

// A root element without entries; the parts are listed in package_description() instead.
std::string manifest() {
  return std::string(kDeclaration) +
         "<odf:manifest xmlns:odf=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"/>";
}

}  // namespace

Result<std::string> build_simple_hwpx(const std::string& title,
                                      const std::vector<std::string>& paragraphs) {
  // `parts` and `names` are matched by index, so both must be reordered or extended together.
  const std::string parts[] = {version(),   header(),   section(title, paragraphs), settings(),
                               container(), manifest(), package_description(title)};
  const char* names[] = {"version.xml",         "Contents/header.xml",    "Contents/section0.xml",
                         "settings.xml",        "META-INF/container.xml", "META-INF/manifest.xml",
                         "Contents/content.hpf"};
  std::vector<PackageEntry> entries(1);
  // The container's media type comes first and stored, as the container layout requires.
  static const char kMimeType[] = "application/hwp+zip";
  entries[0].name = "mimetype";
  // The size less one drops the terminating NUL, leaving the 19 characters of the media type as
  // the entry's exact content.
  entries[0].bytes = std::string_view(kMimeType, sizeof kMimeType - 1);
  entries[0].stored = true;
  // The bound 7 is the length of both arrays and has to grow with them, or an added part would be
  // left out.
  for (std::size_t i = 0; i < 7; ++i) {
    PackageEntry entry;
    entry.name = names[i];
    entry.bytes = parts[i];
    entries.push_back(std::move(entry));
  }
  // The source is empty because no entry is copied from an existing package; compare
  // replace_package_part, which passes one.
  return write_package_entries(entries, {});
}

}  // namespace mireudam::office
