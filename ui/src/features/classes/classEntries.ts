// The class picker's entries: homeroom classes, then subject classes, then clubs, each group
// after a separator, each with its kind as tag, then the new-class entry. Pure.
import { CLASS_KINDS, KIND_LABELS } from '../../lib/classNaming';
import type { ClassRecord } from '../../bridge/records';

export const NEW_CLASS_ENTRY = '＋ 반 만들기';
export const NEW_CLASS_VALUE = '';

export type PickerEntry =
  | {
      value: string;
      label: string;
      tag?: string;
      disabled?: boolean | string;
      separator?: false;
      /** data-* attributes of the entry's row (what a right click on it is about). */
      data?: Readonly<Record<string, string>>;
    }
  | { separator: true };

// A subject class shows its members' classes after its name, unless the name already names
// them (" · " or an "n-n" pair).
export function classDisplayLabel(cls: ClassRecord, bans: Readonly<Record<string, string>>): string {
  const members = bans[cls.id];
  if (cls.kind !== 'subject' || !members) return cls.name;
  if (cls.name.includes(' · ') || /\d+-\d+/.test(cls.name)) return cls.name;
  return `${cls.name} · ${members}`;
}

export function classPickerEntries(
  classes: readonly ClassRecord[],
  bans: Readonly<Record<string, string>>,
): PickerEntry[] {
  const out: PickerEntry[] = [];
  for (const kind of CLASS_KINDS) {
    const group = classes.filter((cls) => cls.kind === kind);
    if (group.length === 0) continue;
    if (out.length > 0) out.push({ separator: true });
    for (const cls of group) {
      out.push({
        value: cls.id,
        label: classDisplayLabel(cls, bans),
        tag: KIND_LABELS[kind],
        data: { ctx: 'class', 'class-id': cls.id },
      });
    }
  }
  out.push({ separator: true }, { value: NEW_CLASS_VALUE, label: NEW_CLASS_ENTRY });
  return out;
}
