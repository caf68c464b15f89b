// The dark counts of the blank-band search (blankBand.ts's `darkCounts`), compiled to WebAssembly
// for the band worker: the same integer steps, value for value, written so that the compiler
// works on whole rows at a time. Grey levels (77 R + 150 G + 29 B) >> 8; a 3 × 3 box blur with
// repeated edges, floor((sum + 4) / 9); each pixel dark when the brightest blurred pixel of its
// 8 × 8 block and the eight blocks around it is at least 12 above it; runs of 48 or more dark
// pixels along a row or a column left out as ruled lines (a column run's pixels that a row run
// already took off excepted).
//
// No C library: the caller grows the memory to `bytes_needed`, writes the RGBA picture at
// `picture_at` and calls `count`, which answers where the row counts are.
#include <stddef.h>
#include <stdint.h>

enum { DARK_STEP = 12, BLOCK = 8, RULE_RUN = 48 };

extern unsigned char __heap_base;

static uintptr_t aligned(uintptr_t at) { return (at + 15) & ~(uintptr_t)15; }

static size_t picture_bytes(uint32_t width, uint32_t height) { return (size_t)width * height * 4; }

static uint32_t blocks_of(uint32_t side) { return (side + BLOCK - 1) / BLOCK; }

// The counts, then the blurred picture and its ruled marks, the block brightness, and the rows
// worked on.
static uintptr_t counts_at(uint32_t width, uint32_t height) {
  return aligned((uintptr_t)&__heap_base + picture_bytes(width, height) + 15);
}

__attribute__((export_name("picture_at"))) uintptr_t picture_at(void) {
  return aligned((uintptr_t)&__heap_base);
}

__attribute__((export_name("bytes_needed"))) size_t bytes_needed(uint32_t width, uint32_t height) {
  const size_t pixels = (size_t)width * height;
  const size_t blocks = (size_t)blocks_of(width) * blocks_of(height);
  return counts_at(width, height) + (size_t)height * 4 + 2 * pixels + 2 * blocks +
         (size_t)width * (3 * 2 + 4 + 4) + 16 * 12;
}

static void fill(uint8_t* to, uint8_t value, size_t n) {
  for (size_t i = 0; i < n; i++) to[i] = value;
}

// Row y's grey levels summed over each pixel and its left and right neighbours.
static void row_sums(const uint32_t* words, uint32_t width, uint32_t y, uint8_t* grey, uint16_t* out) {
  const uint32_t* row = words + (size_t)y * width;
  for (uint32_t x = 0; x < width; x++) {
    const uint32_t v = row[x];
    grey[x] = (uint8_t)((77u * (v & 255) + 150u * ((v >> 8) & 255) + 29u * ((v >> 16) & 255)) >> 8);
  }
  if (width == 1) {
    out[0] = (uint16_t)(3 * grey[0]);
    return;
  }
  out[0] = (uint16_t)(2 * grey[0] + grey[1]);
  for (uint32_t x = 1; x + 1 < width; x++) out[x] = (uint16_t)(grey[x - 1] + grey[x] + grey[x + 1]);
  out[width - 1] = (uint16_t)(grey[width - 2] + 2 * grey[width - 1]);
}

// The blurred picture, and the brightest blurred pixel of every block.
static void blur_and_blocks(const uint32_t* words, uint32_t width, uint32_t height, uint8_t* blur,
                            uint8_t* own, uint8_t* grey, uint16_t* up, uint16_t* here, uint16_t* down,
                            uint8_t* most) {
  const uint32_t bw = blocks_of(width);
  fill(most, 0, width);
  row_sums(words, width, 0, grey, here);
  for (uint32_t x = 0; x < width; x++) up[x] = here[x];
  for (uint32_t y = 0; y < height; y++) {
    if (y + 1 < height)
      row_sums(words, width, y + 1, grey, down);
    else
      for (uint32_t x = 0; x < width; x++) down[x] = here[x];
    uint8_t* line = blur + (size_t)y * width;
    for (uint32_t x = 0; x < width; x++) {
      // floor((sum + 4) / 9) for every sum of nine grey levels.
      const uint8_t v = (uint8_t)((((uint32_t)up[x] + here[x] + down[x] + 4) * 7282u) >> 16);
      line[x] = v;
      most[x] = v > most[x] ? v : most[x];
    }
    if ((y & (BLOCK - 1)) == BLOCK - 1 || y + 1 == height) {
      uint8_t* blocks = own + (size_t)(y / BLOCK) * bw;
      for (uint32_t x0 = 0, b = 0; x0 < width; x0 += BLOCK, b++) {
        const uint32_t x1 = x0 + BLOCK < width ? x0 + BLOCK : width;
        uint8_t brightest = 0;
        for (uint32_t x = x0; x < x1; x++) brightest = most[x] > brightest ? most[x] : brightest;
        blocks[b] = brightest;
      }
      fill(most, 0, width);
    }
    uint16_t* done = up;
    up = here;
    here = down;
    down = done;
  }
}

// Each block's local brightness: the brightest of the block and the blocks around it.
static void block_brightness(const uint8_t* own, uint32_t bw, uint32_t bh, uint8_t* around) {
  for (uint32_t by = 0; by < bh; by++)
    for (uint32_t bx = 0; bx < bw; bx++) {
      uint8_t brightest = 0;
      for (uint32_t ny = by ? by - 1 : 0; ny <= by + 1 && ny < bh; ny++)
        for (uint32_t nx = bx ? bx - 1 : 0; nx <= bx + 1 && nx < bw; nx++)
          if (own[ny * bw + nx] > brightest) brightest = own[ny * bw + nx];
      around[by * bw + bx] = brightest;
    }
}

// A column run that ended above row `end`: taken off the counts of its rows, but where a row run
// took the pixel off already.
static void end_column_run(uint32_t* counts, const uint8_t* ruled, uint32_t width, uint32_t x,
                           uint32_t end, uint32_t length) {
  for (uint32_t k = end - length; k < end; k++)
    if (ruled[(size_t)k * width + x] == 0) counts[k]--;
}

__attribute__((export_name("count"))) uint32_t* count(uint32_t width, uint32_t height) {
  uint32_t* counts = (uint32_t*)counts_at(width, height);
  for (uint32_t y = 0; y < height; y++) counts[y] = 0;
  if (width == 0 || height == 0) return counts;
  const uint32_t bw = blocks_of(width), bh = blocks_of(height);
  const size_t pixels = (size_t)width * height;
  uint8_t* blur = (uint8_t*)aligned((uintptr_t)(counts + height));
  uint8_t* ruled = blur + pixels;
  uint8_t* own = (uint8_t*)aligned((uintptr_t)(ruled + pixels));
  uint8_t* around = (uint8_t*)aligned((uintptr_t)(own + (size_t)bw * bh));
  uint16_t* up = (uint16_t*)aligned((uintptr_t)(around + (size_t)bw * bh));
  uint16_t* here = (uint16_t*)aligned((uintptr_t)(up + width));
  uint16_t* down = (uint16_t*)aligned((uintptr_t)(here + width));
  uint32_t* column_run = (uint32_t*)aligned((uintptr_t)(down + width));
  uint8_t* grey = (uint8_t*)aligned((uintptr_t)(column_run + width));
  uint8_t* level = (uint8_t*)aligned((uintptr_t)(grey + width));
  uint8_t* dark = (uint8_t*)aligned((uintptr_t)(level + width));
  uint8_t* most = level;  // the block maxima of the rows so far, done with before the dark pass

  blur_and_blocks((const uint32_t*)picture_at(), width, height, blur, own, grey, up, here, down, most);
  block_brightness(own, bw, bh, around);

  fill(ruled, 0, pixels);
  for (uint32_t x = 0; x < width; x++) column_run[x] = 0;
  for (uint32_t y = 0; y < height; y++) {
    const uint8_t* line = blur + (size_t)y * width;
    if ((y & (BLOCK - 1)) == 0) {
      const uint8_t* blocks = around + (size_t)(y / BLOCK) * bw;
      for (uint32_t x = 0; x < width; x++) level[x] = blocks[x / BLOCK];
    }
    // Dark: the local brightness at least DARK_STEP above the pixel.
    for (uint32_t x = 0; x < width; x++) {
      const uint8_t below = level[x] > line[x] ? (uint8_t)(level[x] - line[x]) : 0;
      dark[x] = below >= DARK_STEP;
    }
    uint32_t found = 0;
    for (uint32_t x = 0; x < width; x++) found += dark[x];
    // Column runs that end on this row, then every column's run carried on or ended.
    uint32_t ended = 0;
    for (uint32_t x = 0; x < width; x++) ended |= (uint32_t)(dark[x] ^ 1) & (uint32_t)(column_run[x] >= RULE_RUN);
    if (ended)
      for (uint32_t x = 0; x < width; x++)
        if (!dark[x] && column_run[x] >= RULE_RUN) end_column_run(counts, ruled, width, x, y, column_run[x]);
    for (uint32_t x = 0; x < width; x++) column_run[x] = (column_run[x] + 1) & (0u - dark[x]);
    // Runs along the row (none in a row with fewer dark pixels than a run).
    if (found >= RULE_RUN) {
      uint8_t* line_ruled = ruled + (size_t)y * width;
      uint32_t run = 0;
      for (uint32_t x = 0; x <= width; x++) {
        if (x < width && dark[x]) {
          run++;
          continue;
        }
        if (run >= RULE_RUN) {
          fill(line_ruled + x - run, 1, run);
          found -= run;
        }
        run = 0;
      }
    }
    counts[y] = found;
  }
  for (uint32_t x = 0; x < width; x++)
    if (column_run[x] >= RULE_RUN) end_column_run(counts, ruled, width, x, height, column_run[x]);
  return counts;
}
