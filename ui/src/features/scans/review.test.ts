import { describe, expect, it } from 'vitest';
import { boxOfDrag, clampBox } from './boxes';
import { confirmPlan, lookCaption, lookWaitCount, nextLook, ownersText } from './confirmPlan';
import { reportView, unreadableGroups, wideGroups } from './reportCards';
import { readReport, type RosterStudent, type ScanGroup, type ScanReport } from './reviewTypes';
import { scanChecks } from './scanChecks';

const group = (index: number, pages: number[], status: ScanGroup['status'], studentId?: string): ScanGroup => ({
  index,
  pages,
  status,
  studentId,
});

const report = (over: Partial<ScanReport>): ScanReport =>
  readReport({ pages: 4, className: '2-3', roster: 6, ...over });

// Two students in number order, two pages each.
const ordered = report({
  batch: true,
  assign: 'order',
  groups: [group(0, [1, 2], 'auto', 'a'), group(1, [3, 4], 'auto', 'b')],
});

const roster: RosterStudent[] = [
  { id: 'a', no: 3, name: '홍길동' },
  { id: 'b', no: 7, name: '김민준' },
  { id: 'c', no: 11, name: '박서연' },
];

describe('checks', () => {
  it.each<[string, Partial<ScanReport>, string[]]>([
    [
      'order batch',
      { batch: true, assign: 'order', groups: ordered.groups },
      ['ok 바로 세우기 · 4쪽', 'ok 번호순으로 나눔', 'ok 학번·이름 칸 가림 · 4쪽', 'ok 명단과 맞춤 · 2명'],
    ],
    [
      'turned pages, distinct angles, a new form on unknown with doubts',
      {
        turned: [1, 2, 3],
        turnedBy: [90, 90, 180],
        batch: true,
        assign: 'unknown',
        groups: [group(0, [1], 'auto', 'a'), group(1, [2, 3], 'check', 'b'), group(2, [4], 'none')],
        presenterPages: [2],
        marginPages: [3],
        shiftFrom: 3,
      },
      [
        'info 바로 세우기 · 3쪽을 90·180° 돌림',
        'info 처음 보는 양식 · 「학번」「이름」 제목 찾음',
        'info 이름 칸이 없는 쪽은 앞 학생에 붙임',
        'ok 학번·이름 칸 가림 · 4쪽',
        'info 「발표자 이름」 칸 · 가리기만 함',
        'warn 1쪽 · 이름 칸 빔, 위쪽 여백에 글씨',
        'warn 3쪽부터 순서가 밀린 것 같아요',
        'warn 명단과 맞춤 · 1명 확실, 2명 확인 필요',
      ],
    ],
    [
      'saved form, unmatched',
      {
        batch: true,
        assign: 'unknown',
        form: { name: '활동지', savedBefore: true, marked: false },
        unmatched: '명단과 맞는 학생이 없어요.',
        groups: [group(0, [1, 2, 3, 4], 'unmatched')],
      },
      [
        'ok 바로 세우기 · 4쪽',
        'ok 양식 알아봄 · 「활동지」 (저장된 양식)',
        'info 이름 칸이 없는 쪽은 앞 학생에 붙임',
        'ok 학번·이름 칸 가림 · 4쪽',
        'warn 명단과 맞는 학생이 없어요.',
      ],
    ],
    [
      'drawn boxes, one student',
      {
        batch: true,
        assign: 'one',
        form: { name: '양식', savedBefore: false, marked: true },
        groups: [group(0, [1, 2, 3, 4], 'auto', 'a')],
      },
      ['ok 바로 세우기 · 4쪽', 'ok 한 학생 과제', 'ok 학번·이름 칸 가림 · 4쪽'],
    ],
    [
      'drawn boxes without an assignment that names them',
      {
        batch: true,
        assign: 'unknown',
        form: { name: '양식', savedBefore: false, marked: true },
        groups: ordered.groups,
      },
      [
        'ok 바로 세우기 · 4쪽',
        'ok 표시한 칸을 표 선에 맞춤',
        'info 이름 칸이 없는 쪽은 앞 학생에 붙임',
        'ok 학번·이름 칸 가림 · 4쪽',
        'ok 명단과 맞춤 · 2명',
      ],
    ],
    [
      'no batch, boxes needed, unreadable and wide',
      { pages: 2, needsBoxes: true, unreadable: [2], wide: [{ page: 1, percent: 52 }], stamped: 2, unlisted: 1 },
      [
        'ok 바로 세우기 · 2쪽',
        'warn 처음 보는 양식 · 학번·이름 칸 못 찾음',
        'ok 이름 2곳 · 학생 호칭으로 바꿈',
        'warn 명단에 없는 이름 1개 · 가리기만 함',
        'stop 1쪽 · 읽히지 않는 부분 있음',
        'warn 1쪽 · 가린 곳 40% 넘음',
      ],
    ],
    ['no batch', { pages: 1 }, ['ok 바로 세우기 · 1쪽', 'ok 이름·학번 찾아 가림']],
    [
      'class-wide ends at its unreadable row',
      {
        classWide: true,
        assign: 'class-wide',
        stamped: 12,
        unlisted: 2,
        unreadable: [3],
        wide: [{ page: 1, percent: 50 }],
      },
      [
        'ok 바로 세우기 · 4쪽',
        'ok 이름 12곳 · 학생 호칭으로 바꿈',
        'warn 명단에 없는 이름 2개 · 가리기만 함',
        'stop 1쪽 · 읽히지 않는 부분 있음',
      ],
    ],
  ])('%s', (_, over, rows) => {
    expect(scanChecks(report(over)).map((r) => `${r.tone} ${r.text}`)).toEqual(rows);
  });

  it('counts the review’s own unreadable list, not the report’s', () => {
    const texts = scanChecks(report({ unreadable: [2] }), []).map((r) => r.text);
    expect(texts.some((t) => t.includes('읽히지 않는'))).toBe(false);
  });
});

describe('report cards', () => {
  it.each<[string, Partial<ScanReport>, string, string]>([
    ['order', ordered, '2명 · 번호순', '계속'],
    ['no batch', { pages: 1 }, '이름·학번을 가렸어요', '계속'],
    [
      'one student',
      { batch: true, assign: 'one', groups: [group(0, [1, 2, 3, 4], 'auto', 'b')] },
      '7번 김민준 과제',
      '계속',
    ],
    [
      'groups to check',
      { batch: true, assign: 'unknown', groups: [group(0, [1, 2], 'auto', 'a'), group(1, [3, 4], 'check', 'b')] },
      '1명 맞춤 · 확인 1명',
      '1명 확인',
    ],
    ['all matched on unknown', { batch: true, assign: 'unknown', groups: ordered.groups }, '2명 모두 맞춤', '계속'],
    [
      'unmatched without a roster',
      { batch: true, roster: 0, unmatched: '명단이 없어요.', groups: [group(0, [1, 2, 3, 4], 'nobody')] },
      '학번·이름 칸을 가렸어요',
      '학생 구분 없이 보내기',
    ],
  ])('%s', (_, over, title, button) => {
    const view = reportView(report(over), [], [], roster);
    expect(view.summary.title).toBe(title);
    expect(view.button).toEqual({ label: button, disabled: false });
  });

  it('gives figures, the saved-form note and warns when groups need checking', () => {
    const view = reportView(
      report({
        batch: true,
        assign: 'unknown',
        form: { name: '활동지', savedBefore: false, marked: true },
        groups: [group(0, [1, 2], 'auto', 'a'), group(1, [3, 4], 'none')],
        missing: [{ studentId: 'c', no: 11, name: '박서연' }],
      }),
      [],
    );
    expect(view.summary.warn).toBe(true);
    expect(view.summary.text).toBe('표시하신 칸을 「활동지」 양식으로 저장해요.');
    expect(view.summary.figures).toEqual([
      { label: '쪽', value: 4 },
      { label: '학생', value: 2 },
      { label: '확실', value: 1 },
      { label: '확인 필요', value: 1 },
      { label: '학생당 2쪽' },
      { label: '안 냄', value: 1 },
    ]);
  });

  it('lists at most eight missing students and counts the rest', () => {
    const missing = Array.from({ length: 10 }, (_, i) => ({ studentId: `s${i}`, no: i + 1, name: `학생${i}` }));
    const view = reportView(report({ batch: true, assign: 'order', roster: 25, groups: ordered.groups, missing }), []);
    const card = view.cards.find((c) => c.text?.startsWith('명단 25명 중'));
    expect(card?.text).toBe(
      '명단 25명 중 10명의 과제는 없어요: 1번 학생0, 2번 학생1, 3번 학생2, 4번 학생3, 5번 학생4, 6번 학생5, 7번 학생6, 8번 학생7 외 2명.',
    );
  });

  it('orders the further cards and keeps the main button off while pages are unreadable', () => {
    const view = reportView(
      report({
        batch: true,
        assign: 'unknown',
        roster: 0,
        rosterBans: [1, 2],
        unmatched: '학생을 찾지 못했어요.',
        shiftFrom: 3,
        marginPages: [2, 4],
        wide: [{ page: 1, percent: 45 }],
        groups: [group(0, [1, 2], 'unmatched'), group(1, [3, 4], 'unmatched')],
      }),
      [3],
    );
    expect(view.cards.map((c) => c.title)).toEqual([
      '3쪽부터 순서가 밀린 것 같아요',
      '명단을 먼저 넣어 주세요',
      '학생은 직접 골라 주세요',
      '수업 명단으로 맞췄어요',
      '2명은 이름을 칸 밖에 썼어요',
      '1쪽은 많이 가려졌어요',
      '1쪽은 보내지 않아요',
    ]);
    expect(view.cards[3]?.text).toBe('학번이 1반, 2반에 걸쳐 있어 「2-3」 명단(0명)과 맞췄어요.');
    expect(view.cards[5]?.actions).toEqual([{ label: '1쪽 빼고 보내기', action: 'drop-wide' }]);
    expect(view.cards[6]?.text).toBe('3쪽에 읽을 수 없는 부분이 있어요. 가릴 곳을 표시하면 보낼 수 있어요.');
    expect(view.button).toEqual({ label: '2명 확인', disabled: true });
  });

  it('shows a class-wide report with its own card', () => {
    const view = reportView(report({ classWide: true, stamped: 9, unlisted: 1 }), [2]);
    expect(view.summary.title).toBe('이름 9곳을 학생 호칭으로 바꿨어요');
    expect(view.summary.figures).toEqual([
      { label: '쪽', value: 4 },
      { label: '이름', value: 9 },
    ]);
    expect(view.cards.map((c) => `${c.title}/${c.text}`)).toEqual([
      '명단에 없는 이름 1개/칠하기만 했어요.',
      '1쪽은 보내지 않아요/2쪽에 읽을 수 없는 부분이 있어요. 가릴 곳을 표시하면 보낼 수 있어요.',
    ]);
    expect(view.button).toEqual({ label: '계속', disabled: true });
  });

  it('leaves out groups, not pages', () => {
    const r = report({
      groups: [group(0, [1, 2], 'auto', 'a'), group(1, [3], 'auto', 'b'), group(2, [4], 'none')],
      wide: [{ page: 2, percent: 60 }],
    });
    expect(unreadableGroups(r, [2, 3])).toEqual([1]);
    expect(wideGroups(r)).toEqual([0]);
  });
});

describe('confirm plan', () => {
  it('sends every page of the order batch and looks at each group’s first page', () => {
    const plan = confirmPlan(ordered, [], [], [], roster);
    expect(plan.send).toEqual([1, 2, 3, 4]);
    expect(plan.views).toBe(true);
    expect(plan.firstView).toBe('who');
    expect(plan.look).toEqual([1, 3]);
    expect(nextLook(plan.send, plan.look)).toEqual([2, 4]);
    expect(plan.summary).toEqual(['4쪽 · 학번·이름 칸 가림 · 학생03~07', '손글씨 본문 속 이름 · 못 가릴 수 있음']);
    expect(plan.title).toBe('보내기 전 확인');
  });

  it('tags wide pages before hand-hidden ones, leaves out excluded groups and unreadable pages', () => {
    const r = report({
      pages: 6,
      batch: true,
      assign: 'unknown',
      groups: [group(0, [1, 2], 'auto', 'a'), group(1, [3, 4], 'check', 'b'), group(2, [5, 6], 'auto', 'c')],
      wide: [{ page: 4, percent: 55 }],
    });
    const plan = confirmPlan(r, [{ index: 2, exclude: true }], [1], [2], roster);
    expect(plan.send).toEqual([2, 3, 4]);
    expect([...plan.tags]).toEqual([
      [4, '가림 55%'],
      [2, '직접 가림'],
    ]);
    expect(plan.look).toEqual([4, 2, 3]);
    expect(plan.firstView).toBe('who');
    expect(plan.title).toBe('1명 확인');
    expect(plan.widePages).toEqual([4]);
    expect(plan.summary[1]).toBe('3쪽 안 보냄');
  });

  it.each<[string, Partial<ScanReport>, number[], 'who' | 'look', boolean]>([
    ['nothing to check, something tagged', ordered, [2], 'look', true],
    [
      'unmatched groups wait for their students',
      {
        batch: true,
        unmatched: '학생을 직접 골라 주세요.',
        groups: [group(0, [1, 2], 'unmatched'), group(1, [3, 4], 'unmatched')],
      },
      [],
      'who',
      true,
    ],
    ['no batch', { pages: 2, groups: [group(0, [1, 2], 'nobody')] }, [], 'look', false],
    ['class-wide', { classWide: true, batch: true, groups: [group(0, [1, 2, 3, 4], 'nobody')] }, [], 'look', false],
  ])('first view: %s', (_, over, marked, view, offered) => {
    const plan = confirmPlan(report(over), [], [], marked, roster);
    expect(plan.firstView).toBe(view);
    expect(plan.views).toBe(offered);
  });

  it('keeps to six check pictures, each page once', () => {
    const r = report({
      pages: 9,
      batch: true,
      groups: [group(0, [1, 2, 3], 'auto', 'a'), group(1, [4, 5, 6], 'auto', 'b'), group(2, [7, 8, 9], 'auto', 'c')],
    });
    const plan = confirmPlan(r, [], [], [1, 2, 3, 5, 6, 8, 9], roster);
    expect(plan.look).toEqual([1, 2, 3, 5, 6, 8]);
    expect(lookWaitCount(plan.tagged.length)).toBe(6);
    expect(lookWaitCount(0)).toBe(1);
  });

  it.each([
    [[3], '학생03'],
    [[1, 25, 7], '학생01~25'],
    [[7, 107], '학생07~07'],
    [[], ''],
  ])('owners %j → %s', (numbers, text) => {
    expect(ownersText(numbers)).toBe(text);
  });

  it('captions check pictures with the owner’s alias and the tag', () => {
    expect(lookCaption(3, roster[1] ?? null, '직접 가림')).toBe('3쪽 · 학생07 · 직접 가림');
    expect(lookCaption(1, null, undefined)).toBe('1쪽');
  });
});

describe('boxes', () => {
  const rect = { left: 100, top: 50, width: 400, height: 800 };
  it.each<[string, [number, number], [number, number], object | null]>([
    ['a drag right and down', [140, 130], [340, 530], { x: 0.1, y: 0.1, w: 0.5, h: 0.5 }],
    ['a drag up and left', [340, 530], [140, 130], { x: 0.1, y: 0.1, w: 0.5, h: 0.5 }],
    ['past the picture, clamped', [20, 0], [700, 2000], { x: 0, y: 0, w: 1, h: 1 }],
    ['just under 1 % of the width', [140, 130], [143.9, 530], null],
    ['1 % of the width', [140, 130], [144, 530], { x: 0.1, y: 0.1, w: 0.01, h: 0.5 }],
    ['under 0.5 % of the height', [140, 130], [340, 133.9], null],
    ['wholly outside to the right', [600, 130], [700, 530], null],
  ])('%s', (_, a, b, box) => {
    const got = boxOfDrag({ x: a[0], y: a[1] }, { x: b[0], y: b[1] }, rect);
    if (box === null) expect(got).toBeNull();
    else
      expect(got).toEqual(Object.fromEntries(Object.entries(box).map(([k, v]) => [k, expect.closeTo(v as number, 9)])));
  });

  it('clamps a stored box into the picture', () => {
    expect(clampBox({ x: -0.2, y: 0.9, w: 0.5, h: 0.5 })).toEqual({ x: 0, y: 0.9, w: 0.5, h: expect.closeTo(0.1, 9) });
  });
});
