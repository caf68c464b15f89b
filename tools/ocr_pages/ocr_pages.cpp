// Draws the rendered pages the OCR tests read (tests/fixtures/ocr/pages/): printed Korean forms
// and worksheets with roster names in header lines, bordered rows, running text and a class
// table; the bordered page turned by each quarter turn and once more photo-like (serif font, gray
// paper, noise, a slight blur and skew); a tall page sent in two parts; a page without names and
// one of pen scribbles. Each page is a JPEG with a sidecar <page>.json:
//   {"size": [W, H], "turned": k, "font": "...", "parts": [[top, bottom], ...],
//    "items": [{"kind": "name"|"number"|"phone"|"label"|"text"|"rule"|"cell", "text": "...",
//               "box": [x, y, w, h]}]}
// with boxes in the stored picture's pixels, and roster.json names the class. Fonts come from
// Debian's fonts-noto-cjk and fonts-nanum; the pages are committed, so the tests need no fonts.
// With a second folder it also draws the scan tests' pages of one form there
// (tests/fixtures/scan/pages/). Run through scripts/ocr-pages.sh.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ocr/picture_codec.h"
#include "ocr/quarter_turns.h"

namespace {

namespace fs = std::filesystem;
using mireudam::ocr::RgbPicture;

constexpr const char* kSans = "Noto Sans CJK KR";
constexpr const char* kSerif = "NanumMyeongjo";
constexpr int kWidth = 1240;
constexpr int kHeight = 1754;

struct Item {
  std::string kind;
  std::string text;
  double x, y, w, h;
};

struct Page {
  std::string name;
  int width = kWidth;
  int height = kHeight;
  const char* font = kSans;
  std::vector<Item> items;
  std::vector<std::pair<int, int>> parts;
};

struct Piece {
  std::string text;
  std::string kind;  // "" for text that is not recorded on its own
};

// Draws one line made of pieces separated by spaces at (x, y) and records each piece's box.
void draw_line(cairo_t* cr, Page& page, const std::vector<Piece>& pieces, double x, double y,
               int size) {
  std::string line;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const Piece& piece : pieces) {
    if (!line.empty()) line += ' ';
    ranges.emplace_back(line.size(), line.size() + piece.text.size());
    line += piece.text;
  }
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string(page.font);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, line.c_str(), -1);
  cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].kind.empty()) continue;
    PangoRectangle from, to;
    pango_layout_index_to_pos(layout, static_cast<int>(ranges[i].first), &from);
    pango_layout_index_to_pos(layout, static_cast<int>(ranges[i].second) - 1, &to);
    const double left = x + from.x / double(PANGO_SCALE);
    const double right = x + (to.x + to.width) / double(PANGO_SCALE);
    // The ink's height of the line: names and numbers sit within it.
    page.items.push_back({pieces[i].kind, pieces[i].text, left, y + ink.y, right - left,
                          double(ink.height)});
  }
  pango_font_description_free(font);
  g_object_unref(layout);
}

void rule(cairo_t* cr, Page& page, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  page.items.push_back({"rule", "", x, y, w, h});
}

void cell(cairo_t* cr, Page& page, double x, double y, double w, double h) {
  constexpr double t = 3;
  rule(cr, page, x, y, w, t);
  rule(cr, page, x, y + h - t, w, t);
  rule(cr, page, x, y, t, h);
  rule(cr, page, x + w - t, y, t, h);
  page.items.push_back({"cell", "", x, y, w, h});
}

const std::vector<std::string> kBody = {
    "오늘은 광합성의 원리에 대하여 알아보고 실험 결과를 정리합니다.",
    "식물의 잎에서 빛을 받아 양분을 만드는 과정을 관찰하였습니다.",
    "모둠별로 실험 방법을 의논하고 결과를 표로 나타내어 봅시다.",
    "다음 시간에는 호흡과 광합성의 관계를 함께 생각해 보겠습니다.",
};

void body(cairo_t* cr, Page& page, double y, int size = 34) {
  for (std::size_t i = 0; i < kBody.size(); ++i) {
    // Every line records its first word, so a check can see the page was not painted over.
    const std::string first = kBody[i].substr(0, kBody[i].find(' '));
    draw_line(cr, page, {{first, "text"}, {kBody[i].substr(first.size() + 1), ""}}, 110,
              y + i * 70.0, size);
  }
}

void header_page(cairo_t* cr, Page& page) {
  draw_line(cr, page, {{"이름", "label"}, {"홍길동", "name"}, {"번호", "label"}, {"3", ""}}, 110,
            120, 40);
  draw_line(cr, page, {{"과학", "text"}, {"탐구", "text"}, {"활동지", ""}}, 110, 240, 44);
  body(cr, page, 360);
}

// A worksheet form of the scan tests: its heading (words of three letters or more, as the top
// words of a page reading are) on every page; the first page of each student's set carries the
// name and number line under it, the page after it only the heading.
void form_heading(cairo_t* cr, Page& page) {
  draw_line(cr, page, {{"과학탐구", "text"}, {"활동지", "text"}, {"관찰기록", "text"}}, 110, 90, 44);
}

void form_header_page(cairo_t* cr, Page& page, const std::string& name, int number) {
  form_heading(cr, page);
  draw_line(cr, page,
            {{"이름", "label"}, {name, "name"}, {"번호", "label"}, {std::to_string(number), "number"}},
            110, 200, 40);
  body(cr, page, 360);
}

void form_follow_page(cairo_t* cr, Page& page) {
  form_heading(cr, page);
  body(cr, page, 260);
}

// A form whose header is two ruled cells holding a student number and a name, with no label
// words beside them: a form the scan can read only from boxes the teacher draws.
void form_unlabelled_page(cairo_t* cr, Page& page, const std::string& name, const std::string& code) {
  form_heading(cr, page);
  cell(cr, page, 100, 190, 300, 90);
  cell(cr, page, 397, 190, 420, 90);
  draw_line(cr, page, {{code, "number"}}, 140, 212, 36);
  draw_line(cr, page, {{name, "name"}}, 440, 212, 36);
  body(cr, page, 360);
}

void bordered_page(cairo_t* cr, Page& page) {
  draw_line(cr, page, {{"과학", "text"}, {"탐구", "text"}, {"보고서", ""}}, 110, 90, 44);
  cell(cr, page, 100, 200, 500, 90);
  cell(cr, page, 597, 200, 540, 90);
  draw_line(cr, page, {{"학번", "label"}, {"20307", "number"}}, 130, 222, 36);
  draw_line(cr, page, {{"이름", "label"}, {"김민준", "name"}}, 630, 222, 36);
  draw_line(cr, page, {{"모둠장", ""}, {"박서연", "name"}, {"학생이", ""}, {"실험을", "text"},
                       {"이끌었습니다.", ""}},
            110, 360, 34);
  draw_line(cr, page,
            {{"보호자", "label"}, {"연락처", "label"}, {"010-2345-6789", "phone"}}, 110, 440, 34);
  body(cr, page, 560);
}

void class_sheet(cairo_t* cr, Page& page, const nlohmann::json& roster) {
  draw_line(cr, page, {{"독서", "text"}, {"활동", "text"}, {"명렬표", ""}}, 110, 90, 44);
  const double left = 100, top = 200, row = 90;
  const double columns[] = {160, 400, 540};
  const char* heads[] = {"번호", "이름", "비고"};
  double x = left;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 7; ++r) cell(cr, page, x, top + r * (row - 3), columns[c], row);
    x += columns[c] - 3;
  }
  x = left;
  for (int c = 0; c < 3; ++c) {
    draw_line(cr, page, {{heads[c], "label"}}, x + 30, top + 22, 36);
    x += columns[c] - 3;
  }
  for (int r = 0; r < 6; ++r) {
    const auto& student = roster["students"][r];
    const double y = top + (r + 1) * (row - 3) + 22;
    draw_line(cr, page, {{std::to_string(student["number"].get<int>()), ""}}, left + 30, y, 36);
    draw_line(cr, page, {{student["name"].get<std::string>(), "name"}}, left + 187, y, 36);
  }
  body(cr, page, 900, 32);
}

void tall_page(cairo_t* cr, Page& page) {
  draw_line(cr, page, {{"이름", "label"}, {"이서준", "name"}}, 110, 120, 40);
  body(cr, page, 260);
  body(cr, page, 1400);
  draw_line(cr, page, {{"확인", "text"}, {"교사", "label"}, {"윤하늘", "name"}}, 110, 2900, 40);
}

void plain_page(cairo_t* cr, Page& page) {
  draw_line(cr, page, {{"수학", "text"}, {"익힘", "text"}, {"문제", ""}}, 110, 90, 44);
  body(cr, page, 240);
}

void scribbles(cairo_t* cr, Page&) {
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.35);
  cairo_set_line_width(cr, 5);
  unsigned seed = 7;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % 1000 / 1000.0;
  };
  for (int s = 0; s < 28; ++s) {
    double x = 150 + next() * 900, y = 150 + next() * 1400;
    cairo_move_to(cr, x, y);
    for (int k = 0; k < 6; ++k) {
      x += (next() - 0.5) * 160;
      y += (next() - 0.5) * 120;
      cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
  }
}

RgbPicture picture_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  RgbPicture picture;
  picture.width = static_cast<std::uint32_t>(cairo_image_surface_get_width(surface));
  picture.height = static_cast<std::uint32_t>(cairo_image_surface_get_height(surface));
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      std::uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      std::uint8_t* out = picture.pixels.data() + (y * picture.width + x) * 3;
      out[0] = (pixel >> 16) & 0xFF;
      out[1] = (pixel >> 8) & 0xFF;
      out[2] = pixel & 0xFF;
    }
  }
  return picture;
}

// Gray paper with seeded noise and a 3 × 3 blur, as a phone photo of a print looks.
void photo_like(RgbPicture& picture) {
  unsigned seed = 11;
  for (std::uint8_t& value : picture.pixels) {
    seed = seed * 1103515245u + 12345u;
    const int noise = static_cast<int>((seed >> 16) % 25) - 12;
    value = static_cast<std::uint8_t>(std::clamp(value * 85 / 100 + 20 + noise, 0, 255));
  }
  const RgbPicture before = picture;
  const auto w = picture.width, h = picture.height;
  for (std::uint32_t y = 1; y + 1 < h; ++y) {
    for (std::uint32_t x = 1; x + 1 < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) sum += before.pixels[((y + dy) * w + x + dx) * 3 + c];
        }
        picture.pixels[(y * w + x) * 3 + c] = static_cast<std::uint8_t>(sum / 9);
      }
    }
  }
}

Item turned_item(const Item& item, int turns, double width, double height) {
  Item out = item;
  switch (turns % 4) {
    case 1: out.x = height - item.y - item.h; out.y = item.x; std::swap(out.w, out.h); break;
    case 2: out.x = width - item.x - item.w; out.y = height - item.y - item.h; break;
    case 3: out.x = item.y; out.y = width - item.x - item.w; std::swap(out.w, out.h); break;
    default: break;
  }
  return out;
}

// The upright box around an item turned by `degrees` about (cx, cy).
Item skewed_item(const Item& item, double degrees, double cx, double cy) {
  const double a = degrees * M_PI / 180, s = std::sin(a), c = std::cos(a);
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  for (const auto& [px, py] : {std::pair{item.x, item.y}, {item.x + item.w, item.y},
                               {item.x, item.y + item.h}, {item.x + item.w, item.y + item.h}}) {
    const double x = cx + c * (px - cx) - s * (py - cy), y = cy + s * (px - cx) + c * (py - cy);
    left = std::min(left, x), top = std::min(top, y);
    right = std::max(right, x), bottom = std::max(bottom, y);
  }
  Item out = item;
  out.x = left, out.y = top, out.w = right - left, out.h = bottom - top;
  return out;
}

template <class Draw>
bool render(const fs::path& folder, Page page, Draw draw, int turns = 0, double skew = 0,
            bool photo = false) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.width, page.height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (skew != 0) {
    cairo_translate(cr, page.width / 2.0, page.height / 2.0);
    cairo_rotate(cr, skew * M_PI / 180);
    cairo_translate(cr, -page.width / 2.0, -page.height / 2.0);
  }
  draw(cr, page);
  cairo_destroy(cr);
  RgbPicture picture = picture_of(surface);
  cairo_surface_destroy(surface);
  if (photo) photo_like(picture);
  std::vector<Item> items;
  for (const Item& item : page.items) {
    const Item upright = skew != 0 ? skewed_item(item, skew, page.width / 2.0, page.height / 2.0)
                                   : item;
    items.push_back(turned_item(upright, turns, page.width, page.height));
  }
  picture = mireudam::ocr::rotate_quarter_turns(picture, static_cast<std::uint8_t>(turns));
  auto jpeg = mireudam::ocr::encode_jpeg(picture);
  if (!jpeg) {
    std::fprintf(stderr, "%s: %s\n", page.name.c_str(), jpeg.error().c_str());
    return false;
  }
  std::ofstream(folder / (page.name + ".jpg"), std::ios::binary) << *jpeg;
  nlohmann::ordered_json sidecar;
  sidecar["size"] = {picture.width, picture.height};
  sidecar["turned"] = turns;
  sidecar["font"] = page.font;
  if (page.parts.empty()) page.parts = {{0, static_cast<int>(picture.height)}};
  sidecar["parts"] = page.parts;
  sidecar["items"] = nlohmann::ordered_json::array();
  for (const Item& item : items) {
    sidecar["items"].push_back({{"kind", item.kind},
                                {"text", item.text},
                                {"box", {std::lround(item.x), std::lround(item.y),
                                         std::lround(item.w), std::lround(item.h)}}});
  }
  std::ofstream(folder / (page.name + ".json")) << sidecar.dump(1) << '\n';
  return true;
}

nlohmann::json roster() {
  return {{"students",
           {{{"id", "st-01"}, {"name", "홍길동"}, {"number", 3}, {"code", "20303"}},
            {{"id", "st-02"}, {"name", "김민준"}, {"number", 7}, {"code", "20307"}},
            {{"id", "st-03"}, {"name", "박서연"}, {"number", 11}, {"code", "20311"}},
            {{"id", "st-04"}, {"name", "이서준"}, {"number", 14}, {"code", "20314"}},
            {{"id", "st-05"}, {"name", "최지우"}, {"number", 18}, {"code", "20318"}},
            {{"id", "st-06"}, {"name", "정하은"}, {"number", 22}, {"code", "20322"}}}},
          {"teacher", "윤하늘"},
          {"school", "미르고등학교"}};
}

}  // namespace

// The scan tests' pages of one form: three header pages, each with another student, and a
// page that repeats the heading without the name and number line; and a page of a form whose
// number and name cells carry no labels.
bool render_form_pages(const fs::path& folder, const nlohmann::json& class_roster) {
  fs::create_directories(folder);
  std::ofstream(folder / "roster.json") << class_roster.dump(1) << '\n';
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json& student = class_roster["students"][i];
    const std::string name = student["name"];
    const int number = student["number"];
    ok = render(folder, Page{"form_header" + std::to_string(i + 1)},
                [&](cairo_t* cr, Page& page) { form_header_page(cr, page, name, number); }) &&
         ok;
  }
  ok = render(folder, Page{"form_follow"}, form_follow_page) && ok;
  const nlohmann::json& student = class_roster["students"][3];
  const std::string name = student["name"];
  const std::string code = student["code"];
  return render(folder, Page{"form_unlabelled"},
                [&](cairo_t* cr, Page& page) { form_unlabelled_page(cr, page, name, code); }) &&
         ok;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> [<form pages folder>]\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  const nlohmann::json class_roster = roster();
  std::ofstream(folder / "roster.json") << class_roster.dump(1) << '\n';
  bool ok = render(folder, Page{"header"}, header_page);
  ok = render(folder, Page{"bordered"}, bordered_page) && ok;
  for (int turns = 1; turns < 4; ++turns) {
    ok = render(folder, Page{"bordered_turn" + std::to_string(turns)}, bordered_page, turns) && ok;
  }
  ok = render(folder, Page{"class_sheet"},
              [&](cairo_t* cr, Page& page) { class_sheet(cr, page, class_roster); }) && ok;
  Page photo{"bordered_photo"};
  photo.font = kSerif;
  ok = render(folder, photo, bordered_page, 0, 1.5, true) && ok;
  Page tall{"tall"};
  tall.height = 3200;
  tall.parts = {{0, 1700}, {1600, 3200}};
  ok = render(folder, tall, tall_page) && ok;
  ok = render(folder, Page{"no_names"}, plain_page) && ok;
  ok = render(folder, Page{"scribbles"}, scribbles) && ok;
  if (argc == 3) ok = render_form_pages(argv[2], class_roster) && ok;
  return ok ? 0 : 1;
}
