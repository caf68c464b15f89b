import { describe, expect, it } from 'vitest';
import type { DraftCandidate } from '../../bridge/commands';
import type { SettingsRecord } from '../../bridge/records';
import {
  candidateText,
  draftButton,
  madeReplacements,
  maskedCount,
  offeredNoteIds,
  studentBusy,
  teacherModel,
} from './preparedView';

describe('"초안 쓰기"', () => {
  it.each([
    ['open, empty, with evidence', { open: true, text: '', evidence: 2, busy: false }, { shown: true, enabled: true }],
    ['without evidence', { open: true, text: '', evidence: 0, busy: false }, { shown: true, enabled: false }],
    [
      'while the conversation is busy',
      { open: true, text: '', evidence: 3, busy: true },
      { shown: true, enabled: false },
    ],
    [
      'a section with text',
      { open: true, text: '성실함.', evidence: 3, busy: false },
      { shown: false, enabled: false },
    ],
    ['a closed section', { open: false, text: '', evidence: 3, busy: false }, { shown: false, enabled: false }],
  ])('%s', (_name, section, expected) => {
    expect(draftButton(section)).toEqual(expected);
  });
});

describe("the student's conversation is busy", () => {
  const state = {
    studentChats: { s1: 'student:s1:c1', s2: 'student:s2:c1' },
    busy: { 'student:s1:c1': { kind: 'draft', sectionKey: 'behavior' } },
  };
  it.each([
    ['s1', true],
    ['s2', false],
    ['s3', false],
  ])('%s: %s', (studentId, busy) => {
    expect(studentBusy(state, studentId)).toBe(busy);
  });
});

describe("the teacher's model", () => {
  const settings = {
    ai: { models: { 'openai-compat': 'free/model', 'gemini-api': '  ' } },
    workbench: { picks: { 'claude-cli': { model: 'sonnet' }, 'codex-cli': { model: '' } } },
  } as unknown as SettingsRecord;
  it.each([
    ['claude-cli', 'sonnet'],
    ['codex-cli', undefined],
    ['openai-compat', 'free/model'],
    ['gemini-api', undefined],
    ['clipboard', undefined],
  ] as const)('%s', (provider, model) => {
    expect(teacherModel(settings, provider)).toBe(model);
    expect(teacherModel(null, provider)).toBeUndefined();
  });
});

describe('a prepared request and its candidates', () => {
  const candidate: DraftCandidate = {
    focus: 'f',
    skeleton: 's1',
    sentences: [
      { text: ' 김가람은 모둠을 이끎. ', evidence: ['E1'], noteIds: ['n1', 'n2'] },
      { text: '  ', evidence: [] },
      { text: '이나래와 실험을 설계함.', evidence: ['E2', 'E1'], noteIds: ['n2', 'n3'] },
    ],
    insufficient: false,
  };
  it('joins the sentences with one space and skips blank ones', () => {
    expect(candidateText(candidate)).toBe('김가람은 모둠을 이끎. 이나래와 실험을 설계함.');
    expect(candidateText({ ...candidate, sentences: [{ text: ' ', evidence: [] }] })).toBe('');
  });
  it('checks against the notes the prompt offered, in the order of their labels', () => {
    const plan = {
      evidence: [
        { id: 'E1', noteId: 'n4' },
        { id: 'E2', noteId: 'n1' },
      ],
      concerns: [{ id: 'E3', noteId: 'n9' }],
      excluded: [{ noteId: 'n5' }],
    };
    expect(offeredNoteIds(plan)).toEqual(['n4', 'n1', 'n9']);
    // The sentences' own note ids (which an answer never carries) play no part.
    expect(offeredNoteIds({ evidence: [{ id: 'E1' }, null, 'n2'] })).toEqual([]);
    expect(offeredNoteIds(null)).toEqual([]);
  });
  it('counts every masked occurrence', () => {
    const row = (placeholder: string, count: number) => ({ kind: 'student', original: 'x', placeholder, count });
    expect(maskedCount([row('학생A', 3), row('학생B', 2), row('학교', 1)])).toBe(6);
    expect(maskedCount([])).toBe(0);
  });
  it('lists only the replacements made, so that the list and its count agree', () => {
    const row = (placeholder: string, count: number) => ({ kind: 'student', original: 'x', placeholder, count });
    // The table of a prompt that names one classmate: the student's own label and the school
    // were prepared but not used.
    const table = [row('학생A', 0), row('[학교명]', 0), row('학생B', 2)];
    expect(madeReplacements(table).map((r) => r.placeholder)).toEqual(['학생B']);
    expect(maskedCount(madeReplacements(table))).toBe(2);
    expect(madeReplacements([row('학생A', 0), row('[학교명]', 0)])).toEqual([]);
    expect(maskedCount([row('학생A', -1), row('학생B', Number.NaN), row('학생C', 1)])).toBe(1);
  });
});
