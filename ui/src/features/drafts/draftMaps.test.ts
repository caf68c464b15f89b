import { describe, expect, it } from 'vitest';
import type { DraftRecord } from '../../bridge/records';
import { mergeDrafts } from './draftMaps';

describe('merging drafts', () => {
  const draft = (studentId: string, sectionKey: string, classId: string | null, current: string): DraftRecord => ({
    id: `${studentId}:${sectionKey}:${classId ?? ''}`,
    studentId,
    sectionKey,
    classId,
    current,
  });
  it.each([
    ['a subject draft of another class is skipped', [draft('s', 'subject_detail', 'other', 'x')], {}],
    [
      'a draft of this class replaces one of another class',
      [draft('s', 'behavior', 'other', 'old'), draft('s', 'behavior', 'C', 'new')],
      { 's:behavior': 'new' },
    ],
    [
      'a draft without a class replaces one of another class',
      [draft('s', 'behavior', 'other', 'old'), draft('s', 'behavior', null, 'new')],
      { 's:behavior': 'new' },
    ],
    [
      'otherwise the first stays',
      [draft('s', 'behavior', 'C', 'first'), draft('s', 'behavior', null, 'second')],
      { 's:behavior': 'first' },
    ],
  ])('%s', (_name, drafts, want) => {
    const merged = mergeDrafts({}, drafts, 'C');
    expect(Object.fromEntries(Object.entries(merged).map(([k, d]) => [k, d.current]))).toEqual(want);
  });
});
