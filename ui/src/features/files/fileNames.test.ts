import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../../bridge/records';
import { FILE_NAME_REFUSED, NAME_MISSING, NAME_TAKEN } from '../../lib/names';
import {
  exportFilter,
  exportName,
  pastedName,
  personalToast,
  renameProblem,
  restoreChoices,
  stemOf,
} from './fileNames';
import { moveChoices } from './shelfTree';

describe('file names', () => {
  it.each([
    ['수학탐구부 활동 계획서.hwpx', '수학탐구부 활동 계획서'],
    ['보고서.최종.docx', '보고서.최종'],
    ['확장자없음', '확장자없음'],
    ['공백 있는.확장 자', '공백 있는.확장 자'],
    ['너무긴.abcdefghi', '너무긴.abcdefghi'],
  ])('stemOf(%s)', (name, stem) => {
    expect(stemOf(name)).toBe(stem);
  });

  const others = ['결과.hwpx', '메모'];
  it.each<[string, string, string | null]>([
    ['', '계획서.hwpx', NAME_MISSING],
    ['   ', '계획서.hwpx', NAME_MISSING],
    ['결과', '계획서.hwpx', NAME_TAKEN],
    ['결과.HWPX', '계획서.hwpx', NAME_TAKEN],
    ['a/b', '계획서.hwpx', FILE_NAME_REFUSED],
    ['새 이름', '계획서.hwpx', null],
    ['메모', '확장자없음', NAME_TAKEN],
  ])('renameProblem(%j, %s)', (typed, oldName, problem) => {
    expect(renameProblem(typed, oldName, others)).toBe(problem);
  });

  it.each<[string, number, string, string]>([
    ['가정통신문.docx', 1, 'docx', '가정통신문.docx'],
    ['가정통신문.docx', 2, 'docx', '가정통신문_고친파일1.docx'],
    ['가정통신문.docx', 3, 'pdf', '가정통신문_고친파일2.pdf'],
    ['보고서.최종.hwpx', 1, 'hwpx', '보고서.최종.hwpx'],
    ['메모', 2, '', '메모_고친파일1'],
  ])('exportName(%s, version %i, %s)', (name, n, ext, expected) => {
    expect(exportName(name, { n, ext })).toBe(expected);
  });

  it('the filter names the extension in capitals, and there is none without one', () => {
    expect(exportFilter('docx')).toEqual([{ name: 'DOCX 파일', extensions: ['docx'] }]);
    expect(exportFilter('')).toEqual([]);
    expect(exportFilter(undefined)).toEqual([]);
  });

  const at = new Date(2026, 10, 3, 9, 3, 4);
  it.each<[string, string, number, string]>([
    ['', 'image/png', 1, '붙여 넣은 사진 090304.png'],
    ['image.png', 'image/png', 2, '붙여 넣은 사진 090304-2.png'],
    ['image.jpeg', 'image/jpeg', 1, '붙여 넣은 사진 090304.jpg'],
    ['', 'image/webp', 1, '붙여 넣은 사진 090304.webp'],
    ['image.png', '', 1, '붙여 넣은 사진 090304.png'],
    ['shot.png', 'image/png', 2, 'shot.png'],
    ['', '', 1, '붙여 넣은 파일'],
    ['', 'text/plain', 2, '붙여 넣은 파일'],
  ])('pastedName(%j, %j, %i)', (name, type, position, expected) => {
    expect(pastedName(name, type, position, at)).toBe(expected);
  });

  const withVersions = (count: number): Pick<MaterialRecord, 'versions'> => ({
    versions: Array.from({ length: count }, (_, i) => ({ n: i + 1, ext: 'docx' })),
  });
  it.each<[number, string[]]>([
    [1, []],
    [2, ['원래 파일로 되돌리기']],
    [3, ['첫 번째 고친 파일로 되돌리기', '원래 파일로 되돌리기']],
    [5, ['3번째 고친 파일로 되돌리기', '2번째 고친 파일로 되돌리기']],
  ])('restoreChoices with %i versions', (count, labels) => {
    expect(restoreChoices(withVersions(count)).map((c) => c.label)).toEqual(labels);
  });

  it('restore choices give the version numbers, newest first', () => {
    expect(restoreChoices(withVersions(3)).map((c) => c.n)).toEqual([2, 1]);
    expect(restoreChoices({})).toEqual([]);
  });

  it.each<[boolean, boolean, string]>([
    [true, false, '이 파일은 이름을 가려서 보내요.'],
    [false, false, '이 파일은 가리지 않고 그대로 보내요.'],
    [true, true, '이 파일은 이름을 가려서 보내요. 다시 읽어 주세요.'],
    [false, true, '이 파일은 가리지 않고 그대로 보내요. 다시 읽어 주세요.'],
  ])('personalToast(%s, %s)', (personal, again, expected) => {
    expect(personalToast(personal, again)).toBe(expected);
  });
});

describe('the move sheet list', () => {
  const classes = [
    { id: 'h', label: '2학년 2반' },
    { id: 'm', label: '미적분Ⅰ · 2-1' },
  ];
  const chats = [{ id: 'x', target: { kind: 'general' as const }, title: '상담 안내문 줄이기' }];
  const list = (file: Pick<MaterialRecord, 'folder' | 'classId'>) =>
    moveChoices(file, classes, chats, (chat) => chat.title ?? '').map((c) => `${c.label}${c.current ? ' *' : ''}`);

  it.each<[string, Pick<MaterialRecord, 'folder' | 'classId'>, string[]]>([
    ['a class folder file', { classId: 'm' }, ['공용', '2학년 2반', '미적분Ⅰ · 2-1 *', '대화 · 상담 안내문 줄이기']],
    [
      'a shared file',
      { classId: '', folder: { kind: 'shared' } },
      ['공용 *', '2학년 2반', '미적분Ⅰ · 2-1', '대화 · 상담 안내문 줄이기'],
    ],
    [
      'a conversation file',
      { classId: '', folder: { kind: 'chat', chatId: 'x' } },
      ['공용', '2학년 2반', '미적분Ⅰ · 2-1', '대화 · 상담 안내문 줄이기 *'],
    ],
    [
      'a file moved into a class',
      { classId: '', folder: { kind: 'class', classId: 'h' } },
      ['공용', '2학년 2반 *', '미적분Ⅰ · 2-1', '대화 · 상담 안내문 줄이기'],
    ],
  ])('%s', (_, file, expected) => {
    expect(list(file)).toEqual(expected);
  });
});
