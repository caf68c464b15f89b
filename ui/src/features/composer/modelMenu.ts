// The composer's model menu: its rows worked out from the default provider's choice ("자동" with
// its line, a row per model family: the model itself for a family of one, else the family with a
// side list of its versions, and the thinking depth with a side list), the row first highlighted,
// and what a key does in it. Pure.
import { MODEL_MODES, versionOf } from '../connection';
import { isItem, nextEnabled, type MenuChoice, type MenuEntry, type MenuItem, type MenuModels } from '../frame';

const SEP = { separator: true } as const;

const choice = (prefix: string, c: MenuChoice, label = c.label): MenuItem => ({
  id: `${prefix}:${c.id}`,
  label,
  checked: c.checked,
  radio: true,
});

// A row with a side list. A family holding the chosen model is checked like a model; the depth
// row only names its choice, so that one check mark in the menu stands for the model.
function sideRow(
  id: string,
  label: string,
  choices: readonly MenuChoice[],
  prefix: string,
  detail: string,
  checks = true,
): MenuItem {
  return {
    id,
    label,
    detail,
    checked: checks && choices.some((c) => c.checked),
    submenu: choices.map((c) => choice(prefix, c)),
  };
}

export function modelMenuEntries(models: MenuModels): MenuEntry[] {
  const entries: MenuEntry[] = [
    {
      id: 'model:auto',
      label: MODEL_MODES.auto!.label,
      note: MODEL_MODES.auto!.hint,
      checked: models.auto,
      radio: true,
    },
  ];
  const families = models.families.map((family) => {
    const [first] = family.models;
    if (family.models.length === 1 && first) return choice('model', first);
    const shown = family.models.find((m) => m.checked) ?? first;
    return sideRow(`family:${family.name}`, family.name, family.models, 'model', shown ? versionOf(shown.label) : '');
  });
  if (families.length > 0) entries.push(SEP, ...families);
  if (models.efforts.length > 0) {
    const effort = models.efforts.find((e) => e.checked);
    entries.push(SEP, sideRow('effort', '생각 깊이', models.efforts, 'effort', effort?.label ?? '', false));
  }
  return entries;
}

export const hasSide = (entry: MenuEntry | undefined): entry is MenuItem & { submenu: MenuEntry[] } =>
  isItem(entry) && !entry.disabled && Array.isArray(entry.submenu) && entry.submenu.length > 0;

/** The row of the current choice (a family holding it counts), else the first. */
export function firstHot(entries: readonly MenuEntry[]): number {
  const at = entries.findIndex((e) => isItem(e) && !e.disabled && e.checked === true);
  return at >= 0 ? at : nextEnabled(entries, -1, 1);
}

/** The highlight: a row of the menu and, while a side list is open, a row of it (-1: none yet). */
export interface MenuCursor {
  hot: number;
  sub: number | null;
}

export type KeyResult = { cursor: MenuCursor } | { run: MenuItem } | { close: true } | null;

function step(entries: readonly MenuEntry[], from: number, direction: 1 | -1): number {
  return nextEnabled(entries, from < 0 && direction < 0 ? 0 : from, direction);
}

function openSide(item: MenuItem & { submenu: MenuEntry[] }, hot: number): KeyResult {
  const checked = item.submenu.findIndex((e) => isItem(e) && !e.disabled && e.checked === true);
  return { cursor: { hot, sub: checked >= 0 ? checked : nextEnabled(item.submenu, -1, 1) } };
}

const runnable = (entry: MenuEntry | undefined): KeyResult =>
  isItem(entry) && !entry.disabled ? { run: entry } : null;

/** What a key does: Up and Down cycle, Right, Enter and Space open a side list, Left and Escape
 *  go back from it, Enter and Space pick, Escape and Tab close. null: the key is not the menu's. */
export function menuKey(entries: readonly MenuEntry[], cursor: MenuCursor, key: string): KeyResult {
  const { hot, sub } = cursor;
  const row = entries[hot];
  const direction = key === 'ArrowDown' ? 1 : key === 'ArrowUp' ? -1 : 0;
  if (key === 'Tab') return { close: true };
  if (sub !== null && hasSide(row)) {
    if (direction !== 0) return { cursor: { hot, sub: step(row.submenu, sub, direction) } };
    if (key === 'ArrowLeft' || key === 'Escape') return { cursor: { hot, sub: null } };
    if (key === 'Enter' || key === ' ') return runnable(row.submenu[sub]);
    return null;
  }
  if (direction !== 0) return { cursor: { hot: step(entries, hot, direction), sub: null } };
  if (key === 'Escape') return { close: true };
  if (key === 'ArrowRight' || key === 'Enter' || key === ' ') {
    if (hasSide(row)) return openSide(row, hot);
    return key === 'ArrowRight' ? null : runnable(row);
  }
  return null;
}
