// The writing levels a class gives its students (기본, 성장, 역량, 탁월): their labels and hints in
// order, and the level a whole class shares. Pure.
import type { ClassLevel, ClassRecord } from '../bridge/records';

export type { ClassLevel };

export const WRITING_LEVELS: ReadonlyArray<{ key: ClassLevel; label: string; hint: string }> = [
  { key: 'basic', label: '기본', hint: '활동 중심' },
  { key: 'growth', label: '성장', hint: '과정·변화' },
  { key: 'strength', label: '역량', hint: '강점 강조' },
  { key: 'outstanding', label: '탁월', hint: '심화' },
];

export const LEVELS: readonly ClassLevel[] = WRITING_LEVELS.map((level) => level.key);

export const LEVEL_LABELS = Object.fromEntries(WRITING_LEVELS.map((l) => [l.key, l.label])) as Record<
  ClassLevel,
  string
>;

export const LEVEL_HINTS = Object.fromEntries(WRITING_LEVELS.map((l) => [l.key, l.hint])) as Record<ClassLevel, string>;

/** The label of a level given by its name, or null for none or an unknown name. */
export function levelLabel(level: string | null | undefined): string | null {
  return WRITING_LEVELS.find((entry) => entry.key === level)?.label ?? null;
}

/** The level every member shares; 'mixed' when members differ; null when none is set. */
export function classWideLevel(
  cls: Pick<ClassRecord, 'levels'>,
  memberIds: readonly string[],
): ClassLevel | 'mixed' | null {
  const levels = new Set(memberIds.map((id) => cls.levels?.[id] ?? null));
  if (levels.size === 0) return null;
  if (levels.size > 1) return 'mixed';
  return [...levels][0] ?? null;
}
