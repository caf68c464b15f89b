// What a student has to write from, per record section: the observation notes (scenes), the
// memos of the term and the lines of class files about the student; how many of them count for a
// section and whether that is enough to write a draft; and the facts list of the record panel.
// Pure functions.

import { noteSectionKeys } from '../../lib/noteSections';

export interface EvidenceNote {
  id: string;
  studentId?: string;
  classId?: string | null;
  date?: string;
  domain?: string | null;
  evidence?: string;
  tags?: string[];
  sectionKeys?: string[] | null;
}

export interface Evidence {
  scenes: EvidenceNote[];
  memos: EvidenceNote[];
  /** Per class file, the lines about the student (files without such lines left out). */
  fileLines: Array<{ fileId: string; name: string; lines: string[] }>;
}

const kMemoTag = '메모';

const kSectionWords: Readonly<Record<string, RegExp>> = {
  autonomy: /학급|회의|임원|회장|부회장|선거|부스|축제|체육대회|1인 ?1역|역할|담당|행사|캠페인|청소/u,
  career: /진로|직업|꿈|관심|상담|강연|견학|탐색/u,
  club: /동아리|부원|부장|실험|탐구반/u,
};

export function isMemo(note: EvidenceNote): boolean {
  return Array.isArray(note.tags) && note.tags.includes(kMemoTag);
}

export function studentEvidence(
  notes: readonly EvidenceNote[],
  studentId: string,
  fileLines: Evidence['fileLines'] = [],
): Evidence {
  const own = notes.filter((note) => note.studentId === studentId);
  return {
    scenes: own.filter((note) => !isMemo(note)),
    memos: own.filter(isMemo),
    fileLines: fileLines.filter((file) => file.lines.length > 0),
  };
}

/** How many pieces of evidence count for the section. */
export function evidenceCount(evidence: Evidence, sectionKey: string): number {
  const { scenes, memos, fileLines } = evidence;
  if (sectionKey === 'subject_detail') return scenes.length + memos.length;
  if (sectionKey === 'behavior') return scenes.length + memos.length + fileLines.length;
  const words = kSectionWords[sectionKey];
  if (!words) return 0;
  const sceneCount = scenes.filter((note) => noteSectionKeys(note).includes(sectionKey)).length;
  const memoCount = memos.filter((note) => words.test(note.evidence ?? '')).length;
  const fileCount = fileLines.filter((file) => file.lines.some((line) => words.test(line))).length;
  return sceneCount + memoCount + fileCount;
}

/** Enough to write a draft: three pieces for the behaviour section, two for the others. */
export function isReady(evidence: Evidence, sectionKey: string): boolean {
  return evidenceCount(evidence, sectionKey) >= (sectionKey === 'behavior' ? 3 : 2);
}

// --- Facts list of the record panel -------------------------------------------------------------

export interface FactRow {
  noteId: string;
  head: string;
  text: string;
}

function monthDay(date: string | undefined): string {
  const match = /^\d{4}-(\d{2})-(\d{2})/.exec(date ?? '');
  return match ? `${Number(match[1])}/${Number(match[2])}` : '';
}

function originOf(note: EvidenceNote): string {
  const tags = note.tags ?? [];
  const file = tags.find((tag) => tag.startsWith('자료:'));
  if (file !== undefined) return `자료 ${file.slice('자료:'.length)}`;
  return tags.includes('대화') ? '대화' : '기록';
}

/** The facts of a student: the memos first ("메모 {M/D}"), then the other notes as
 *  "{origin} · {section}". `shortLabel` names a section key, or null when it is none. */
export function factRows(evidence: Evidence, shortLabel: (sectionKey: string) => string | null): FactRow[] {
  const memos = evidence.memos.map((note) => ({
    noteId: note.id,
    head: `메모 ${monthDay(note.date)}`,
    text: note.evidence ?? '',
  }));
  const scenes = evidence.scenes.map((note) => {
    const first = noteSectionKeys(note)[0];
    const label = first !== undefined ? shortLabel(first.startsWith('subject:') ? 'subject_detail' : first) : null;
    return {
      noteId: note.id,
      head: `${originOf(note)} · ${label ?? note.domain ?? ''}`,
      text: note.evidence ?? '',
    };
  });
  return [...memos, ...scenes];
}

/** Any evidence at all: scenes and memos, and files with lines except for the subject section. */
export function anyEvidence(evidence: Evidence, sectionKey: string): number {
  const files = sectionKey === 'subject_detail' ? 0 : evidence.fileLines.length;
  return evidence.scenes.length + evidence.memos.length + files;
}
