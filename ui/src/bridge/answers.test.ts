import { describe, expect, it } from 'vitest';
import { readChatAgent, readChatCompact, readChatCompactAnswer, readChatTurn, readDraftWrite } from './answers';

describe('readChatTurn', () => {
  const cases: Array<{ name: string; answer: unknown; read: Partial<ReturnType<typeof readChatTurn>> }> = [
    {
      name: 'an answer as the core writes it',
      answer: {
        say: '좋아요',
        questions: [{ text: '언제였나요?', options: ['1학기'], multi: false }],
        captured: [{ sectionKey: 'behavior', scene: '발표', detail: '반례' }],
        savedNoteIds: ['n1'],
        profile: { career: '교사' },
        ready: ['behavior'],
        action: { type: 'write', sections: ['behavior'] },
        sent: 'S1 학생',
        warnings: [{ code: 'X', message: '주의' }],
      },
      read: {
        say: '좋아요',
        questions: [{ text: '언제였나요?', options: ['1학기'], multi: false }],
        captured: 1,
        savedNoteIds: ['n1'],
        profile: { career: '교사' },
        ready: ['behavior'],
        action: { type: 'write', sections: ['behavior'] },
        sent: 'S1 학생',
        warnings: [{ code: 'X', message: '주의' }],
      },
    },
    {
      name: 'nothing readable: every field empty',
      answer: null,
      read: {
        say: '',
        questions: [],
        captured: 0,
        savedNoteIds: [],
        profile: {},
        ready: [],
        action: null,
        warnings: [],
      },
    },
    {
      name: 'malformed fields are left out one by one',
      answer: {
        say: 3,
        questions: ['왜?', { text: '왜요?', options: [1, '네'], multi: 'yes' }],
        savedNoteIds: ['n1', 2],
        profile: { role: 1, club: '방송부' },
        ready: 'behavior',
        action: { type: 'edit', section: 7, instruction: '줄여 줘' },
        warnings: [{ code: 'X' }, { message: '한 줄' }],
      },
      read: {
        say: '',
        questions: [
          { text: '', options: [], multi: false },
          { text: '왜요?', options: ['네'], multi: false },
        ],
        savedNoteIds: ['n1'],
        profile: { club: '방송부' },
        ready: [],
        action: { type: 'edit', instruction: '줄여 줘' },
        warnings: [{ code: '', message: '한 줄' }],
      },
    },
    { name: 'an unknown action is none', answer: { action: { type: 'delete' } }, read: { action: null } },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const read = readChatTurn(c.answer);
      expect(read).toMatchObject(c.read);
      if (!(typeof c.answer === 'object' && c.answer && 'sent' in c.answer)) expect(read).not.toHaveProperty('sent');
    });
  }
});

describe('readChatAgent', () => {
  it('keeps the written items, sources and batch request that have their shape', () => {
    const read = readChatAgent({
      say: '썼어요',
      steps: ['파일 읽기', 5],
      wrote: [{ studentId: 's1', sectionKey: 'behavior' }, { studentId: 's2' }, null],
      batch: { sectionKey: 'career', studentIds: ['s1'], need: [], overwrite: true },
      files: ['f1'],
      sources: [{ title: '기사', url: 'https://example.org' }, { title: '주소 없음' }],
      masked: true,
    });
    expect(read).toMatchObject({
      say: '썼어요',
      steps: ['파일 읽기'],
      wrote: [{ studentId: 's1', sectionKey: 'behavior' }],
      batch: { sectionKey: 'career', studentIds: ['s1'], need: [], overwrite: true },
      files: ['f1'],
      sources: [{ title: '기사', url: 'https://example.org' }],
      masked: true,
      questions: [],
      savedNoteIds: [],
      warnings: [],
    });
    expect(readChatAgent({ batch: { studentIds: ['s1'] }, masked: 'yes' })).toMatchObject({
      batch: null,
      masked: false,
    });
  });
});

describe('readDraftWrite and readChatCompact', () => {
  it('read the draft only with its id, and a fold only when true', () => {
    const draft = { id: 'd1', studentId: 's1', sectionKey: 'behavior', current: '글' };
    expect(readDraftWrite({ draft, versionId: 'v1', sent: '보낸 글', warnings: [] })).toEqual({
      draft,
      versionId: 'v1',
      sent: '보낸 글',
      warnings: [],
    });
    expect(readDraftWrite({ draft: { current: '글' }, versionId: 3 })).toEqual({ draft: null, warnings: [] });
    expect([true, false, null, 'true'].map(readChatCompact)).toEqual([true, false, false, false]);
  });

  it('read the warnings of a fold that names another student', () => {
    const warning = { code: 'OTHER', message: '다른 학생 이름이 들어 있어요: 윤가을. 맞는지 확인해 주세요.' };
    expect(readChatCompactAnswer({ compacted: true, warnings: [warning, { code: 1 }] })).toEqual({
      compacted: true,
      warnings: [warning],
    });
    expect(readChatCompactAnswer(true)).toEqual({ compacted: true, warnings: [] });
    expect(readChatCompactAnswer({ warnings: 'x' })).toEqual({ compacted: false, warnings: [] });
    expect(readChatCompact({ compacted: true, warnings: [warning] })).toBe(true);
  });
});
