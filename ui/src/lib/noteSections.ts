// The record sections an observation note feeds: its own section keys when it has them, else the
// keys its domain word names. A subject note belongs to the subject section of its class.
// Pure function.

export interface NoteSectionSource {
  sectionKeys?: readonly string[] | null;
  domain?: string | null;
  classId?: string | null;
}

const kDomainKeys: Readonly<Record<string, string>> = {
  behavior: 'behavior',
  행동: 'behavior',
  행특: 'behavior',
  autonomy: 'autonomy',
  자율: 'autonomy',
  자치: 'autonomy',
  '자율·자치': 'autonomy',
  career: 'career',
  진로: 'career',
  club: 'club',
  동아리: 'club',
};

const kSubjectWords = new Set(['subject', '교과']);

export function noteSectionKeys(note: NoteSectionSource): string[] {
  if (Array.isArray(note.sectionKeys) && note.sectionKeys.length > 0) return [...note.sectionKeys];
  const domain = (note.domain ?? '').trim();
  if (kSubjectWords.has(domain)) return note.classId ? [`subject:${note.classId}`] : [];
  const key = Object.hasOwn(kDomainKeys, domain) ? kDomainKeys[domain] : undefined;
  return key ? [key] : [];
}
