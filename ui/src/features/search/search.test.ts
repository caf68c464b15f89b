import { describe, expect, it } from 'vitest';
import type { ChatSummary, MaterialRecord } from '../../bridge/records';
import { exactStarts, replaceEntries, replaceHits } from './replaceHits';
import { applyStarts, replacePlan } from './replacePlan';
import { HITS_IN_ALL, indexDocuments, searchHits, snippet } from './searchHits';
import { newSearchCaches, searchDocuments, type IndexData } from './searchIndex';
import { fileStamp, inParallel, textLoads } from './textLoads';
import { replaceMessage, undoMessage, undoSteps, type SavedChange } from './undoPlan';

const chat = (id: string, updatedAt: string, title = ''): ChatSummary => ({
  id,
  target: { kind: 'general', chatId: id },
  title,
  updatedAt,
});

const data = (over: Partial<IndexData> = {}): IndexData => ({
  students: [
    { id: 's1', name: '김하나', schoolYear: 2026, grade: 2, ban: 1, no: 1 },
    { id: 's2', name: '이두리', schoolYear: 2026, grade: 2, ban: 1, no: 2 },
  ],
  drafts: {
    's2:career': { id: 'd1', studentId: 's2', sectionKey: 'career', current: '진로 탐구' },
    's1:career': { id: 'd2', studentId: 's1', sectionKey: 'career', current: '탐구 보고서' },
    's1:club': { id: 'd3', studentId: 's1', sectionKey: 'club', current: '' },
    's1:gone': { id: 'd4', studentId: 's1', sectionKey: 'gone', current: '탐구' },
    'sX:career': { id: 'd5', studentId: 'sX', sectionKey: 'career', current: '탐구' },
  },
  sections: { club: { label: '동아리활동' }, career: { label: '진로활동' } },
  notes: [
    { id: 'n1', studentId: 's1', activity: '탐구 발표', evidence: '' },
    { id: 'n2', studentId: 'sX', activity: '탐구', evidence: '' },
    { id: 'n3', studentId: 's2', activity: '', evidence: '탐구 자료' },
  ],
  files: [
    { id: 'f1', name: '계획서.hwpx' },
    { id: 'f1', name: '계획서.hwpx' },
    { id: 'f2', name: '탐구.txt' },
  ],
  materialTexts: { f1: '탐구 계획' },
  chats: [chat('c1', 't1', '수학 이야기'), chat('c2', 't1')],
  conversations: {
    'general:c1': {
      messages: [
        { id: 'm1', at: '', role: 'me', text: '탐구를 정리해 줘' },
        { id: 'm2', at: '', role: 'ai', say: '탐구 요약' },
        { id: 'm3', at: '', role: 'note', text: '탐구 메모' },
      ],
    },
  },
  keyOf: (c) => `general:${c.target.chatId}`,
  titleOf: (c) => c.title || '새 대화',
  ...over,
});

describe('search index', () => {
  it('lists drafts, notes, files and messages in order with their ids, sources and texts', () => {
    const caches = newSearchCaches();
    caches.chats.set('general:c2', { stamp: 't1', messages: [{ id: 'm9', at: '', role: 'ai', say: '캐시 답' }] });
    caches.files.set('f2', { stamp: 'x', text: '탐구 본문' });
    const docs = searchDocuments(data(), caches);
    expect(docs.map((d) => [d.id, d.source, d.text])).toEqual([
      ['draft:s1:career', '김하나 · 진로활동', '탐구 보고서'],
      ['draft:s2:career', '이두리 · 진로활동', '진로 탐구'],
      ['note:n1', '김하나 · 기록', '탐구 발표'],
      ['note:n3', '이두리 · 기록', '탐구 자료'],
      ['file:f1', '보관함 · 계획서.hwpx', '계획서.hwpx\n탐구 계획'],
      ['file:f2', '보관함 · 탐구.txt', '탐구.txt\n탐구 본문'],
      ['msg:c1:m1', '대화 · 수학 이야기', '탐구를 정리해 줘'],
      ['msg:c1:m2', '대화 · 수학 이야기', '탐구 요약'],
      ['msg:c2:m9', '대화 · 새 대화', '캐시 답'],
    ]);
  });

  it('joins a note’s activity and evidence, and gives a file without text its name', () => {
    const docs = searchDocuments(
      data({ notes: [{ id: 'n', studentId: 's1', activity: '발표', evidence: '보고서' }], materialTexts: {} }),
      newSearchCaches(),
    );
    expect(docs.find((d) => d.id === 'note:n')?.text).toBe('발표 · 보고서');
    expect(docs.find((d) => d.id === 'file:f2')?.text).toBe('탐구.txt');
  });

  it('keeps at most 3 hits per document and 150 in all, in document order', () => {
    const many = Object.fromEntries(
      Array.from({ length: 60 }, (_, i) => [
        `s1:k${i}`,
        { id: `d${i}`, studentId: 's1', sectionKey: `k${i}`, current: '수학탐구 '.repeat(10) },
      ]),
    );
    const sections = Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`k${i}`, { label: `항목${i}` }]));
    const index = indexDocuments(
      searchDocuments(data({ drafts: many, sections, notes: [], files: [], chats: [] }), newSearchCaches()),
      new Map(),
    );
    const hits = searchHits(index, '수학 탐구');
    expect(hits).toHaveLength(HITS_IN_ALL);
    expect(hits.filter((h) => h.doc.id === 'draft:s1:k0')).toHaveLength(3);
    expect(hits.at(-1)?.doc.id).toBe('draft:s1:k49');
  });

  it('keeps the fold of an unchanged document and folds a changed one again', () => {
    const first = indexDocuments(searchDocuments(data(), newSearchCaches()), new Map());
    const kept = new Map(first.map((e) => [e.doc.id, e]));
    const changed = data({ materialTexts: { f1: '새 글' } });
    const second = indexDocuments(searchDocuments(changed, newSearchCaches()), kept);
    expect(second[0]!.fold).toBe(first[0]!.fold);
    expect(second.find((e) => e.doc.id === 'file:f1')!.fold).not.toBe(kept.get('file:f1')!.fold);
  });
});

describe('snippets', () => {
  const long = `${'가'.repeat(50)}수학탐구${'나'.repeat(50)}`;
  it.each([
    ['cut at both ends', long, 50, 54, `…${'가'.repeat(36)}`, `${'나'.repeat(36)}…`],
    ['whole text, no marks', '앞 수학탐구 뒤', 2, 6, '앞 ', ' 뒤'],
    [
      'runs of white space as one space, outer blanks dropped',
      '  \n앞\n\n\t말  수학탐구  뒤 \n',
      10,
      14,
      '앞 말 ',
      ' 뒤',
    ],
    ['a surrogate pair is never split', `😀${'가'.repeat(35)}수학`, 37, 39, `😀${'가'.repeat(35)}`, ''],
  ])('%s', (_, text, start, end, before, after) => {
    const cut = snippet(text, { start, end });
    expect([cut.before, cut.after]).toEqual([before, after]);
    expect(cut.match).toBe(text.slice(start, end).replace(/\s+/gu, ' '));
  });

  it('collapses white space inside the match', () => {
    expect(snippet('수학\n\n탐구', { start: 0, end: 6 }).match).toBe('수학 탐구');
  });
});

describe('snippets and hits against the plain rule', () => {
  // Texts with white space of every kind, jamo, surrogate pairs, a lone surrogate and a final sigma.
  const texts = [
    `${'가 '.repeat(30)}수학\n\n탐구${' 나'.repeat(30)}`,
    `\u3000\t앞말\u00a0\u2028 수학\u1680탐구 \ufeff 뒤말  \r\n`,
    `😀${'𝒜'.repeat(40)} 수학 탐구 ${'😀 '.repeat(40)}`,
    '\u1109\u116e\u1112\u1161\u11a8 탐구 \ud800 수학탐구 ΟΔΟΣ 수학 탐구',
    'a  b\t\tc 수학탐구',
  ];
  const docs = texts.map((text, i) => ({
    id: `d${i}`,
    source: '',
    text,
    place: { kind: 'file' as const, fileId: `f${i}` },
  }));
  // `count` code points each way, white space runs as one space, outer blanks dropped, "…" at a cut.
  const plain = (text: string, start: number, end: number) => {
    const head = [...text.slice(0, start)];
    const tail = [...text.slice(end)];
    const one = (part: string) => part.replace(/\s+/gu, ' ');
    return [
      (head.length > 36 ? '…' : '') + one(head.slice(-36).join('')).trimStart(),
      one(text.slice(start, end)),
      one(tail.slice(0, 36).join('')).trimEnd() + (tail.length > 36 ? '…' : ''),
    ];
  };

  it('gives each hit the snippet of the plain rule, read when asked', () => {
    const index = indexDocuments(docs, new Map());
    const hits = searchHits(index, '수학 탐구');
    expect(hits.map((h) => h.doc.id)).toEqual(['d0', 'd1', 'd2', 'd3', 'd3', 'd3', 'd4']);
    for (const h of hits) {
      const nfc = h.doc.text.normalize('NFC');
      expect([h.before, h.match, h.after]).toEqual(plain(nfc, h.hit.start, h.hit.end));
      expect(nfc.slice(h.hit.start, h.hit.end).replace(/\s+/gu, '')).toBe('수학탐구');
    }
  });

  it('cuts the same snippet at every range of the texts', () => {
    for (const text of texts) {
      const nfc = text.normalize('NFC');
      for (let start = 0; start < nfc.length; start += 7) {
        const end = Math.min(nfc.length, start + 5);
        const cut = snippet(nfc, { start, end });
        // A range inside a surrogate pair has no plain reading.
        if ((nfc.charCodeAt(start) & 0xfc00) === 0xdc00 || (nfc.charCodeAt(end) & 0xfc00) === 0xdc00) continue;
        expect([cut.before, cut.match, cut.after]).toEqual(plain(nfc, start, end));
      }
    }
  });
});

describe('text loads', () => {
  const file = (id: string, fields: Partial<MaterialRecord>): MaterialRecord => ({ id, name: `${id}.txt`, ...fields });
  it('loads each readable file once that is neither loaded nor cached under its stamp', () => {
    const caches = newSearchCaches();
    const cached = file('cached', { status: 'ok', updatedAt: 'u1', versions: [] });
    caches.files.set('cached', { stamp: fileStamp(cached), text: '' });
    const stale = file('stale', { status: 'ok', updatedAt: 'u2', versions: [{ id: 'v' } as never] });
    caches.files.set('stale', { stamp: 'u2|0', text: '' });
    const files = [
      file('ok', { status: 'ok' }),
      file('ok', { status: 'ok' }),
      file('loaded', { status: 'ok' }),
      file('error', { status: 'error', textLength: 0 }),
      file('empty', { status: 'empty' }),
      file('needs', { status: 'needs-ai', textLength: 12 }),
      cached,
      stale,
    ];
    const loads = textLoads(files, { loaded: 'x' }, [], {}, caches, () => '');
    expect(loads.files.map((f) => f.id)).toEqual(['ok', 'needs', 'stale']);
  });

  it('loads each conversation that is neither loaded nor cached as of its last change', () => {
    const caches = newSearchCaches();
    caches.chats.set('general:same', { stamp: 't1', messages: [] });
    caches.chats.set('general:newer', { stamp: 't1', messages: [] });
    const chats = [chat('open', 't1'), chat('same', 't1'), chat('newer', 't2'), chat('new', 't1')];
    const loads = textLoads([], {}, chats, { 'general:open': {} }, caches, (c) => `general:${c.id}`);
    expect(loads.chats.map((c) => c.id)).toEqual(['newer', 'new']);
  });

  it('runs at most the given number at once', async () => {
    let running = 0;
    let most = 0;
    const done: number[] = [];
    await inParallel([...Array(20).keys()], 8, async (n) => {
      running += 1;
      most = Math.max(most, running);
      await new Promise((resolve) => setTimeout(resolve, n % 3));
      running -= 1;
      done.push(n);
    });
    expect(most).toBe(8);
    expect(done.sort((a, b) => a - b)).toEqual([...Array(20).keys()]);
  });
});

describe('replace hits', () => {
  it.each([
    ['case counts', 'Abc abc', 'abc', [4]],
    ['spacing counts', '열심 히 열심히', '열심히', [5]],
    ['no overlap', 'aaaa', 'aa', [0, 2]],
    ['nothing for an empty find text', 'abc', '', []],
  ])('%s', (_, text, find, starts) => {
    expect(exactStarts(text, find)).toEqual(starts);
  });

  it('finds in every entry in scope with ids and 16-character snippets', () => {
    const entries = replaceEntries(
      [
        { id: 'a', name: '가' },
        { id: 'b', name: '나' },
      ],
      [{ key: 'career', label: '진로활동' }],
      (id) => (id === 'a' ? `${'앞'.repeat(20)} 열심히\n\n뒤` : ''),
    );
    expect(entries).toHaveLength(1);
    const [hit] = replaceHits(entries, '열심히');
    expect(hit).toMatchObject({
      id: 'a:career:21',
      name: '가',
      secLabel: '진로활동',
      start: 21,
      before: `…${'앞'.repeat(15)} `,
      match: '열심히',
      after: ' 뒤',
    });
  });
});

describe('replace plan', () => {
  it('replaces from the last chosen start to the first', () => {
    expect(applyStarts('열심히 하고 열심히 해', [0, 7], '열심히', '성실하게')).toEqual({
      text: '성실하게 하고 성실하게 해',
      count: 2,
    });
  });

  it.each([
    ['an unticked place stays', '열심히 열심히', [4], '열심히 성실하게', 1],
    ['a start whose text changed is skipped', '열정적 열심히', [0, 4], '열정적 성실하게', 1],
    ['overlapping starts replace once', 'aaa', [0, 1], 'aX', 1],
  ])('%s', (_, text, starts, after, count) => {
    const find = text.startsWith('a') ? 'aa' : '열심히';
    const replacement = text.startsWith('a') ? 'X' : '성실하게';
    expect(applyStarts(text, starts, find, replacement)).toEqual({ text: after, count });
  });

  it('makes changes of the texts that change, with the revision they were read at', () => {
    const texts = [
      { studentId: 'a', sec: 'career', text: '열심히 열심히', rev: 3 },
      { studentId: 'b', sec: 'career', text: '다른 글', rev: 1 },
      { studentId: 'c', sec: 'career', text: '열심히', rev: 2 },
    ];
    const chosen = new Map([
      ['a:career', [0]],
      ['b:career', [0]],
    ]);
    expect(replacePlan(texts, chosen, '열심히', '성실하게')).toEqual([
      { studentId: 'a', sec: 'career', before: '열심히 열심히', after: '성실하게 열심히', count: 1, rev: 3 },
    ]);
    expect(replacePlan(texts, chosen, '열심히', '열심히')).toEqual([]);
  });
});

describe('undo', () => {
  const change = (studentId: string, after: string): SavedChange => ({
    studentId,
    sec: 'career',
    before: '열심히',
    after,
    count: 1,
    rev: 1,
    savedRev: 2,
  });
  it('sets back only the texts still as the replace saved them', () => {
    const changes = [change('a', '성실하게'), change('b', '성실하게'), change('c', '성실하게')];
    const now: Record<string, string> = { a: '성실하게', b: '선생님이 고친 글', c: '성실하게' };
    const steps = undoSteps(changes, (id) => now[id] ?? null);
    expect(steps.restore.map((c) => c.studentId)).toEqual(['a', 'c']);
    expect(steps.edited).toBe(1);
  });

  it.each([
    [2, 0, 0, '바꾸기 전으로 되돌렸어요'],
    [2, 1, 0, '2개 항목을 되돌렸어요 (그사이 고친 글은 그대로 뒀어요)'],
    [1, 0, 2, '1개 항목을 되돌렸어요 (2개 항목은 저장하지 못했어요)'],
    [1, 1, 1, '1개 항목을 되돌렸어요 (그사이 고친 글은 그대로 뒀어요, 1개 항목은 저장하지 못했어요)'],
  ])('restored %i, edited %i, failed %i', (restored, edited, failed, message) => {
    expect(undoMessage(restored, edited, failed)).toBe(message);
  });

  it.each([
    [[change('a', 'x'), change('b', 'x'), { ...change('b', 'y'), sec: 'club' }], 0, '3곳을 바꿨어요 (학생 2명)'],
    [[change('a', 'x'), change('c', 'x')], 1, '2곳을 바꿨어요 (학생 2명) · 1개 항목은 저장하지 못했어요'],
    [[], 3, '바꾼 글을 저장하지 못했어요 (3개 항목)'],
  ])('replace toast %#', (saved, failed, message) => {
    expect(replaceMessage(saved, failed)).toBe(message);
  });
});
