import { describe, expect, it } from 'vitest';
import { createOnboardingSlice } from '../onboarding/onboardingSlice';
import { createRosterSlice } from './rosterSlice';
import type { Kit } from '../../testing/sliceKit';

// The roster paste and the class creation of the onboarding step, on the kit's state.
const createRosterActions = (kit: Kit) => ({
  ...createRosterSlice(kit.context),
  ...createOnboardingSlice(kit.context),
});
import { classKit, makeClass, makeStudent } from '../../testing/sliceKit';

const importAnswer = (students: unknown[], extra: Record<string, unknown> = {}) => ({
  created: students.length,
  updated: 0,
  renamed: 0,
  skipped: 0,
  duplicateKeys: [],
  students,
  ...extra,
});

describe('pasteRoster', () => {
  const subject = makeClass({ id: 'c1', kind: 'subject', name: '문학', subject: '문학', memberIds: ['s1', 's2'] });
  const known = [makeStudent('s1', 2, 3, 1, '김하늘'), makeStudent('s2', 2, 1, 4, '이서준')];

  it('sends nothing for an unreadable roster, a missing grade or while AI works', async () => {
    const kit = classKit({ classes: [subject], classId: 'c1' });
    const paste = createRosterActions(kit).pasteRoster;
    expect(await paste('3\t5\t김하늘')).toBe(
      '학년 없이 반, 번호, 이름만 붙인 줄이 있어요. 아래에서 그 학생들의 학년을 골라 주세요.',
    );
    expect(await paste('2\t3\t\t김하늘', { grade: 2 })).toBe(
      '명단에서 읽지 못한 줄이 있어요. 고친 뒤 다시 눌러 주세요. 1번째 줄 「2 3 김하늘」: 번호가 없습니다: 김하늘',
    );
    expect(await paste('\t\n', { grade: 2 })).toBe(
      '반·번호·이름을 찾지 못했어요. 학년, 반, 번호, 이름 네 칸(또는 반, 번호, 이름 세 칸)으로 붙여 넣어 주세요.',
    );
    expect(kit.calls).toEqual([]);
    const busy = classKit({ classes: [subject], classId: 'c1' }, {}, { aiWorking: true });
    expect(await createRosterActions(busy).pasteRoster('2\t3\t1\t김하늘')).toBe(
      'AI가 일하는 동안에는 명단을 바꿀 수 없어요',
    );
  });

  it('asks about name clashes in a mixed class, then skips them without renaming', async () => {
    const handlers = {
      studentList: () => known,
      rosterImportRows: () => importAnswer([known[1]]),
      classList: () => [subject],
    };
    const kit = classKit({ classes: [subject], classId: 'c1', students: known }, handlers);
    const { pasteRoster } = createRosterActions(kit);
    const text = '2\t3\t1\t김하나\n2\t1\t4\t이서준';
    expect(await pasteRoster(text)).toEqual({
      conflicts: ['2-3 1 김하늘 → 명단엔 김하나'],
      leaving: [],
    });
    expect(kit.names()).toEqual(['studentList']);

    expect(await pasteRoster(text, { skipConflicts: true })).toBeNull();
    const [[sent]] = kit.argsOf('rosterImportRows') as [[{ rows: unknown[] }]];
    expect(sent.rows).toEqual([{ grade: 2, ban: 1, no: 4, name: '이서준' }]);
    expect(kit.names()).not.toContain('studentSave');
    expect(kit.notices).toEqual(['명단을 더했어요 · 2명 (이미 있는 학생과 이름이 다른 1줄은 뺐어요)']);
  });

  it('answers the all-clash sentence when every row clashes', async () => {
    const kit = classKit({ classes: [subject], classId: 'c1' }, { studentList: () => known });
    const answer = await createRosterActions(kit).pasteRoster('2\t3\t1\t딴이름', { skipConflicts: true });
    expect(answer).toBe('명단의 모든 줄이 이미 있는 학생과 이름이 달라요. 명단을 확인해 주세요.');
    expect(kit.names()).not.toContain('rosterImportRows');
  });

  it('asks before a replacement takes students out, then keeps them as records', async () => {
    const homeroom = makeClass({ id: 'h1', memberIds: ['a', 'b', 'c'] });
    const present = [
      makeStudent('a', 2, 3, 1, '김하늘'),
      makeStudent('b', 2, 3, 2, '이서준'),
      makeStudent('c', 2, 3, 3, '박지호'),
    ];
    const handlers = {
      studentList: () => present,
      rosterImportRows: () => importAnswer([present[0], makeStudent('n', 2, 3, 4, '최유나')], { renamed: 1 }),
      classGet: () => homeroom,
      classList: () => [homeroom],
      openClass: () => undefined,
    };
    const kit = classKit({ classes: [homeroom], classId: 'h1', students: present.slice(0, 1) }, handlers);
    const { pasteRoster } = createRosterActions(kit);
    const text = '1\t김하늘\n4\t최유나';
    expect(await pasteRoster(text, { replace: true })).toEqual({
      conflicts: [],
      leaving: ['2 이서준', '3 박지호'],
    });
    expect(kit.names()).toEqual(['studentList']);

    expect(await pasteRoster(text, { replace: true, removeOk: true })).toBeNull();
    const [[saved]] = kit.argsOf('classSave') as [[{ id: string; memberIds: string[]; rev?: number }]];
    expect(saved.id).toBe('h1');
    expect(saved.memberIds).toEqual(['a', 'n']);
    expect(saved).toMatchObject({ expectedRev: 1 });
    expect(saved).not.toHaveProperty('rev');
    expect(kit.names()).not.toContain('studentDelete');
    expect(kit.notices.at(-1)).toBe('명단을 바꿨어요 · 1명 (이름이 바뀐 학생 1명) (반에서 뺀 학생 2명)');
  });
});

describe('addStudent', () => {
  it('checks the fields and the number before sending one roster line', async () => {
    const club = makeClass({ id: 'k', kind: 'club', memberIds: ['s'] });
    const students = [makeStudent('s', 2, 3, 5, '김하늘')];
    const kit = classKit(
      { classes: [club], classId: 'k', students, rosterEdit: { mode: 'add' } },
      {
        studentList: () => students,
        rosterImportRows: () => importAnswer([]),
        classList: () => [club],
      },
    );
    const { addStudent } = createRosterActions(kit);
    expect(await addStudent('2-3', '', '이름')).toBe('번호를 적어 주세요.');
    expect(await addStudent('2-3', '4', ' ')).toBe('이름을 적어 주세요.');
    expect(await addStudent('23', '4', '이서준')).toBe('반을 「2-3」처럼 적어 주세요.');
    expect(await addStudent('2-3', '5', '이서준')).toBe('2-3 5번은 이미 김하늘 학생이에요.');
    expect(kit.calls).toEqual([]);
    expect(await addStudent('2–1', '5', '이서준')).toBeNull();
    const [[sent]] = kit.argsOf('rosterImportRows') as [[{ rows: unknown[] }]];
    expect(sent.rows).toEqual([{ grade: 2, ban: 1, no: 5, name: '이서준' }]);
    expect(kit.state.rosterEdit).toBeNull();
  });
});

describe('createClass', () => {
  const rows = '2\t3\t1\t김하늘\n2\t1\t2\t이서준\n2\t3\t3\t박지호';

  it('names an unnamed subject class by its classes and sets the most frequent grade', async () => {
    const kit = classKit(
      { onboarding: { step: 'class' } },
      {
        studentList: () => [],
        classSave: (input: Record<string, unknown>) => ({ ...input, id: 'new' }),
        rosterImportRows: () => importAnswer([]),
        classList: () => [],
      },
    );
    expect(await createRosterActions(kit).createClass({ kind: 'subject', subject: ' 문학 ', roster: rows })).toBeNull();
    const [[saved]] = kit.argsOf('classSave') as [[Record<string, unknown>]];
    expect(saved).toEqual({
      name: '문학 · 2-1, 2-3',
      kind: 'subject',
      schoolYear: 2026,
      grade: 2,
      subject: '문학',
      memberIds: [],
      activityNames: [],
    });
    expect(kit.names()).toContain('openClass');
    expect(kit.state.onboarding).toMatchObject({ busy: false, error: null, conflicts: [] });
  });

  it('puts clashes into the onboarding state and answers the empty text', async () => {
    const kit = classKit(
      { onboarding: { step: 'class' } },
      {
        studentList: () => [makeStudent('s', 2, 3, 1, '김하나')],
      },
    );
    expect(await createRosterActions(kit).createClass({ kind: 'club', name: '수학탐구부', roster: rows })).toBe('');
    expect(kit.state.onboarding.conflicts).toEqual(['2-3 1 김하나 → 명단엔 김하늘']);
    expect(kit.state.onboarding.error).toBeNull();
    expect(kit.names()).toEqual(['studentList']);
  });

  it('deletes a new club again when its import fails, but keeps a new homeroom', async () => {
    const failing = {
      studentList: () => [],
      classSave: (input: Record<string, unknown>) => ({ ...input, id: 'new' }),
      rosterImportRows: () => Promise.reject('쓰기에 실패했습니다.'),
    };
    const club = classKit({ onboarding: { step: 'class' } }, failing);
    expect(await createRosterActions(club).createClass({ kind: 'club', name: '수학탐구부', roster: rows })).toBe(
      '쓰기에 실패했습니다.',
    );
    expect(club.argsOf('classDelete')).toEqual([['new']]);
    expect(club.state.onboarding.error).toBe('쓰기에 실패했습니다.');

    const homeroom = classKit({ onboarding: { step: 'class' } }, failing);
    expect(await createRosterActions(homeroom).createClass({ kind: 'homeroom', name: '', roster: '1\t김하늘' })).toBe(
      '쓰기에 실패했습니다.',
    );
    expect(homeroom.names()).not.toContain('classDelete');
  });

  it('makes a homeroom from its name and the pasted lines', async () => {
    const kit = classKit(
      { onboarding: { step: 'class' } },
      {
        classSave: (input: Record<string, unknown>) => ({ ...input, id: 'h' }),
        rosterImportRows: () => importAnswer([]),
        classList: () => [],
      },
    );
    const { createClass } = createRosterActions(kit);
    expect(await createClass({ kind: 'homeroom', name: '3-5', roster: '번호\t이름\n1\t김하늘\n이상한 줄' })).toBe(
      '명단에서 읽지 못한 줄이 있어요. 고친 뒤 다시 눌러 주세요. 3번째 줄 「이상한 줄」: 이름을 찾지 못했습니다.',
    );
    expect(kit.names()).not.toContain('classSave');
    expect(await createClass({ kind: 'homeroom', name: '3-5', roster: '번호\t이름\n1\t김하늘' })).toBeNull();
    const [[saved]] = kit.argsOf('classSave') as [[Record<string, unknown>]];
    expect(saved).toMatchObject({ name: '3-5', kind: 'homeroom', grade: 3, ban: 5, memberIds: [] });
    expect((saved.activityNames as string[]).length).toBe(10);
    const [[sent]] = kit.argsOf('rosterImportRows') as [[{ rows: unknown[] }]];
    expect(sent.rows).toEqual([{ grade: 3, ban: 5, no: 1, name: '김하늘' }]);
    expect(await createClass({ kind: 'homeroom', name: '2학년 1반', roster: '\t\n' })).toBe(
      '번호와 이름을 찾지 못했어요. 번호, 이름 두 칸으로 붙여 넣어 주세요.',
    );
    expect(await createClass({ kind: 'homeroom', name: '2026학년도 4학년 3반', roster: '1\t김하늘' })).toBe(
      '4학년은 없어요. 학년은 1학년부터 3학년까지예요.',
    );
    expect(kit.argsOf('classSave')).toHaveLength(1);
  });

  it('seeds the example class and opens the guide the first time', async () => {
    let seq = 0;
    const kit = classKit(
      { onboarding: { step: 'class' }, settings: { profile: { schoolYear: 2026 }, workbench: { guided: false } } },
      {
        classSave: (input: Record<string, unknown>) => ({ ...input, id: 'h' }),
        rosterImportRows: (input: { rows: Array<{ name: string }> }) =>
          importAnswer(input.rows.map((r) => ({ id: `s${++seq}`, name: r.name }))),
        chatSave: () => Promise.reject('Command chat_save not found'),
        classList: () => [],
      },
    );
    expect(await createRosterActions(kit).createClass({ kind: 'homeroom', name: '2학년 3반' })).toBeNull();
    const [[sent]] = kit.argsOf('rosterImportRows') as [[{ rows: Array<{ no: number }> }]];
    expect(sent.rows.map((r) => r.no)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    const notes = kit.argsOf('noteSave') as Array<[Record<string, unknown>]>;
    expect(notes).toHaveLength(16);
    expect(notes[0]?.[0]).toMatchObject({
      studentId: 's1',
      date: '2026-03-14',
      domain: '자율',
      activity: '메모',
      tags: ['메모'],
      sectionKeys: ['autonomy'],
    });
    expect(kit.argsOf('chatSave')).toHaveLength(1);
    expect(kit.argsOf('saveWorkbench')).toEqual([[{ guided: true }]]);
    expect(kit.sheets.at(-1)?.[0]).toBe('guide');
  });
});

describe('copyClassTable', () => {
  it('copies the class or offers the copy sheet when the clipboard refuses', async () => {
    const subject = makeClass({ id: 'c', kind: 'subject' });
    const students = [makeStudent('a', 2, 1, 3, '김하늘')];
    const drafts = {
      'a:subject_detail': { id: 'd1', studentId: 'a', sectionKey: 'subject_detail', current: '문학 글' },
    };
    const ok = classKit({ classes: [subject], classId: 'c', students, drafts });
    await createRosterActions(ok).copyClassTable('subject_detail', '과목별 세부능력 및 특기사항');
    expect(ok.notices).toEqual(['과목별 세부능력 및 특기사항 반 전체를 복사했어요. 엑셀에 붙여 넣으세요.']);

    const refused = classKit({ classes: [subject], classId: 'c', students, drafts }, {}, { clipboard: false });
    await createRosterActions(refused).copyClassTable('subject_detail', '세특');
    expect(refused.sheets).toEqual([['copy', { copyText: '2-1\t3\t김하늘\t문학 글' }]]);
  });
});
