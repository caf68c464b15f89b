import { describe, expect, it } from 'vitest';
import {
  cleanEditedText,
  draftPicker,
  foldLabel,
  inUseLabel,
  numberDrafts,
  planCards,
  textStart,
  visibleDots,
  type NumberedMessage,
} from './draftNumbers';
import type { DraftVersion } from '../../bridge/records';

let nextId = 0;
const v = (source: string, text: string, at = '2026-04-03T01:05:00.000Z'): DraftVersion => ({
  id: `v${++nextId}`,
  at,
  text,
  source,
});

describe('numberDrafts', () => {
  const cases: Array<{
    name: string;
    versions: Array<[string, string]>;
    current: string;
    list: string[];
    inUse: number | null;
    edited: boolean;
  }> = [
    {
      name: 'a manual text after two AI texts leads back to the number it first followed',
      versions: [
        ['ai', 'A'],
        ['manual', 'A2'],
        ['ai', 'B'],
        ['manual', 'A2'],
      ],
      current: 'A2',
      list: ['A', 'B'],
      inUse: 1,
      edited: true,
    },
    {
      name: 'the same AI text written twice has one number',
      versions: [
        ['ai', 'A'],
        ['ai', 'B'],
        ['ai', 'A'],
      ],
      current: 'A',
      list: ['A', 'B'],
      inUse: 1,
      edited: false,
    },
    {
      name: 'the current text equal to an AI text uses that number, whatever ran last',
      versions: [
        ['ai', 'A'],
        ['ai', 'B'],
        ['manual', 'C'],
      ],
      current: 'A',
      list: ['A', 'B'],
      inUse: 1,
      edited: false,
    },
    {
      name: 'a text typed before any AI text has no number in use',
      versions: [
        ['manual', 'mine'],
        ['import', 'from NEIS'],
      ],
      current: 'mine',
      list: [],
      inUse: null,
      edited: false,
    },
    {
      name: 'the same text from another source is a key of its own',
      versions: [
        ['manual', 'X'],
        ['ai', 'A'],
        ['import', 'X'],
      ],
      current: 'X',
      list: ['A'],
      inUse: 1,
      edited: true,
    },
  ];
  it.each(cases)('$name', ({ versions, current, list, inUse, edited }) => {
    const numbers = numberDrafts({ current, versions: versions.map(([s, t]) => v(s, t)) });
    expect(numbers.list.map((entry) => entry.text)).toEqual(list);
    expect(numbers.list.map((entry) => entry.n)).toEqual(list.map((_, i) => i + 1));
    expect(numbers.inUse).toBe(inUse);
    expect(numbers.edited).toBe(edited);
  });

  it('maps every AI version to its number and nothing else', () => {
    const versions = [v('ai', 'A'), v('manual', 'A2'), v('ai', 'B'), v('ai', 'A')];
    const numbers = numberDrafts({ current: 'A', versions });
    expect(numbers.byVersion).toEqual({ [versions[0]!.id]: 1, [versions[2]!.id]: 2, [versions[3]!.id]: 1 });
  });

  it('gives a draft without versions no numbers', () => {
    expect(numberDrafts({ current: 'text', versions: [] })).toMatchObject({ list: [], inUse: null });
    expect(numberDrafts(null).list).toEqual([]);
  });

  it.each([
    [{ inUse: 1, edited: true }, '초안 1에서 고침'],
    [{ inUse: 3, edited: false }, '초안 3 사용 중'],
    [{ inUse: null, edited: false }, null],
  ])('labels %o as %s', (state, label) => {
    expect(inUseLabel({ list: [], byVersion: {}, ...state })).toBe(label);
  });
});

const messages = (ns: Array<number | null>): NumberedMessage<string>[] => ns.map((n, i) => ({ message: `m${i}`, n }));
const names = (entries: NumberedMessage<string>[]) => entries.map((entry) => entry.message);

describe('planCards', () => {
  it.each([
    { name: 'three numbered, 1 in use: all shown', ns: [1, 2, 3], inUse: 1, folded: [], label: null },
    {
      name: 'three numbered, 2 in use: the first folds',
      ns: [1, 2, 3],
      inUse: 2,
      folded: ['m0'],
      label: '초안 1 접힘 ▸',
    },
    {
      name: 'six numbered, the last in use: four fold',
      ns: [1, 2, 3, 4, 5, 6],
      inUse: 6,
      folded: ['m0', 'm1', 'm2', 'm3'],
      label: '초안 1~4 접힘 ▸',
    },
    {
      name: 'a run with a gap is counted',
      ns: [1, 2, 4, 3, 5, 6],
      inUse: 3,
      folded: ['m0', 'm1', 'm2'],
      label: '초안 1~4 중 3개 접힘 ▸',
    },
    {
      name: 'unnumbered messages are earlier texts',
      ns: [null, null, 1, 2],
      inUse: 2,
      folded: ['m0', 'm1'],
      label: '이전 글 2개 접힘 ▸',
    },
  ])('$name', ({ ns, inUse, folded, label }) => {
    const plan = planCards(messages(ns), inUse, false);
    expect(names(plan.folded)).toEqual(folded);
    if (label) expect(foldLabel(plan.folded, false)).toBe(label);
  });

  it('keeps the card in use open and live', () => {
    const plan = planCards(messages([1, 2, 1, 3, 4]), 1, false);
    expect(plan.use?.message).toBe('m2');
    expect(plan.live?.message).toBe('m2');
    expect(names(plan.folded)).toEqual(['m0', 'm1']);
  });

  it('makes the last unnumbered message live when no card is in use', () => {
    expect(planCards(messages([1, null]), null, false).live?.message).toBe('m1');
    expect(planCards(messages([null, 1]), null, false).live).toBeNull();
  });

  it('has no live card while the section is being written', () => {
    const plan = planCards(messages([1, 2]), 2, true);
    expect(plan.live).toBeNull();
    expect(plan.use?.message).toBe('m1');
  });

  it('says 접기 on an open group', () => {
    expect(foldLabel(messages([1, 2]), true)).toBe('초안 1~2 접기 ▾');
  });
});

describe('dots and picker', () => {
  const numbersOf = (count: number, inUse: number | null, edited = false) => ({
    list: Array.from({ length: count }, (_, i) => ({
      n: i + 1,
      versionId: `v${i + 1}`,
      at: `2026-04-0${Math.min(i + 1, 9)}T03:0${i % 10}:00.000Z`,
      text: `초안 글 ${i + 1}번째 문장은 스무 글자를 넘도록 길게 씁니다`,
    })),
    byVersion: {},
    inUse,
    edited,
  });

  it.each([
    { count: 3, inUse: 1, dots: [1, 2, 3] },
    { count: 7, inUse: 5, dots: [3, 4, 5, 6, 7] },
    { count: 7, inUse: 2, dots: [2, 4, 5, 6, 7] },
    { count: 7, inUse: null, dots: [3, 4, 5, 6, 7] },
  ])('$count drafts with $inUse in use show $dots', ({ count, inUse, dots }) => {
    expect(visibleDots(numbersOf(count, inUse))).toEqual(dots);
  });

  it('offers the picker only past five drafts, the one in use first, then newest first', () => {
    expect(draftPicker(numbersOf(5, 1))).toBeNull();
    const picker = draftPicker(numbersOf(7, 2))!;
    expect(picker.button).toBe('…7');
    expect(picker.title).toBe('초안 7개');
    expect(picker.inUse?.n).toBe(2);
    expect(picker.others.map((entry) => entry.n)).toEqual([7, 6, 5, 4, 3, 1]);
    expect(picker.inUse?.label).toMatch(/^초안 2 · 4월 2일 \d\d:01 · 초안 글 2번째 문장은 스무 글자…$/);
  });

  it.each([
    ['  짧은\n글  ', '짧은 글'],
    ['열여덟 글자까지는 자르지 않아요요', '열여덟 글자까지는 자르지 않아요요'],
    ['열아홉 글자부터는 잘라서 보여줘요요', '열아홉 글자부터는 잘라서 보여줘요…'],
  ])('starts %j as %j', (text, start) => {
    expect(textStart(text)).toBe(start);
  });
});

describe('cleanEditedText', () => {
  it.each([
    ['curly quotes around the text go and a final stop comes', '\u201C수업에 적극 참여함\u201D', '수업에 적극 참여함.'],
    ['two lines become one', '첫 줄이고\n둘째 줄임.', '첫 줄이고 둘째 줄임.'],
    ['runs of white space become one space', '  발표를\t\t자주   함!  ', '발표를 자주 함!'],
    ['straight quotes and apostrophes at the ends go', `"'질문이 많음?'"`, '질문이 많음?'],
    ['quotes inside the text stay', '그는 "네"라고 답함', '그는 "네"라고 답함.'],
    ['a text that cleans to nothing is kept as typed', ' \u201C\u201D ', ' \u201C\u201D '],
  ])('%s', (_name, raw, clean) => {
    expect(cleanEditedText(raw)).toBe(clean);
  });
});
