// The local search of the class's files for a student ("자료에서 찾아 줘" without agent tools):
// every line about the student becomes a note, except, in a subject class, lines under a heading
// that names only other school subjects. Pure.
import type { NoteInput } from '../../bridge/records';
import { memoSection, SECTION_DOMAIN_WORDS } from '../../lib/memoSection';
import type { MarkedLine } from '../record';

const SUBJECT_GROUPS: readonly (readonly string[])[] = [
  ['국어', '문학', '화법', '작문', '독서', '언어와 매체'],
  ['수학', '미적분', '확률과 통계', '기하', '대수'],
  ['영어'],
  ['과학', '물리', '화학', '생명과학', '지구과학'],
  ['사회', '역사', '한국사', '지리', '윤리', '정치', '경제'],
  ['음악'],
  ['미술'],
  ['체육'],
  ['정보'],
  ['기술·가정'],
  ['한문'],
];
const AFTER_NAME = '(?=$|[^가-힣]|학|과|시간|수업|실험|보고|탐구|수행|평가|토론|발표)';
const groupPatterns = SUBJECT_GROUPS.map(
  (names) =>
    new RegExp(`(?:${names.map((n) => n.replace(/[.*+?^${}()|[\]\\]/gu, '\\$&')).join('|')})${AFTER_NAME}`, 'u'),
);

export function isHeading(line: string): boolean {
  const t = line.trim();
  return /^\[.*\]$|^【.*】$|^<.*>$|^#+\s+\S|^[■▶●◆]/u.test(t);
}

const groupsIn = (text: string) => groupPatterns.flatMap((pattern, i) => (pattern.test(text) ? [i] : []));

export interface FoundFacts {
  notes: NoteInput[];
  /** Lines left out because they sat under another subject's heading. */
  skipped: number;
}

export interface FactSearch {
  studentId: string;
  today: string;
  files: ReadonlyArray<{ name: string; lines: readonly MarkedLine[] }>;
  /** Texts the student's notes already hold. */
  known: readonly string[];
  /** For a subject class: its id, subject and name. */
  subjectClass: { id: string; subject: string | null; name: string } | null;
}

export function factsFromFiles(search: FactSearch): FoundFacts {
  const own = search.subjectClass ? groupsIn(search.subjectClass.subject ?? search.subjectClass.name) : [];
  const seen = new Set(search.known);
  const notes: NoteInput[] = [];
  let skipped = 0;
  for (const file of search.files) {
    let skipping = false;
    const activity = [...file.name.replace(/\.[^.]+$/u, '')].slice(0, 20).join('');
    for (const { text: raw, about } of file.lines) {
      if (search.subjectClass && isHeading(raw)) {
        const named = groupsIn(raw);
        skipping = named.length > 0 && !named.some((g) => own.includes(g));
        if (!about) continue;
      }
      if (!about) continue;
      if (skipping) {
        skipped++;
        continue;
      }
      const line = [...raw.trim()].slice(0, 200).join('');
      if (line === '' || seen.has(line)) continue;
      seen.add(line);
      const base = {
        studentId: search.studentId,
        date: search.today,
        activity,
        evidence: line,
        tags: [`자료:${file.name}`],
      };
      if (search.subjectClass) {
        const cls = search.subjectClass;
        notes.push({
          ...base,
          classId: cls.id,
          domain: cls.subject ?? cls.name,
          sectionKeys: [`subject:${cls.id}`],
        });
      } else {
        const section = memoSection(line);
        notes.push({ ...base, domain: SECTION_DOMAIN_WORDS[section], sectionKeys: [section] });
      }
    }
  }
  return { notes, skipped };
}
