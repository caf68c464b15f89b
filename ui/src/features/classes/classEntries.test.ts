import { describe, expect, it } from 'vitest';
import type { ClassRecord } from '../../bridge/records';
import { classDisplayLabel, classPickerEntries } from './classEntries';

const cls = (id: string, name: string, kind: ClassRecord['kind']): ClassRecord => ({
  id,
  name,
  kind,
  schoolYear: 2026,
  grade: 2,
  memberIds: [],
});

describe('class picker entries', () => {
  it('groups homeroom, subject and club classes in that order with their tags', () => {
    const entries = classPickerEntries(
      [
        cls('c', '독서 동아리', 'club'),
        cls('s', '문학', 'subject'),
        cls('h1', '2학년 3반', 'homeroom'),
        cls('h2', '2학년 4반', 'homeroom'),
      ],
      { s: '2-3, 2-4' },
    );
    expect(entries.map((e) => ('separator' in e && e.separator ? '—' : `${e.label}|${e.tag ?? ''}`))).toEqual([
      '2학년 3반|담임 반',
      '2학년 4반|담임 반',
      '—',
      '문학 · 2-3, 2-4|교과 반',
      '—',
      '독서 동아리|동아리',
      '—',
      '＋ 반 만들기|',
    ]);
  });

  it.each([
    ['문학', 'subject', '문학 · 2-3'],
    ['문학 2-3', 'subject', '문학 2-3'],
    ['문학 · 오후', 'subject', '문학 · 오후'],
    ['2학년 3반', 'homeroom', '2학년 3반'],
  ] as const)('%s (%s) shows as %s', (name, kind, want) => {
    expect(classDisplayLabel(cls('x', name, kind), { x: '2-3' })).toBe(want);
  });
});
