import { describe, expect, it } from 'vitest';
import { buildMenus, findItem, nextEnabled, type MenuContext, type MenuEntry } from './menuModel';

const base: MenuContext = {
  classes: [
    { id: 'k', label: '과학 탐구', kind: 'club' },
    { id: 's', label: '문학 · 2-1', kind: 'subject' },
    { id: 'h', label: '2학년 3반', kind: 'homeroom' },
  ],
  openClassId: 'h',
  hasStudent: true,
  studentHasText: true,
  hasStudents: true,
  aiWorking: false,
  textField: true,
  selection: true,
  zoom: 100,
  fullscreen: false,
  lowfx: false,
  showSent: false,
  rightTab: 'record',
  view: 'student',
  panelShown: true,
  trial: false,
  hasFeedback: false,
};

const state = (ctx: Partial<MenuContext>, id: string) =>
  findItem(buildMenus({ ...base, ...ctx }), id)?.disabled ?? false;

describe('menu states', () => {
  const cases: Array<[string, Partial<MenuContext>, string, boolean | string]> = [
    ['no open class: 반 없음', { openClassId: null }, 'roster', '반 없음'],
    ['no open class: the panel', { openClassId: null }, 'panel', '반 없음'],
    ['no open class: find', { openClassId: null }, 'find', '반 없음'],
    ['no student: 학생 대화에서', { hasStudent: false }, 'print', '학생 대화에서'],
    ['no text: print without a reason', { studentHasText: false }, 'print', true],
    ['no students: 명단 없음', { hasStudents: false }, 'next', '명단 없음'],
    ['AI work: import', { aiWorking: true }, 'import', 'AI 작업 중'],
    ['AI work: replace', { aiWorking: true }, 'replace', 'AI 작업 중'],
    ['no class beats AI work on replace', { aiWorking: true, openClassId: null }, 'replace', '반 없음'],
    ['stop: nothing works', {}, 'stop', true],
    ['stop: AI work elsewhere', { aiWorking: true }, 'stop', 'AI 작업 중'],
    ['stop: the open conversation works', { aiWorking: true, conversationWorking: true }, 'stop', false],
    ['no text field: paste', { textField: false }, 'paste', true],
    ['nothing selected: cut', { selection: false }, 'cut', true],
    ['copy needs only a selection', { textField: false }, 'copy', false],
    ['zoom in at 200', { zoom: 200 }, 'zoom-in', true],
    ['zoom out at 67', { zoom: 67 }, 'zoom-out', true],
    ['reset at 100', {}, 'zoom-reset', true],
    ['quit always runs', { openClassId: null, hasStudent: false }, 'quit', false],
  ];
  it.each(cases)('%s', (_name, ctx, id, disabled) => {
    expect(state(ctx, id)).toBe(disabled);
  });

  it('names the zoom step, the panel state, classes by kind and the open class', () => {
    const menus = buildMenus({ ...base, zoom: 125, panelShown: false });
    expect(findItem(menus, 'zoom-reset')?.label).toBe('원래 크기 (지금 125%)');
    expect(findItem(menus, 'panel')?.label).toBe('오른쪽 칸 보이기');
    const classes = findItem(menus, 'classes')?.submenu ?? [];
    expect(classes.map((e) => ('id' in e ? [e.id, e.checked] : null))).toEqual([
      ['class:h', true],
      ['class:s', false],
      ['class:k', false],
    ]);
    expect(findItem(menus, 'feedback')).toBeNull();
  });

  it("offers the default provider's models by family, and efforts only once a model is picked", () => {
    const menus = buildMenus({
      ...base,
      models: {
        auto: false,
        picked: true,
        families: [
          {
            name: 'GPT-Luna',
            models: [
              { id: 'a', label: 'GPT-6-Luna', checked: true },
              { id: 'c', label: 'GPT-5.6-Luna', checked: false },
            ],
          },
          { name: 'GPT-5.6-Terra', models: [{ id: 'b', label: 'GPT-5.6-Terra', checked: false }] },
        ],
        efforts: [{ id: 'low', label: 'Low', checked: true }],
      },
    });
    const model = findItem(menus, 'model')?.submenu ?? [];
    expect(model.map((e) => ('separator' in e ? '—' : `${e.id}${e.checked ? '*' : ''}`))).toEqual([
      'model:auto',
      '—',
      'family:GPT-Luna*',
      'model:b',
    ]);
    expect(findItem(menus, 'family:GPT-Luna')?.submenu?.map((e) => ('id' in e ? e.id : '—'))).toEqual([
      'model:a',
      'model:c',
    ]);
    expect(findItem(menus, 'effort:low')?.checked).toBe(true);

    const none = (picked: boolean) =>
      findItem(buildMenus({ ...base, models: { auto: true, picked, families: [], efforts: [] } }), 'effort')?.disabled;
    expect([none(true), none(false)]).toEqual(['이 모델엔 없음', '모델 고른 뒤']);
    expect(findItem(buildMenus(base), 'model:auto')?.checked).toBe(true);
  });

  it('keeps an item not in the page yet in its place, disabled without a reason', () => {
    const menus = buildMenus({ ...base, openClassId: null }, (id) => id !== 'find');
    expect(findItem(menus, 'find')?.disabled).toBe(true);
    expect(findItem(menus, 'roster')?.disabled).toBe('반 없음');
  });

  it('moves between enabled items only, and finds none when all are disabled', () => {
    const entries: MenuEntry[] = [
      { id: 'a', label: 'a' },
      { separator: true },
      { id: 'b', label: 'b', disabled: true },
      { id: 'c', label: 'c' },
    ];
    expect([nextEnabled(entries, 0, 1), nextEnabled(entries, 3, 1), nextEnabled(entries, 0, -1)]).toEqual([3, 0, 3]);
    expect(nextEnabled([{ id: 'x', label: 'x', disabled: '반 없음' }, { separator: true }], -1, 1)).toBe(-1);
  });
});
