import { describe, expect, it } from 'vitest';
import sheet from './tokens.css?raw';

// The colour tokens of both themes, read from the style sheet the page ships.

function block(start: string): Record<string, string> {
  const from = sheet.indexOf(start);
  const body = sheet.slice(from + start.length, sheet.indexOf('}', from));
  return Object.fromEntries([...body.matchAll(/--([\w-]+):\s*(#[0-9a-f]+);/giu)].map((m) => [m[1] ?? '', m[2] ?? '']));
}
const light = block(':root {');
const dark = { ...light, ...block('@media (prefers-color-scheme: dark) {\n  :root {') };

type Rgba = [number, number, number, number];
function rgba(hex: string | undefined): Rgba {
  if (!hex) throw new Error('a token is missing');
  let digits = hex.slice(1);
  if (digits.length <= 4) digits = [...digits].map((d) => d + d).join('');
  if (digits.length === 6) digits += 'ff';
  const parts = [0, 2, 4, 6].map((i) => parseInt(digits.slice(i, i + 2), 16));
  const [r = 0, g = 0, b = 0, a = 255] = parts;
  return [r, g, b, a / 255];
}
const over = (top: Rgba, under: Rgba): Rgba => [
  top[0] * top[3] + under[0] * (1 - top[3]),
  top[1] * top[3] + under[1] * (1 - top[3]),
  top[2] * top[3] + under[2] * (1 - top[3]),
  1,
];
function luminance([r, g, b]: Rgba): number {
  const channel = (c: number) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}
function contrast(a: Rgba, b: Rgba): number {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

// Every colour a menu can stand on: the strong glass over the frosted wall and over each of its
// lights and washes, and the solid glass of the reduced effects.
function menuGrounds(tokens: Record<string, string>): Rgba[] {
  const wall = rgba(tokens['frost-wall']);
  const lights = [
    'frost-orb-1',
    'frost-orb-2',
    'frost-wash-1',
    'frost-wash-2',
    'frost-wash-3',
    'frost-wash-4',
    'frost-wash-5',
  ];
  const under = [wall, ...lights.map((name) => over(rgba(tokens[name]), wall))];
  return [...under.map((u) => over(rgba(tokens['glass-strong']), u)), rgba(tokens['glass-solid-2'])];
}

describe('the disabled ink of menu items', () => {
  it.each([
    ['light', light],
    ['dark', dark],
  ])('in the %s theme reads at AA on every menu ground and stands apart from the ink', (_, tokens) => {
    const off = rgba(tokens['ink-off']);
    for (const ground of menuGrounds(tokens)) expect(contrast(off, ground)).toBeGreaterThanOrEqual(4.5);
    // Farther from the enabled text than the hint colour, which enabled items use for their
    // shortcuts.
    expect(contrast(off, rgba(tokens.ink))).toBeGreaterThan(contrast(rgba(tokens['ink-3']), rgba(tokens.ink)) + 0.3);
  });
});
