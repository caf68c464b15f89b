import { describe, expect, it } from 'vitest';
import { createClient } from '../../bridge/client';
import type { Transport } from '../../bridge/transport';
import type { ClassRecord, DraftRecord } from '../../bridge/records';
import { globalTimers, writeClipboard } from '../../pageEnv';
import { createPageStore } from '../../store';
import { rosterRows } from '../roster/rosterRows';
import { recordLintContext } from '../../lib/recordView';

type Args = Record<string, unknown>;

const base = { schoolYear: 2026, grade: 2 };
const homeroom = { ...base, id: 'cH', name: '2학년 3반', kind: 'homeroom', ban: 3, memberIds: ['s1', 's2', 's3'] };
const club = { ...base, id: 'cC', name: '과학탐구반', kind: 'club', memberIds: ['s1', 's2'] };
const subject = { ...base, id: 'cS', name: '미적분Ⅰ', kind: 'subject', subject: '미적분Ⅰ', memberIds: ['s1'] };
const classes = [homeroom, club, subject] as ClassRecord[];
const students = [1, 2, 3].map((no) => ({ id: `s${no}`, name: `학생${no}`, ...base, ban: 3, no }));

// Drafts as the core keeps them: a club section under the club class, a subject draft under its
// class, the rest under none. `draft_list` filters as the core does: by class, a draft without
// a class when its student is a member.
const drafts: DraftRecord[] = [
  { id: 'd1', studentId: 's1', sectionKey: 'behavior', current: '성실하게 생활함.' },
  { id: 'd2', studentId: 's1', sectionKey: 'club', classId: 'cC', current: '실험을 이끎.' },
  { id: 'd3', studentId: 's2', sectionKey: 'club', classId: 'cC', current: '관찰 일지를 씀.' },
  { id: 'd4', studentId: 's2', sectionKey: 'club', classId: 'cH', current: '담임이 쓴 동아리 글.' },
  { id: 'd5', studentId: 's1', sectionKey: 'subject_detail', classId: 'cS', current: '미분을 설명함.' },
];

function core(): Transport {
  const listed = ({ query }: Args) => {
    const { studentId, classId } = (query ?? {}) as Record<string, string | undefined>;
    const members = classes.find((c) => c.id === classId)?.memberIds ?? [];
    return drafts.filter(
      (d) =>
        (!studentId || d.studentId === studentId) &&
        (!classId || (d.classId ? d.classId === classId : members.includes(d.studentId))),
    );
  };
  const table: Record<string, (args: Args) => unknown> = {
    student_list: ({ query }) => {
      const members = classes.find((c) => c.id === (query as Args | undefined)?.classId)?.memberIds ?? [];
      return students.filter((student) => members.includes(student.id));
    },
    draft_list: listed,
    draft_get: ({ key }) => {
      const { studentId, sectionKey, classId } = key as Record<string, string | undefined>;
      return (
        drafts.find(
          (d) => d.studentId === studentId && d.sectionKey === sectionKey && (d.classId ?? undefined) === classId,
        ) ?? null
      );
    },
  };
  return {
    invoke: async (name, args) => {
      const handler = table[name];
      if (handler) return structuredClone(handler((args ?? {}) as Args));
      return name.endsWith('_list') ? [] : null;
    },
    invokeBytes: async () => new ArrayBuffer(0),
    invokeRaw: async () => null,
    listen: async () => () => undefined,
  };
}

describe("a class's drafts", () => {
  it('are the same for every student before and after any student is opened', async () => {
    const store = createPageStore({
      client: createClient(core()),
      storage: null,
      now: () => Date.UTC(2026, 11, 1),
      randomBytes: (n) => new Uint8Array(n),
      setTitle: () => undefined,
      blurActive: () => undefined,
      ...globalTimers,
      writeClipboard,
    });
    store.setState({ classes });
    const rings = () => {
      const s = store.getState();
      const cls = classes.find((c) => c.id === s.classId)!;
      const context = recordLintContext(null, cls);
      return rosterRows(cls, s.students, s.drafts, s.sections, { rules: null, context }).map((row) => ({
        id: row.id,
        done: row.sections.filter((section) => section.done).length,
      }));
    };
    const texts = () => Object.fromEntries(Object.entries(store.getState().drafts).map(([key, d]) => [key, d.current]));

    await store.getState().openClass('cH', 's3');
    const before = rings();
    // The club's 동아리활동 shows in the homeroom; the homeroom's own one wins for 학생2.
    expect(before).toEqual([
      { id: 's1', done: 2 },
      { id: 's2', done: 1 },
      { id: 's3', done: 0 },
    ]);
    const shown = texts();
    expect(shown['s2:club']).toBe('담임이 쓴 동아리 글.');
    for (const student of students) {
      await store.getState().selectStudent(student.id);
      expect(rings()).toEqual(before);
      expect(texts()).toEqual(shown);
    }

    // A subject class reads only its own subject draft.
    await store.getState().openClass('cS', 's1');
    expect(texts()['s1:subject_detail']).toBe('미분을 설명함.');
    expect(rings()).toEqual([{ id: 's1', done: 1 }]);
  });
});
