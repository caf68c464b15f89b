// The five record sections the page writes, the built-in table used until the core's section
// list answers, and which of them a class writes. Pure.
import type { ClassRecord, SectionKey } from '../bridge/records';

export type { SectionKey };

export interface SectionInfo {
  label: string;
  bytes: number;
  short: string;
  budget?: { key: string; subjects: string[]; note?: string };
}

export const SECTION_KEYS: readonly SectionKey[] = ['behavior', 'autonomy', 'career', 'club', 'subject_detail'];

export const BUILT_IN_SECTIONS: Readonly<Record<SectionKey, SectionInfo>> = {
  behavior: { label: '행동특성 및 종합의견', short: '행동특성 및 종합의견', bytes: 900 },
  autonomy: { label: '자율·자치활동', short: '자율·자치활동', bytes: 1500 },
  career: { label: '진로활동', short: '진로활동', bytes: 1500 },
  club: { label: '동아리활동', short: '동아리활동', bytes: 1500 },
  subject_detail: { label: '과목별 세부능력 및 특기사항', short: '과목별 세부능력 및 특기사항', bytes: 1500 },
};

const HOMEROOM_SECTIONS: readonly SectionKey[] = ['behavior', 'autonomy', 'career', 'club'];
const SUBJECT_SECTIONS: readonly SectionKey[] = ['subject_detail'];

export function classSections(cls: Pick<ClassRecord, 'kind'> | null | undefined): readonly SectionKey[] {
  return cls?.kind === 'subject' ? SUBJECT_SECTIONS : HOMEROOM_SECTIONS;
}

interface CatalogSection {
  key?: unknown;
  label?: unknown;
  limit?: { bytes?: unknown };
  budgetGroup?: { key?: unknown; subjects?: unknown; note?: unknown } | null;
}

// The section table from the answer of `sections_list`: label and byte limit from the catalog,
// the budget group when it gives one; `short` always the built-in name.
export function sectionsFromCatalog(list: unknown): Record<SectionKey, SectionInfo> {
  const out = { ...BUILT_IN_SECTIONS } as Record<SectionKey, SectionInfo>;
  if (!Array.isArray(list)) return out;
  for (const entry of list as CatalogSection[]) {
    const key = entry?.key as SectionKey;
    if (!SECTION_KEYS.includes(key)) continue;
    const base = BUILT_IN_SECTIONS[key];
    const next: SectionInfo = {
      label: typeof entry.label === 'string' ? entry.label : base.label,
      bytes: typeof entry.limit?.bytes === 'number' ? entry.limit.bytes : base.bytes,
      short: base.short,
    };
    const group = entry.budgetGroup;
    if (group && typeof group.key === 'string' && Array.isArray(group.subjects)) {
      next.budget = {
        key: group.key,
        subjects: group.subjects.filter((s): s is string => typeof s === 'string'),
        ...(typeof group.note === 'string' ? { note: group.note } : {}),
      };
    }
    out[key] = next;
  }
  return out;
}
