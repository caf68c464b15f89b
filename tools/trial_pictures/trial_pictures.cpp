// Draws the two pictures of the trial's files shelf: a chalkboard photo of a calculus lesson
// (960 x 540) and a handwritten club worksheet (720 x 900) that names the twentieth homeroom
// student. Both are written as 8-bit RGB PNG files (no alpha) into the folder given, normally
// assets/trial/. The fonts come from Debian's fonts-nanum and fonts-nanum-extra; the pictures
// are committed, so a build never needs them. Run through scripts/trial-pictures.sh.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "trial/seed_people.h"

namespace {

// Pango draws with a substitute font when a family is not installed and reports no error, so the
// tool would still return 0 but the pictures would look different.
constexpr const char* kChalkFont = "Nanum Pen Script";
constexpr const char* kHandFont = "Nanum Pen Script";
constexpr const char* kPrintFont = "NanumGothic";

// Each part runs from 0 to 1, as cairo takes it.
struct Colour {
  double r, g, b;
};

// Places the top left corner of the text's layout, not its baseline, at (x, y). The size is in
// pixels, since no caller scales its context. The colour stays set on cr afterwards, so code that
// draws shapes next has to set its own.
void text_at(cairo_t* cr, const std::string& text, const char* family, int size, bool bold,
             double x, double y, Colour colour) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, family);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// The caller still owns the surface and frees it whether or not the write succeeds. Passing
// path.c_str() to cairo relies on paths being made of char, as on Linux.
bool write_png(cairo_surface_t* surface, const std::filesystem::path& path) {
  cairo_surface_flush(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), cairo_status_to_string(status));
    return false;
  }
  return true;
}

void board_background(cairo_t* cr, int width, int height) {
  cairo_pattern_t* light = cairo_pattern_create_radial(width * 0.45, height * 0.4, 40,
                                                       width * 0.5, height * 0.5, width * 0.7);
  cairo_pattern_add_color_stop_rgb(light, 0, 0.20, 0.36, 0.27);
  cairo_pattern_add_color_stop_rgb(light, 1, 0.11, 0.22, 0.16);
  cairo_set_source(cr, light);
  cairo_paint(cr);
  cairo_pattern_destroy(light);
  // The wooden frame and the chalk ledge.
  cairo_set_source_rgb(cr, 0.42, 0.29, 0.17);
  cairo_set_line_width(cr, 18);
  cairo_rectangle(cr, 9, 9, width - 18, height - 18);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.50, 0.36, 0.22);
  // Drawn after the frame because it covers the frame's bottom side.
  cairo_rectangle(cr, 0, height - 26, width, 26);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.92);
  // On a board 540 high the stick takes rows 506 to 514 and the ledge starts at row 514, so the
  // stick appears to rest on it.
  cairo_rectangle(cr, 700, height - 34, 46, 9);
  cairo_fill(cr);
  // Faint smudges of old chalk.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.05);
  for (int i = 0; i < 6; ++i) {
    cairo_arc(cr, 120 + i * 140, 120 + (i % 3) * 110, 60 + (i % 2) * 25, 0, 2 * M_PI);
    // Filling inside the loop empties the path each time; otherwise cairo would join each circle
    // to the next with a line.
    cairo_fill(cr);
  }
}

// Draws the axes, curve and turning points around the origin (ox, oy), with unit pixels to one
// step on either axis. The formula and the labels repeat the example that draw_board writes out,
// so they have to change together.
void cubic_sketch(cairo_t* cr, double ox, double oy, double unit, Colour chalk) {
  cairo_set_source_rgb(cr, chalk.r, chalk.g, chalk.b);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, ox - 1.6 * unit, oy);
  cairo_line_to(cr, ox + 3.4 * unit, oy);
  cairo_move_to(cr, ox, oy + 2.8 * unit);
  cairo_line_to(cr, ox, oy - 2.8 * unit);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.98, 0.86, 0.45);
  cairo_set_line_width(cr, 3);
  // The range is symmetric about x = 1, where the curve crosses the axis: y runs from about -2.96
  // to 2.96, slightly beyond the ends of the y axis at 2.8.
  for (double x = -1.1; x <= 3.1; x += 0.02) {
    const double y = x * x * x - 3 * x * x + 2;
    const double px = ox + x * unit;
    // Cairo's y grows downwards, hence the minus: with oy = 290 and unit = 58, the maximum at y =
    // 2 lands on 174.
    const double py = oy - y * unit;
    // The comparison is exact on the first pass, as x still holds the same literal.
    if (x == -1.1) cairo_move_to(cr, px, py);
    else cairo_line_to(cr, px, py);
  }
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, chalk.r, chalk.g, chalk.b);
  cairo_arc(cr, ox, oy - 2 * unit, 4, 0, 2 * M_PI);
  // Cairo links the two arcs with a line, but the fill closes back along that same line, so it
  // encloses no area and only two dots show.
  cairo_arc(cr, ox + 2 * unit, oy + 2 * unit, 4, 0, 2 * M_PI);
  cairo_fill(cr);
  text_at(cr, "극대 (0, 2)", kChalkFont, 22, false, ox + 8, oy - 2 * unit - 30, chalk);
  text_at(cr, "극소 (2, −2)", kChalkFont, 22, false, ox + 2 * unit - 40, oy + 2 * unit + 6, chalk);
  text_at(cr, "x", kChalkFont, 22, false, ox + 3.4 * unit + 4, oy - 14, chalk);
  text_at(cr, "y", kChalkFont, 22, false, ox + 6, oy - 2.8 * unit - 10, chalk);
}

bool draw_board(const std::filesystem::path& path) {
  constexpr int kWidth = 960, kHeight = 540;
  // This format has no alpha channel, which is why the PNG comes out as plain RGB.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  board_background(cr, kWidth, kHeight);
  const Colour chalk{0.96, 0.96, 0.93};
  const Colour blue{0.66, 0.84, 0.98};
  text_at(cr, "미적분Ⅰ 도함수의 활용 — 증가·감소", kChalkFont, 40, false, 40, 30, chalk);
  text_at(cr, "10/28(수) 3교시", kChalkFont, 28, false, 760, 40, chalk);
  cairo_set_source_rgb(cr, chalk.r, chalk.g, chalk.b);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, 40, 88);
  cairo_line_to(cr, 600, 88);
  cairo_stroke(cr);
  const char* lines[] = {
      "예) f(x) = x³ − 3x² + 2",
      "f′(x) = 3x² − 6x = 3x(x − 2)",
      "f′(x) = 0  →  x = 0, x = 2",
      "x < 0, x > 2 : f′(x) > 0  증가 ↗",
      "0 < x < 2 : f′(x) < 0  감소 ↘",
      "극댓값 f(0) = 2,  극솟값 f(2) = −2",
  };
  // Six lines at a step of 50 end with one at 358; a seventh at 408 would run into the note at
  // 432.
  double y = 108;
  for (const char* line : lines) {
    text_at(cr, line, kChalkFont, 31, false, 48, y, chalk);
    y += 50;
  }
  text_at(cr, "다음 시간: 최대·최소와 최적화 문제 (교과서 p.92)", kChalkFont, 27, false, 48, 432,
          blue);
  cubic_sketch(cr, 690, 290, 58, chalk);
  // The surface holds its own reference, so it outlives the context and can still be written.
  cairo_destroy(cr);
  const bool written = write_png(surface, path);
  cairo_surface_destroy(surface);
  return written;
}

bool draw_worksheet(const std::filesystem::path& path, const std::string& student) {
  constexpr int kWidth = 720, kHeight = 900;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.99, 0.98, 0.95);
  cairo_paint(cr);
  const Colour ink{0.10, 0.10, 0.12};
  const Colour pencil{0.16, 0.20, 0.38};
  // The printed head: clear type, so that the name can be read and masked.
  text_at(cr, "수학탐구부 활동지 — 피보나치수열과 황금비", kPrintFont, 30, true, 40, 36, ink);
  text_at(cr, "2026학년도 2학기 · 가상고등학교", kPrintFont, 28, true, 40, 96, ink);
  text_at(cr, "2학년 2반   이름: " + student, kPrintFont, 28, true, 40, 150, ink);
  // Ruled lines of the answer area.
  cairo_set_source_rgb(cr, 0.70, 0.80, 0.92);
  cairo_set_line_width(cr, 1);
  // Gives 13 rules, from 290 to 842. The step has to match that of the handwriting below.
  for (double y = 290; y < kHeight - 30; y += 46) {
    cairo_move_to(cr, 40, y);
    cairo_line_to(cr, kWidth - 40, y);
  }
  cairo_stroke(cr);
  const char* lines[] = {
      "1. 피보나치수열: 1, 1, 2, 3, 5, 8, 13, 21, 34, 55 …",
      "   앞의 두 수를 더하면 다음 수가 된다.",
      "2. 해바라기 씨앗은 두 방향 나선으로 배열된다.",
      "   세어 보니 34개와 55개 — 이웃한 피보나치 수!",
      "3. 이웃한 항의 비: 8/5 = 1.6, 13/8 = 1.625,",
      "   21/13 ≈ 1.615, 55/34 ≈ 1.618 → 황금비에 가까워진다.",
      "4. 궁금한 점: 왜 식물은 이런 배열을 할까?",
      "   씨앗을 가장 빽빽하게 채우는 방법일까?",
      "5. 느낀 점: 수학 규칙이 자연 속에 숨어 있어서",
      "   신기했다. 솔방울도 세어 보고 싶다.",
  };
  // Each line of writing starts 38 pixels above its rule: 252 over 290, 298 over 336. The ten
  // lines leave the last three rules empty.
  double y = 252;
  for (const char* line : lines) {
    text_at(cr, line, kHandFont, 30, false, 48, y, pencil);
    y += 46;
  }
  cairo_destroy(cr);
  const bool written = write_png(surface, path);
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  // Counted from 0, so index 19 is the twentieth name; the list must hold at least 20.
  const std::string student(mireudam::trial::kHomeroomNames[19]);
  // Both pictures are tried before the results are combined, so a failed board does not stop the
  // worksheet. The folder is not created here.
  const bool board = draw_board(folder / "board.png");
  const bool worksheet = draw_worksheet(folder / "worksheet.png", student);
  return board && worksheet ? 0 : 1;
}
