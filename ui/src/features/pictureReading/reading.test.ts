import { describe, expect, it } from 'vitest';
import type { MaterialRecord, SettingsRecord } from '../../bridge/records';
import { carefulPlan, partlyRead, splitAttachments } from './attachPlan';
import { consentKey } from './consentKey';
import { consentText } from './consentText';
import { finalNote, shownWarning, STOPPED_AT_START } from './readNotes';
import { readPlan } from './readPlan';
import { aiReadItem, cardReading, rowReading, type ReadingFacts } from './readingStates';

describe('read plan', () => {
  it.each([
    [false, false, false, { kind: 'no-pictures' }],
    [false, true, true, { kind: 'no-pictures' }],
    [true, false, false, { kind: 'read', mode: 'unmasked' }],
    [true, false, true, { kind: 'read', mode: 'unmasked' }],
    [true, true, true, { kind: 'scan' }],
    [true, true, false, { kind: 'ask' }],
  ])('reads pictures %s, personal %s, scan OCR %s', (readsPictures, personal, scanOcr, plan) => {
    expect(readPlan({ readsPictures, personal, scanOcr })).toEqual(plan);
  });
});

describe('consent key', () => {
  const settings = (provider: string | undefined, extra: Partial<SettingsRecord> = {}): SettingsRecord =>
    ({
      ai: {
        ...(provider ? { defaultProvider: provider } : {}),
        models: { 'openai-compat': '  vision/test ', 'gemini-api': '' },
      },
      ...extra,
    }) as SettingsRecord;
  it.each([
    ['claude-cli under deep', settings('claude-cli', { workbench: { model: 'deep' } }), 'claude-cli|opus'],
    ['claude-cli under fast', settings('claude-cli', { workbench: { model: 'fast' } }), 'claude-cli|sonnet'],
    [
      'a codex pick',
      settings('codex-cli', { workbench: { picks: { 'codex-cli': { model: 'gpt-5' } } } }),
      'codex-cli|gpt-5',
    ],
    ['an HTTP model with spaces', settings('openai-compat'), 'openai-compat|vision/test'],
    ['an HTTP provider without a model', settings('gemini-api'), 'gemini-api|'],
    ['no provider', settings(undefined), 'clipboard|'],
    ['no settings', null, 'clipboard|'],
  ])('%s', (_name, given, key) => {
    expect(consentKey(given)).toBe(key);
  });
});

describe('consent texts', () => {
  const photo = { name: '활동지.png', kind: 'image', scan: 'image' as const, pages: 0 };
  const scan = { name: '스캔.pdf', kind: 'pdf', scan: 'scan' as const, pages: 10 };
  it.each([
    ['claude-cli', '', 'Claude Code(선생님 계정)', ''],
    ['codex-cli', 'gpt-5', 'Codex(선생님 ChatGPT 계정)', ''],
    ['gemini-api', '', 'Gemini API 무료 등급', '무료 등급은 보낸 내용이 제품 개선에 쓰일 수 있어요.'],
    [
      'openai-compat',
      '',
      'OpenRouter 무료 모델 (기본)',
      '무료 모델 운영사가 보낸 내용을 보관하거나 학습에 쓸 수 있어요.',
    ],
    [
      'openai-compat',
      'x/y:free',
      'OpenRouter 무료 모델 x/y:free',
      '무료 모델 운영사가 보낸 내용을 보관하거나 학습에 쓸 수 있어요.',
    ],
    [
      'openai-compat',
      'vision/test',
      'OpenRouter 모델 vision/test',
      '모델 운영사의 정책에 따라 보낸 내용이 보관될 수 있어요.',
    ],
    ['other', '', '선생님이 연결한 AI', ''],
  ])('%s with the model "%s"', (provider, model, note, caution) => {
    const text = consentText('이름', provider, model, false, [photo]);
    expect([text.where, text.note, text.caution]).toEqual(['보내는 곳: 이름', note, caution]);
  });
  it.each([
    [
      false,
      [photo],
      ['이 PC에서는 이름을 가릴 수 없어요.', '그림 그대로 나가요.'],
      '활동지.png · 한 쪽에 한 번씩, 모두 1번 불러요.',
    ],
    [
      true,
      [photo, scan],
      ['이름은 이 PC에서 먼저 가려요.', '손글씨 이름은 못 찾을 수 있어요.'],
      '활동지.png, 스캔.pdf (10쪽) · 한 쪽에 한 번씩, 모두 11번 불러요.',
    ],
    [
      true,
      [{ ...scan, pages: 0 }],
      ['이름은 이 PC에서 먼저 가려요.', '손글씨 이름은 못 찾을 수 있어요.'],
      '스캔.pdf · 한 쪽에 한 번씩, 모두 1번 불러요.',
    ],
  ])('OCR %s', (ocr, files, masking, calls) => {
    const text = consentText('OpenRouter', 'openai-compat', 'm', ocr, files);
    expect([text.masking, text.calls]).toEqual([masking, calls]);
  });
});

describe('reading notes', () => {
  const end = { first: 1, last: 0, total: 10, stopped: false, error: null, masked: 0, restored: 0 };
  it.each([
    ['stopped before any page', { ...end, stopped: true }, STOPPED_AT_START],
    ['an error before any page', { ...end, error: '연결이 끊겼어요.' }, '연결이 끊겼어요.'],
    ['stopped after 3 of 10', { ...end, last: 3, stopped: true }, 'AI가 읽음 · 10쪽 중 3쪽까지 (멈춤)'],
    [
      'an error after 5',
      { ...end, first: 4, last: 5, error: '서버 오류' },
      'AI가 읽음 · 10쪽 중 5쪽까지 (중간에 끊김)',
    ],
    [
      'a resumed reading that read nothing',
      { ...end, first: 6, last: 5, error: '서버 오류' },
      'AI가 읽음 · 10쪽 중 5쪽까지 (중간에 끊김)',
    ],
    ['read through', { ...end, last: 10 }, 'AI가 읽음'],
    [
      'masked and restored counts',
      { ...end, last: 10, masked: 4, restored: 2 },
      'AI가 읽음 · 이름 4곳 가림 · 2곳 이름 되살림',
    ],
    [
      'counts after a stop',
      { ...end, last: 3, stopped: true, masked: 1 },
      'AI가 읽음 · 10쪽 중 3쪽까지 (멈춤) · 이름 1곳 가림',
    ],
  ])('%s', (_name, given, note) => {
    expect(finalNote(given)).toBe(note);
  });
  it.each([
    [
      [
        { code: 'MODEL_UNAVAILABLE', message: '모델을 바꿨어요.' },
        { code: 'OTHER', message: 'x' },
      ],
      '모델을 바꿨어요.',
    ],
    [[{ code: 'OTHER', message: 'x' }], null],
    ['not a list', null],
  ])('the warning shown of %j', (warnings, shown) => {
    expect(shownWarning(warnings)).toBe(shown);
  });
});

describe('reading states', () => {
  const facts: ReadingFacts = {
    reading: undefined,
    readsPictures: true,
    pictureMessage: '이 AI로는 사진을 읽을 수 없어요.',
    scanOcr: false,
  };
  const picture = (more: Partial<MaterialRecord> = {}): MaterialRecord => ({
    id: 'f',
    name: 'a.png',
    kind: 'image',
    status: 'needs-ai',
    personal: false,
    versions: [{ n: 1, at: '', label: '', ext: 'png', size: 1 }],
    ...more,
  });
  const running = { ...facts, reading: { running: true, note: 'AI가 읽는 중 · 3 / 10쪽' } };
  it.each([
    ['being read', picture(), running, { kind: 'running', label: '읽는 중 3/10' }],
    ['without personal information', picture(), facts, { kind: 'read', label: 'AI로 읽기', disabled: false }],
    [
      'personal (an absent flag counts)',
      picture({ personal: undefined }),
      facts,
      { kind: 'read', label: '가리고 읽기', disabled: false },
    ],
    [
      'personal, masked through a scan first',
      picture({ personal: true }),
      { ...facts, scanOcr: true },
      { kind: 'read', label: '가리고 읽기', disabled: false },
    ],
    [
      'personal with a confirmed batch (read from the painted pages)',
      picture({ personal: true, batch: { pages: [], confirmedAt: '' } }),
      { ...facts, scanOcr: true },
      { kind: 'read', label: '가리고 읽기', disabled: false },
    ],
    [
      'without its original',
      picture({ versions: [] }),
      facts,
      { kind: 'again', title: '원본 파일이 없어요. 다시 넣어 주세요.' },
    ],
    [
      'with an AI that cannot read pictures',
      picture(),
      { ...facts, readsPictures: false },
      { kind: 'cannot', title: '이 AI로는 사진을 읽을 수 없어요.' },
    ],
    ['partly read', picture({ status: 'ok', aiRead: true, readUpTo: 3, pages: 10 }), facts, { kind: 'resume' }],
    ['read through', picture({ status: 'ok', aiRead: true, readUpTo: 10, pages: 10 }), facts, null],
  ])('the row of a picture %s', (_name, file, given, state) => {
    expect(rowReading(file, given)).toEqual(state);
  });
  it.each([
    ['being read', picture(), running, '읽는 중 3/10'],
    ['a photo to be read', picture(), facts, ''],
    ['a scan to be read', picture({ kind: 'pdf', scan: 'scan', pages: 4 }), facts, '4쪽'],
    ['with an AI that cannot read pictures', picture(), { ...facts, readsPictures: false }, '못 읽음'],
    ['a text file', picture({ status: 'ok' }), facts, null],
  ])('the card of %s', (_name, file, given, state) => {
    expect(cardReading(file, given)).toBe(state);
  });
  it.each([
    ['plain', picture(), facts, false, { label: 'AI로 읽기', disabled: false }],
    ['AI work running', picture(), facts, true, { label: 'AI로 읽기', disabled: 'AI 작업 중' }],
    [
      'the picture message first',
      picture(),
      { ...facts, readsPictures: false },
      true,
      { label: 'AI로 읽기', disabled: '이 AI로는 사진을 읽을 수 없어요.' },
    ],
    [
      'no original',
      picture({ personal: true, versions: [] }),
      facts,
      false,
      { label: '이 PC에서 가리고 읽기', disabled: '원본 파일이 없어요. 다시 넣어 주세요.' },
    ],
    [
      'a scan to start',
      picture({ personal: true }),
      { ...facts, scanOcr: true },
      false,
      { label: '이 PC에서 가리고 읽기', disabled: false },
    ],
    [
      'a confirmed batch',
      picture({ personal: true, batch: { pages: [], confirmedAt: '' } }),
      { ...facts, scanOcr: true },
      false,
      { label: '이 PC에서 가리고 읽기', disabled: false },
    ],
    ['being read', picture(), running, false, null],
  ])('the menu item of %s', (_name, file, given, working, item) => {
    expect(aiReadItem(file, given, working, 'AI 작업 중')).toEqual(item);
  });
});

describe('attachments', () => {
  const files: MaterialRecord[] = [
    { id: 'a', name: '판서.png', status: 'needs-ai', personal: false },
    { id: 'b', name: '활동지.png', status: 'needs-ai' },
    { id: 'c', name: '메모.txt', status: 'ok' },
    { id: 'd', name: '스캔.pdf', status: 'ok', aiRead: true, readUpTo: 2, pages: 5, personal: true },
  ];
  it('splits the pictures to read by their personal flag', () => {
    const split = splitAttachments(files);
    expect([split.plain.map((f) => f.id), split.careful.map((f) => f.id)]).toEqual([['a'], ['b', 'd']]);
    expect(partlyRead(files[3]!)).toBe(true);
  });
  it.each([
    [true, true, [], ['활동지.png · 가리지 못해 빼고 보냈어요', '스캔.pdf · 가리지 못해 빼고 보냈어요']],
    [false, true, ['b', 'd'], []],
    [false, false, [], ['활동지.png, 스캔.pdf · 이 PC에서 이름을 가릴 수 없어 빼고 보냈어요']],
  ])('the careful ones with scan OCR %s and OCR %s', (scanOcr, ocr, masked, lines) => {
    const plan = carefulPlan(splitAttachments(files).careful, scanOcr, ocr);
    expect([plan.masked.map((f) => f.id), plan.lines]).toEqual([masked, lines]);
  });
});
