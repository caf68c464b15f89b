import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../../bridge/records';
import { classKit, makeClass } from '../../testing/sliceKit';
import { kindLabel, rowMeta, rowState, shortName } from './fileRows';
import { createFilesSlice } from './filesSlice';
import { flipFolder, isOpen, shelfTree, sortFiles, type ShelfInput } from './shelfTree';
import { CHUNK, uploadFile } from './upload';
import { visibleFiles } from './visibleFiles';

const roster = [
  { id: 's1', name: '강시율' },
  { id: 's2', name: '박하늘' },
];

describe('row labels and meta lines', () => {
  it.each([
    [{ kind: 'pdf', scan: 'scan' }, '스캔본'],
    [{ kind: 'image', scan: 'image' }, '사진'],
    [{ kind: 'sheet', name: '명단.XLSX' }, '엑셀'],
    [{ kind: 'sheet', name: '명단.csv' }, '표'],
    [{ kind: 'txt', name: 'a.csv' }, '글'],
    [{ kind: 'hwpx' }, '한글'],
    [{ kind: 'docx' }, '워드'],
    [{ kind: 'other' }, '파일'],
  ] as const)('%o reads %s', (file, label) => {
    expect(kindLabel(file)).toBe(label);
  });
  const file = (fields: Partial<MaterialRecord>): MaterialRecord => ({
    id: 'f',
    name: 'a.txt',
    kind: 'txt',
    size: 1536,
    pages: 0,
    ...fields,
  });
  it.each([
    ['size and students', file({}), '강시율 발표', undefined, '글 · 2 KB · 학생 1명'],
    [
      'pages, a version and no masking',
      file({ kind: 'pdf', pages: 3, personal: false, versions: [{ n: 1 }, { n: 2 }] }),
      '',
      undefined,
      '첫 번째 고친 파일 · PDF · 3쪽 · 학생 0명 · 가리지 않음',
    ],
    [
      'names not on the roster of a personal file',
      file({ personal: true }),
      '이름: 도하솔',
      undefined,
      '글 · 2 KB · 학생 0명 · 명단에 없는 이름 1개',
    ],
    [
      'the student of the view',
      file({ size: 900 }),
      '강시율은 시율이가',
      roster[0],
      '글 · 900 B · 학생 1명 · 강시율 2곳',
    ],
    [
      'a picture shows its size, not pages',
      file({ kind: 'image', scan: 'image', pages: 2, size: 3 * 1024 * 1024 }),
      undefined,
      undefined,
      '사진 · 3.0 MB',
    ],
  ])('%s', (_name, f, text, student, line) => {
    expect(rowMeta(f, { text, students: roster, student }).line).toBe(line);
  });
  it('tells the read states apart', () => {
    expect(rowState(file({ status: 'error', note: '암호가 걸린 파일이에요.' }))).toEqual({
      kind: 'error',
      message: '암호가 걸린 파일이에요.',
    });
    expect(rowState(file({ status: 'empty' }))).toEqual({ kind: 'empty', message: '읽지 못했어요' });
    expect(rowState(file({ status: 'ok' }))).toEqual({ kind: 'ok' });
  });
  it('shortens long names in the middle by characters, keeping the extension', () => {
    expect(shortName('짧은 이름.pdf')).toBe('짧은 이름.pdf');
    const long = '2026학년도 1학기 학부모 상담 주간 운영 계획 및 안내 가정통신문 최종.hwpx';
    const short = shortName(long);
    expect([...short].length).toBe(34);
    expect(short).toContain('…');
    expect(short.endsWith('최종.hwpx')).toBe(true);
    expect([...shortName('😀'.repeat(40) + '.txt')].length).toBe(34);
  });
});

describe('the shelf tree', () => {
  const classes = [
    makeClass({ id: 'club', kind: 'club', name: '탐구부' }),
    makeClass({ id: 'sub', kind: 'subject', name: '미적분' }),
    makeClass({ id: 'home', kind: 'homeroom', name: '2학년 2반' }),
  ];
  const chats = [
    { id: 'c1', target: { kind: 'student' as const, studentId: 's1', classId: 'home', chatId: 'c1' }, title: '시율' },
    {
      id: 'c2',
      target: { kind: 'student' as const, studentId: 's2', classId: 'home', chatId: 'c2' },
      title: '빈 대화',
    },
    { id: 'g1', target: { kind: 'general' as const, chatId: 'g1' }, title: '상담 안내문' },
  ];
  const files: MaterialRecord[] = [
    { id: 'a', name: '자료 10.txt', folder: { kind: 'shared' }, createdAt: '2026-01-01' },
    { id: 'b', name: '자료 2.txt', folder: { kind: 'shared' }, createdAt: '2026-01-02' },
    { id: 'c', name: '계획.hwpx', classId: 'home' },
    { id: 'd', name: '안내.pdf', classId: '', folder: { kind: 'chat', chatId: 'g1' } },
    { id: 'e', name: '수업.pdf', classId: 'sub' },
  ];
  const input = (fields: Partial<ShelfInput> = {}): ShelfInput => ({
    files,
    classes,
    classId: 'home',
    chats,
    currentChatId: 'c1',
    general: false,
    openFolders: [],
    fileSort: 'added',
    titleOf: (chat) => String(chat.title),
    ...fields,
  });
  it('orders the folders and lists each one\u2019s files', () => {
    const tree = shelfTree(input());
    expect(tree.map((n) => [n.label, n.note, n.open])).toEqual([
      ['공용', '2', false],
      ['2학년 2반', '1', true],
      ['일반 대화', '대화 1', false],
      ['미적분', '1', false],
      ['탐구부', null, false],
    ]);
    expect(tree[1]!.children.map((n) => [n.label, n.tag, n.note, n.open])).toEqual([['시율', '대화', '이 대화', true]]);
    expect(tree[2]!.drop).toBe(false);
    expect(tree[2]!.children.map((n) => [n.key, n.files.map((f) => f.id)])).toEqual([['chat:g1', ['d']]]);
    expect(tree[0]!.files.map((f) => f.id)).toEqual(['a', 'b']);
    expect(shelfTree(input({ files: [] }))[0]!.note).toBe('비어 있음');
  });
  it('sorts by name in Korean order with numbers by value', () => {
    expect(sortFiles(files.slice(0, 2), 'name').map((f) => f.name)).toEqual(['자료 2.txt', '자료 10.txt']);
    expect(sortFiles([files[1]!, files[0]!], 'added').map((f) => f.id)).toEqual(['a', 'b']);
  });
  it('keeps the teacher\u2019s choice of a folder, one mark per key', () => {
    let open = flipFolder([], 'shared', false);
    expect(open).toEqual(['shared']);
    open = flipFolder(open, 'shared', true);
    expect(open).toEqual(['-shared']);
    expect(isOpen(open, 'shared', true)).toBe(false);
    expect(isOpen(open, 'class:home', true)).toBe(true);
    expect(shelfTree(input({ openFolders: ['-class:home'] }))[1]!.open).toBe(false);
    expect(shelfTree(input({ general: true, currentChatId: 'g1' }))[2]!.open).toBe(true);
  });
  it('gives each view its files once, the class\u2019s outside general conversations', () => {
    const materials = [files[2]!];
    const ids = (general: boolean, chat: string | null) =>
      visibleFiles({ files, materials, general, currentChatId: chat }).map((f) => f.id);
    expect(ids(false, 'c1')).toEqual(['a', 'b', 'c']);
    expect(ids(true, 'g1')).toEqual(['a', 'b', 'd']);
    const view = { files, materials, general: false, currentChatId: null };
    expect(visibleFiles(view)).toBe(visibleFiles({ ...view }));
  });
});

function uploadKit(fail?: { at: number }) {
  const calls: string[] = [];
  let open = 0;
  const client = {
    uploadBegin: async () => 't1',
    uploadChunk: async (_token: string, offset: number, bytes: Uint8Array) => {
      open += 1;
      if (open > 1) throw new Error('chunks overlapped');
      calls.push(`chunk ${offset} ${bytes.length}`);
      await new Promise((resolve) => setTimeout(resolve, 1));
      open -= 1;
      if (fail && offset === fail.at) throw new Error('디스크가 가득 찼어요.');
      return offset + bytes.length;
    },
    uploadDiscard: async (token: string) => void calls.push(`discard ${token}`),
  };
  return { calls, client: client as never };
}

describe('uploadFile', () => {
  it('sends 8 MiB slices one after another and reports each', async () => {
    const { calls, client } = uploadKit();
    const sent: number[] = [];
    const file = new Blob([new Uint8Array(2 * CHUNK + 5)]);
    expect(await uploadFile(client, file, { onSent: (n) => sent.push(n) })).toBe('t1');
    expect(calls).toEqual([`chunk 0 ${CHUNK}`, `chunk ${CHUNK} ${CHUNK}`, `chunk ${2 * CHUNK} 5`]);
    expect(sent).toEqual([CHUNK, 2 * CHUNK, 2 * CHUNK + 5]);
  });
  it('sends nothing for an empty file', async () => {
    const { calls, client } = uploadKit();
    expect(await uploadFile(client, new Blob([]))).toBe('t1');
    expect(calls).toEqual([]);
  });
  it('discards the token when a slice fails, and the error stands', async () => {
    const { calls, client } = uploadKit({ at: CHUNK });
    await expect(uploadFile(client, new Blob([new Uint8Array(3 * CHUNK)]))).rejects.toThrow('디스크가 가득 찼어요.');
    expect(calls).toEqual([`chunk 0 ${CHUNK}`, `chunk ${CHUNK} ${CHUNK}`, 'discard t1']);
  });
});

describe('adding files', () => {
  const kit = (handlers: Record<string, (...args: never[]) => unknown> = {}) => {
    const k = classKit(
      { classId: 'home', classes: [makeClass({ id: 'home', kind: 'homeroom' })] },
      {
        uploadBegin: () => 'tok',
        materialAdd: (value: { name: string }) => ({ id: `m-${value.name}`, name: value.name, classId: 'home' }),
        ...handlers,
      },
    );
    const taken: string[] = [];
    Object.assign(k.state, {
      chooseRightTab: (tab: string) => k.calls.push(['chooseRightTab', [tab]]),
      takeAddedMaterial: (m: MaterialRecord, text: string | null) => taken.push(`${m.id}: ${text}`),
    });
    Object.assign(k.state, createFilesSlice(k.context));
    return { ...k, taken };
  };
  const picked = (name: string, token: string) => ({ picked: { name, token, size: 0 } });

  it('asks once, then adds every file in turn with the answer', async () => {
    const k = kit();
    const done = k.state.addFiles([{ local: new File(['가나다'], '메모.txt') }, picked('빈.txt', 'p2')], 'shared');
    expect(k.state.personalAsk).toEqual({ names: ['메모.txt', '빈.txt'], explain: true });
    k.state.answerPersonal(true);
    await done;
    const adds = k.argsOf('materialAdd').map(([value]) => value as Record<string, unknown>);
    expect(adds.map((a) => [a.name, a.classId, a.folder, a.upload, a.personal, a.status])).toEqual([
      ['메모.txt', '', { kind: 'shared' }, 'tok', true, 'ok'],
      ['빈.txt', '', { kind: 'shared' }, 'p2', true, 'empty'],
    ]);
    expect(k.state.files.map((f) => f.id)).toEqual(['m-메모.txt', 'm-빈.txt']);
    expect(k.taken).toEqual(['m-메모.txt: 가나다', 'm-빈.txt: ']);
    expect(k.state.reading).toEqual([]);
    expect(k.names()).not.toContain('uploadDiscard');
  });
  it('discards picked uploads and adds nothing when the question is cancelled', async () => {
    const k = kit();
    const done = k.state.addFiles([picked('a.pdf', 'p1'), picked('b.pdf', 'p2')], false);
    k.state.answerPersonal(null);
    await done;
    expect(k.argsOf('uploadDiscard')).toEqual([['p1'], ['p2']]);
    expect(k.names()).not.toContain('materialAdd');
    expect(k.state.reading).toEqual([]);
  });
  it('shows a failed add as an error toast and discards its token', async () => {
    const k = kit({
      materialAdd: () => {
        throw { message: '반을 찾을 수 없어요.' };
      },
    });
    const done = k.state.addFiles([picked('a.txt', 'p1')], false);
    k.state.answerPersonal(false);
    await done;
    expect(k.argsOf('uploadDiscard')).toEqual([['p1']]);
    expect(k.notices).toEqual(['반을 찾을 수 없어요.']);
    expect(k.state.files).toEqual([]);
  });
  it('takes a waiting file out of the chain', async () => {
    const k = kit();
    const done = k.state.addFiles([picked('a.txt', 'p1'), picked('b.txt', 'p2')], false);
    k.state.answerPersonal(false);
    while (k.state.reading.length < 2) await Promise.resolve();
    k.state.cancelReading(k.state.reading[1]!.localId);
    await done;
    expect(k.argsOf('materialAdd').map(([v]) => (v as { name: string }).name)).toEqual(['a.txt']);
    expect(k.argsOf('uploadDiscard')).toEqual([['p2']]);
    expect(k.notices).toEqual([]);
  });
  it('adds nothing without a class to add to', async () => {
    const k = kit();
    k.state.classId = null;
    await k.state.addFiles([picked('a.txt', 'p1')], false);
    expect(k.state.personalAsk).toBeNull();
    expect(k.argsOf('uploadDiscard')).toEqual([['p1']]);
  });
  it('removes a file from the core, the shelf, the class and every attachment', async () => {
    const k = kit();
    const dropped: string[] = [];
    Object.assign(k.state, {
      files: [{ id: 'm1' }, { id: 'm2' }],
      forgetMaterial: (id: string) => dropped.push(`forget ${id}`),
      dropAttachment: (id: string) => dropped.push(`detach ${id}`),
    });
    await k.state.removeFile('m1');
    expect(k.argsOf('materialDelete')).toEqual([['m1']]);
    expect(k.state.files.map((f) => f.id)).toEqual(['m2']);
    expect(dropped).toEqual(['forget m1', 'detach m1']);
  });
  it('warns of large files with their size in MB', async () => {
    const k = kit();
    const done = k.state.addFiles([{ picked: { name: 'big.docx', token: 'p1', size: 20 * 1024 * 1024 + 1 } }], false);
    k.state.answerPersonal(false);
    await done;
    expect(k.notices[0]).toBe('큰 파일이에요(20MB). 내보내기 파일이 그만큼 커져요.');
  });
});
