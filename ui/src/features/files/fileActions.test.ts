// The shelf's file actions over a scripted core: which list a moved file lands in, a dropped
// reading, and files attached to a conversation that is not saved yet.
import { describe, expect, it } from 'vitest';
import type { MaterialRecord } from '../../bridge/records';
import { createPageStore } from '../../store';
import { scriptedCore, testEnv, type CoreHandler } from '../../testing/scriptedCore';
import { makeClass } from '../../testing/sliceKit';

function setUp(table: Record<string, CoreHandler>, files: MaterialRecord[]) {
  const core = scriptedCore({ chat_list: () => [], ...table });
  const store = createPageStore(testEnv(core.client));
  store.setState({
    classes: [makeClass({ id: 'c1' }), makeClass({ id: 'c2' })],
    classId: 'c1',
    files,
    materials: files.filter((f) => !f.folder && f.classId === 'c1'),
    materialTexts: {},
  });
  return { core, store, state: () => store.getState(), names: () => core.calls.map((c) => c.name) };
}

describe('moving a file', () => {
  it.each<[string, MaterialRecord, string, MaterialRecord, boolean]>([
    [
      'into the open class from another',
      { id: 'f', classId: 'c2', name: '점수.csv' },
      'class:c1',
      { id: 'f', classId: 'c1', name: '점수.csv' },
      true,
    ],
    [
      'out of the open class into the shared folder',
      { id: 'f', classId: 'c1', name: '점수.csv' },
      'shared',
      { id: 'f', classId: '', folder: { kind: 'shared' }, name: '점수.csv' },
      false,
    ],
  ])('%s: membership follows the answer, and a missing text is read', async (_, file, key, answer, member) => {
    const t = setUp({ file_move: () => answer, material_text: () => '김가람 발표' }, [file]);
    await t.state().moveFile('f', key);
    expect(t.state().files).toEqual([answer]);
    expect(t.state().materials.map((m) => m.id)).toEqual(member ? ['f'] : []);
    expect(t.state().materialTexts.f).toBe('김가람 발표');
    expect(t.core.calls.find((c) => c.name === 'file_move')?.args).toEqual({
      input: { id: 'f', folder: folderOf(key) },
    });
  });

  it('sends nothing for a drop on its own folder, and a refusal leaves the shelf as it was', async () => {
    const file = { id: 'f', classId: 'c1', name: 'a.txt' };
    const t = setUp(
      {
        file_move: () => {
          throw { code: 'NOT_FOUND', message: '자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.' };
        },
      },
      [file],
    );
    await t.state().moveFile('f', 'class:c1');
    expect(t.names()).not.toContain('file_move');
    await t.state().moveFile('f', 'shared');
    expect(t.state().files).toEqual([file]);
    expect(t.state().notice).toMatchObject({ message: '자료를 찾을 수 없습니다. 이미 지웠을 수 있습니다.' });
  });
});

const folderOf = (key: string) => (key === 'shared' ? { kind: 'shared' } : { kind: 'class', classId: key.slice(6) });

describe('the personal flag', () => {
  it.each<[string, Partial<MaterialRecord>, string, boolean]>([
    ['a read picture turning back to needs-ai', { aiRead: true }, 'needs-ai', true],
    ['a text file', {}, 'ok', false],
  ])('%s', async (_, before, status, dropped) => {
    const file = { id: 'f', classId: 'c1', name: '판서.png', personal: true, status: 'ok', ...before };
    const t = setUp({ file_set_personal: () => ({ ...file, personal: false, status, aiRead: false }) }, [file]);
    t.store.setState({ materialTexts: { f: '읽은 글' } });
    await t.state().setPersonal('f', false);
    expect(t.state().materialTexts.f).toBe(dropped ? undefined : '읽은 글');
    expect(t.state().notice?.message).toBe(
      dropped ? '이 파일은 가리지 않고 그대로 보내요. 다시 읽어 주세요.' : '이 파일은 가리지 않고 그대로 보내요.',
    );
  });
});

describe('files attached to a conversation', () => {
  it('save an unsaved conversation first, go into its folder as personal, and swap their ids', async () => {
    const key = 'general:01JAAAAAAAAAAAAAAAAAAAAAAA';
    let during: string[] = [];
    const t = setUp(
      {
        chat_save: () => null,
        chat_update: () => ({ id: '01JAAAAAAAAAAAAAAAAAAAAAAA' }),
        upload_range: () => new ArrayBuffer(0),
        material_add: (args) => {
          during = t.state().attach[key] ?? [];
          return { id: 'm1', name: '안내문.txt', ...(args?.input as object) };
        },
      },
      [],
    );
    t.store.setState({ view: 'general', generalChat: key });
    await t.state().addFiles([{ picked: { token: 't1', name: '안내문.txt', size: 0 } }], true);
    const local = during[0] ?? '';
    expect(local.startsWith('local:')).toBe(true);
    expect(t.names().filter((n) => n !== 'chat_list' && n !== 'upload_range')).toEqual([
      'chat_save',
      'chat_update',
      'material_add',
    ]);
    const add = t.core.calls.find((c) => c.name === 'material_add')?.args as Record<string, unknown>;
    expect(add).toMatchObject({
      input: { classId: '', folder: { kind: 'chat', chatId: '01JAAAAAAAAAAAAAAAAAAAAAAA' } },
      personal: true,
    });
    expect((t.core.calls.find((c) => c.name === 'chat_update')?.args as { input: unknown }).input).toEqual({
      id: '01JAAAAAAAAAAAAAAAAAAAAAAA',
      title: '안내문',
    });
    expect(t.state().attach[key]).toEqual(['m1']);
    expect(await t.state().whenAdded(local)).toBeNull();
    expect(t.state().personalAsk).toBeNull();
  });

  it('adds nothing for a conversation key without an id, and discards the picked upload', async () => {
    const t = setUp({ upload_discard: () => null }, []);
    t.store.setState({ view: 'general', generalChat: 'general:' });
    await t.state().addFiles([{ picked: { token: 't1', name: 'a.txt', size: 0 } }], true);
    expect(t.names()).toEqual(['upload_discard']);
  });
});
