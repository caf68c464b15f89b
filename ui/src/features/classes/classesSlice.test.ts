import { describe, expect, it } from 'vitest';
import { REVISION_CONFLICT } from '../../bridge/errors';
import type { StudentInput } from '../../bridge/records';
import { classWideLevel } from '../../lib/writingLevels';
import { classKit as kitOf, makeClass, makeStudent, type Kit } from '../../testing/sliceKit';
import { createRosterSlice } from '../roster/rosterSlice';
import { createClassesSlice } from './classesSlice';

// The class settings and the one-student edits of the roster, on the kit's state.
const createClassActions = (kit: Kit) => ({ ...createClassesSlice(kit.context), ...createRosterSlice(kit.context) });
const classKit = kitOf;

describe('deleteOpenClass', () => {
  const homeroom = makeClass({ id: 'h', name: '2학년 3반' });
  const subject = makeClass({ id: 's', name: '문학', kind: 'subject' });

  it('refuses the only class and while AI works', async () => {
    const only = classKit({ classes: [homeroom], classId: 'h' });
    await createClassActions(only).deleteOpenClass();
    const busy = classKit({ classes: [homeroom, subject], classId: 'h' }, {}, { aiWorking: true });
    await createClassActions(busy).deleteOpenClass();
    expect([...only.notices, ...busy.notices]).toEqual([
      '반이 하나뿐이라 지울 수 없어요.',
      'AI가 일하는 중이에요. 끝난 뒤에 지워 주세요.',
    ]);
    expect([...only.calls, ...busy.calls]).toEqual([]);
  });

  it('deletes nothing when the backup fails', async () => {
    const kit = classKit(
      { classes: [homeroom, subject], classId: 's' },
      {
        backupNow: () => Promise.reject('백업을 만들지 못했습니다: 디스크가 가득 찼습니다'),
      },
    );
    await createClassActions(kit).deleteOpenClass();
    expect(kit.names()).toEqual(['backupNow']);
    expect(kit.errors).toEqual(['백업을 만들지 못했습니다: 디스크가 가득 찼습니다']);
  });

  it('backs up, deletes, opens the first homeroom and names the backup', async () => {
    const kit = classKit(
      { classes: [subject, homeroom], classId: 's' },
      {
        backupNow: () => ({ fileName: 'data-20261216-0130.zip' }),
        classList: () => [homeroom],
      },
    );
    await createClassActions(kit).deleteOpenClass();
    expect(kit.names()).toEqual(['backupNow', 'classDelete', 'classList', 'openClass']);
    expect(kit.state.classes).toEqual([homeroom]);
    expect(kit.state.classId).toBe('h');
    expect(kit.notices).toEqual([
      '「문학」 반을 지웠어요. 그 반의 기록·글·대화는 백업(data-20261216-0130.zip)에 남아 있어요.',
    ]);
  });
});

describe('saveClassSettings', () => {
  it('gives a class that becomes a subject class its name as the subject', async () => {
    const club = makeClass({ id: 'k', kind: 'club', name: '수학탐구부', rev: 4, createdAt: 'x', updatedBy: 'page' });
    const kit = classKit(
      { classes: [club], classId: 'k' },
      {
        classSave: (input: Record<string, unknown>) => ({ ...club, ...input }),
      },
    );
    const { saveClassSettings } = createClassActions(kit);
    expect(await saveClassSettings({ kind: 'subject' })).toBe(true);
    const [[sent]] = kit.argsOf('classSave') as [[Record<string, unknown>]];
    expect(sent).toMatchObject({ id: 'k', expectedRev: 4, kind: 'subject', subject: '수학탐구부' });
    expect(sent).not.toHaveProperty('createdAt');
    expect(kit.notices).toEqual(['종류를 바꿨어요: 교과 반']);
    expect(kit.names()).toContain('openClass');
  });

  it('ignores a blank subject and reports a failed save', async () => {
    const subject = makeClass({ id: 's', kind: 'subject', subject: '문학' });
    const kit = classKit(
      { classes: [subject], classId: 's' },
      {
        classSave: () => Promise.reject('다른 곳에서 바뀌었습니다.'),
      },
    );
    expect(await createClassActions(kit).saveClassSettings({ subject: '  ', name: '문학 A' })).toBe(false);
    const [[sent]] = kit.argsOf('classSave') as [[Record<string, unknown>]];
    expect(sent).toMatchObject({ subject: '문학', name: '문학 A' });
    expect(kit.errors).toEqual(['다른 곳에서 바뀌었습니다.']);
    expect(kit.state.classes).toEqual([subject]);
  });
});

describe('one student of the roster', () => {
  const students = [makeStudent('a', 2, 3, 1, '김하늘'), makeStudent('b', 2, 3, 2, '이서준')];
  const homeroom = makeClass({ id: 'h', memberIds: ['a', 'b'] });
  const subject = makeClass({ id: 's', kind: 'subject', memberIds: ['b'] });

  it('refuses edits while AI works', async () => {
    const kit = classKit({ classes: [homeroom], classId: 'h', students }, {}, { aiWorking: true });
    const actions = createClassActions(kit);
    const refusal = 'AI가 일하는 동안에는 명단을 바꿀 수 없어요.';
    expect(await actions.renameStudent('a', '새이름')).toBe(refusal);
    expect(await actions.editStudent('a', '새이름', '3')).toBe(refusal);
    expect(await actions.removeStudent('a')).toBe(refusal);
    expect(kit.calls).toEqual([]);
  });

  it('checks an edit before saving it with the revision', async () => {
    const kit = classKit(
      { classes: [homeroom], classId: 'h', students },
      {
        studentSave: ({ expectedRev, ...input }: StudentInput) => ({ ...input, rev: (expectedRev ?? 0) + 1 }),
      },
    );
    const { editStudent, renameStudent } = createClassActions(kit);
    expect(await editStudent('a', '', '3')).toBe('이름을 적어 주세요.');
    expect(await editStudent('a', '김하늘', '1000')).toBe('번호를 숫자로 적어 주세요.');
    expect(await editStudent('a', '김하늘', '2')).toBe('2번 학생이 이미 있어요.');
    expect(kit.calls).toEqual([]);
    expect(await editStudent('a', '김하늘', '1')).toBeNull();
    expect(kit.calls).toEqual([]);
    expect(await editStudent('a', ' 김하린 ', '07')).toBeNull();
    expect(kit.argsOf('studentSave')).toEqual([
      [{ id: 'a', expectedRev: 1, name: '김하린', schoolYear: 2026, grade: 2, ban: 3, no: 7 }],
    ]);
    expect(await renameStudent('b', '이서윤')).toBeNull();
    expect(kit.notices).toEqual(['학생 정보를 고쳤어요: 7번 김하린', '이름을 고쳤어요: 이서윤']);
    // The saved records the core answered stand in the roster; the class is not read again.
    expect(kit.state.students.map((s) => [s.name, s.no, s.rev])).toEqual([
      ['김하린', 7, 2],
      ['이서윤', 2, 2],
    ]);
    expect(kit.names()).toEqual(['studentSave', 'studentSave']);
  });

  it('shows a refused save and reads only that student again', async () => {
    const elsewhere = { ...students[1], name: '이서연', rev: 2 };
    const kit = classKit(
      { classes: [homeroom], classId: 'h', students, rosterEdit: { mode: 'rename', studentId: 'b' } },
      {
        studentSave: () => Promise.reject(REVISION_CONFLICT),
        studentGet: () => elsewhere,
      },
    );
    expect(await createClassActions(kit).renameStudent('b', '이서윤')).toBe(REVISION_CONFLICT);
    expect(kit.argsOf('studentSave')).toEqual([[expect.objectContaining({ id: 'b', expectedRev: 1 })]]);
    expect(kit.names()).toEqual(['studentSave', 'studentGet']);
    expect(kit.state.students[1]).toEqual(elsewhere);
    expect(kit.state.rosterEdit).toEqual({ mode: 'rename', studentId: 'b' });
    expect(kit.notices).toEqual([]);
    // Another failure is shown as it is and reads nothing.
    const full = classKit(
      { classes: [homeroom], classId: 'h', students },
      { studentSave: () => Promise.reject('디스크가 가득 찼습니다') },
    );
    expect(await createClassActions(full).editStudent('a', '김하린', '1')).toBe('디스크가 가득 찼습니다');
    expect(full.names()).toEqual(['studentSave']);
  });

  it('keeps the record of a removed student that another class lists', async () => {
    const run = async (studentId: string) => {
      const kit = classKit(
        { classes: [homeroom, subject], classId: 'h', students, selectedStudentId: 'a' },
        {
          classGet: () => homeroom,
          classList: () => [homeroom, subject],
        },
      );
      expect(await createClassActions(kit).removeStudent(studentId)).toBeNull();
      return kit;
    };
    const shared = await run('b');
    const [[saved]] = shared.argsOf('classSave') as [[Record<string, unknown>]];
    expect(saved).toMatchObject({ id: 'h', memberIds: ['a'] });
    expect(saved).toMatchObject({ expectedRev: 1 });
    expect(shared.names()).not.toContain('studentDelete');
    expect(shared.notices).toEqual(['이서준 학생을 이 반에서 뺐어요.']);

    const only = await run('a');
    expect(only.argsOf('studentDelete')).toEqual([['a']]);
  });
});

describe('class-wide writing level', () => {
  it('is the one level all members share, mixed, or none', () => {
    expect(classWideLevel({ levels: { a: 'growth', b: 'growth' } }, ['a', 'b'])).toBe('growth');
    expect(classWideLevel({ levels: { a: 'growth' } }, ['a', 'b'])).toBe('mixed');
    expect(classWideLevel({}, ['a', 'b'])).toBeNull();
  });

  it('sets every member and words the notice by class size', async () => {
    const cls = makeClass({ id: 'h', memberIds: ['a', 'b'] });
    const kit = classKit({ classes: [cls], classId: 'h' }, { classLevelsSet: () => cls });
    const { setClassLevel } = createClassActions(kit);
    await setClassLevel('strength');
    await setClassLevel(null);
    expect(kit.argsOf('classLevelsSet')).toEqual([
      ['h', ['a', 'b'], 'strength'],
      ['h', ['a', 'b'], null],
    ]);
    expect(kit.notices).toEqual(['반 전체 글 수준: 역량', '반 전체 글 수준을 지웠어요.']);
  });
});
