// Prints the --frost-* tokens of both themes from the wall tokens of ui/src/ui/styles/tokens.css:
// the wall as the glass's backdrop filter (28 px blur, 180 % saturation) shows it, for the panes
// that paint it instead of filtering it (ui/src/ui/styles/base.css). Run it again after changing
// a wall colour, and put its lines into tokens.css.
//
//   node tools/frost_tokens.mjs
//
// The blur leaves the wall's gradients, hundreds of pixels wide, as they are. The saturation is
// the filter's colour matrix on sRGB values, which is linear: a gradient over the wall saturates
// into the saturated gradient colour over the saturated wall. That colour may lie outside the
// screen's range, where a gradient's colour is cut off (the filter cuts only its final result),
// so each gradient's colour is mixed toward the saturated wall just enough to stay inside the
// range, and its opacity raised by as much: over the bare wall the result is the same.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const NAMES = ['wall', 'orb-1', 'orb-2', 'wash-1', 'wash-2', 'wash-3', 'wash-4', 'wash-5'];
const SATURATION = 1.8;

const css = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../ui/src/ui/styles/tokens.css'), 'utf8');
const dark = css.indexOf('@media (prefers-color-scheme: dark)');
const themes = { light: css.slice(0, dark), dark: css.slice(dark) };

function token(block, name) {
  const found = new RegExp(`--${name}:\\s*#([0-9a-f]{6})([0-9a-f]{2})?;`, 'i').exec(block);
  if (!found) throw new Error(`no --${name} in tokens.css`);
  const rgb = [0, 2, 4].map((i) => parseInt(found[1].slice(i, i + 2), 16) / 255);
  return { rgb, alpha: found[2] ? parseInt(found[2], 16) / 255 : 1 };
}

function saturate([r, g, b]) {
  const s = SATURATION;
  return [
    (0.213 + 0.787 * s) * r + (0.715 - 0.715 * s) * g + (0.072 - 0.072 * s) * b,
    (0.213 - 0.213 * s) * r + (0.715 + 0.285 * s) * g + (0.072 - 0.072 * s) * b,
    (0.213 - 0.213 * s) * r + (0.715 - 0.715 * s) * g + (0.072 + 0.928 * s) * b,
  ];
}

const inRange = (x) => Math.min(1, Math.max(0, x));
const hex = (rgb, alpha) => {
  const digits = (x) =>
    Math.round(inRange(x) * 255)
      .toString(16)
      .padStart(2, '0');
  return `#${rgb.map(digits).join('')}${alpha < 1 ? digits(alpha) : ''}`;
};

for (const [theme, block] of Object.entries(themes)) {
  const wall = saturate(token(block, 'wall').rgb).map(inRange);
  console.log(`/* ${theme} */`);
  console.log(`  --frost-wall: ${hex(wall, 1)};`);
  for (const name of NAMES.slice(1)) {
    const { rgb, alpha } = token(block, name);
    const colour = saturate(rgb);
    // The largest share of the saturated colour that keeps the mix inside the range, but never
    // less than the gradient's opacity (an opacity above one does not exist).
    let share = 1;
    for (let k = 0; k < 3; k++) {
      if (colour[k] > 1) share = Math.min(share, (1 - wall[k]) / (colour[k] - wall[k]));
      if (colour[k] < 0) share = Math.min(share, wall[k] / (wall[k] - colour[k]));
    }
    share = Math.max(alpha, share);
    const mixed = colour.map((x, k) => (1 - share) * wall[k] + share * x);
    console.log(`  --frost-${name}: ${hex(mixed, alpha / share)};`);
  }
}
