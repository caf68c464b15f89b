import { describe, expect, it } from 'vitest';
import { createClient } from './client';
import { PAGE_COMMANDS } from './commandNames';
import { normalizeError, UNKNOWN_ERROR } from './errors';
import { BridgeTransport, type Transport } from './transport';
import type { ClassRecord } from './records';
import { REGISTERED_COMMANDS, registeredOnly } from './registered';

// The core's list of command names, wherever the core keeps it.
const coreLists = import.meta.glob<string>('../../../src/{app,dispatch}/command_names.cpp', {
  query: '?raw',
  import: 'default',
  eager: true,
});
const coreCommandNames = Object.values(coreLists).join('\n');

// Records every call; listen() completes only when the test says so.
function fakeTransport() {
  const calls: Array<{ name: string; args?: Record<string, unknown> }> = [];
  const pending: Array<() => void> = [];
  const handlers = new Set<(payload: unknown) => void>();
  const transport: Transport = {
    invoke: async (name, args) => {
      calls.push(args === undefined ? { name } : { name, args });
      return null;
    },
    invokeBytes: async () => new ArrayBuffer(0),
    invokeRaw: async (name, _body, headers) => {
      calls.push({ name, args: headers });
      return null;
    },
    listen: (_event, handler) =>
      new Promise((resolve) => {
        pending.push(() => {
          handlers.add(handler);
          resolve(() => handlers.delete(handler));
        });
      }),
  };
  const confirm = async () => {
    for (const done of pending.splice(0)) done();
    await Promise.resolve();
    await Promise.resolve();
  };
  const emit = (payload: unknown) => [...handlers].forEach((handler) => handler(payload));
  return { transport, calls, confirm, emit, handlers };
}

describe('normalizeError', () => {
  const aiValue = { code: 'NOT_LOGGED_IN', message: '로그인해 주세요.', retryable: false, action: 'login' };
  const cases: Array<{ name: string; error: unknown; message: string; ai: unknown }> = [
    {
      name: 'ACL refusal',
      error: 'Command chat_turn not allowed by ACL',
      message: 'Command chat_turn not allowed by ACL',
      ai: undefined,
    },
    { name: 'AI error value keeps ai', error: aiValue, message: '로그인해 주세요.', ai: aiValue },
    {
      name: 'non-AI code with a message',
      error: { code: 'E_FILE', message: '파일이 없어요.' },
      message: '파일이 없어요.',
      ai: undefined,
    },
    {
      name: 'AI code without a text message',
      error: { code: 'TIMEOUT', message: 3 },
      message: UNKNOWN_ERROR,
      ai: undefined,
    },
    { name: 'empty string', error: '', message: UNKNOWN_ERROR, ai: undefined },
    { name: 'script error', error: new TypeError('Failed to fetch'), message: 'Failed to fetch', ai: undefined },
    { name: 'script error without text', error: new Error(''), message: UNKNOWN_ERROR, ai: undefined },
    { name: 'null', error: null, message: UNKNOWN_ERROR, ai: undefined },
    { name: 'number', error: 42, message: UNKNOWN_ERROR, ai: undefined },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const normalized = normalizeError(c.error);
      expect(normalized.message).toBe(c.message);
      expect(normalized.ai).toBe(c.ai);
    });
  }
});

describe('command arguments', () => {
  const cases: Array<{ name: string; run: (client: ReturnType<typeof createClient>) => unknown; sent: unknown }> = [
    {
      name: 'student_list without a filter sends no query',
      run: (c) => c.studentList(),
      sent: { name: 'student_list', args: {} },
    },
    {
      name: 'student_list with a class',
      run: (c) => c.studentList({ classId: 'c1' }),
      sent: { name: 'student_list', args: { query: { classId: 'c1' } } },
    },
    {
      name: 'ai_setup_send with only a code',
      run: (c) => c.aiSetupSend('codex-cli', { code: '1234' }),
      sent: { name: 'ai_setup_send', args: { provider: 'codex-cli', code: '1234', deviceAuth: null } },
    },
    {
      name: 'ai_setup_send with neither',
      run: (c) => c.aiSetupSend('codex-cli', {}),
      sent: { name: 'ai_setup_send', args: { provider: 'codex-cli', code: null, deviceAuth: null } },
    },
    {
      name: 'memo_close without saving',
      run: (c) => c.memoClose(null),
      sent: { name: 'memo_close', args: { saved: null } },
    },
    {
      name: 'ai_set_secret blank key',
      run: (c) => c.aiSetSecret('gemini-api', '   '),
      sent: { name: 'ai_set_secret', args: { providerId: 'gemini-api', key: null } },
    },
    {
      name: 'ai_set_secret trims',
      run: (c) => c.aiSetSecret('gemini-api', ' k1 '),
      sent: { name: 'ai_set_secret', args: { providerId: 'gemini-api', key: 'k1' } },
    },
    {
      name: 'material_add splits upload and personal',
      run: (c) => c.materialAdd({ name: 'a.pdf', upload: 'tok', personal: true }),
      sent: { name: 'material_add', args: { input: { name: 'a.pdf' }, upload: 'tok', personal: true } },
    },
    {
      name: 'ai_provider_status sends only refresh',
      run: (c) => c.aiProviderStatus({ refresh: false, other: 1 } as { refresh: boolean }),
      sent: { name: 'ai_provider_status', args: { refresh: false } },
    },
    { name: 'absent field is left out', run: (c) => c.chatList(undefined), sent: { name: 'chat_list', args: {} } },
    { name: 'no-argument command', run: (c) => c.classList(), sent: { name: 'class_list' } },
    {
      name: 'ai_clipboard_send copy only still sends openSite',
      run: (c) => c.aiClipboardSend('r1', false),
      sent: { name: 'ai_clipboard_send', args: { requestId: 'r1', openSite: false } },
    },
    {
      name: 'ai_clipboard_paste leaves acceptWithoutMarkers out until chosen',
      run: (c) => c.aiClipboardPaste('r1'),
      sent: { name: 'ai_clipboard_paste', args: { requestId: 'r1' } },
    },
    {
      name: 'ai_clipboard_paste without markers',
      run: (c) => c.aiClipboardPaste('r1', true),
      sent: { name: 'ai_clipboard_paste', args: { requestId: 'r1', acceptWithoutMarkers: true } },
    },
    {
      name: 'upload_chunk offset as decimal text',
      run: (c) => c.uploadChunk('tok', 8388608, new Uint8Array([1])),
      sent: { name: 'upload_chunk', args: { 'x-token': 'tok', 'x-offset': '8388608' } },
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const fake = fakeTransport();
      await c.run(createClient(fake.transport));
      expect(fake.calls).toEqual([c.sent]);
    });
  }

  it('names only commands the core registers, each once', () => {
    expect(Object.keys(coreLists)).toHaveLength(1);
    const core = new Set([...coreCommandNames.matchAll(/"([a-z_]+)"/g)].map((m) => m[1]));
    expect(PAGE_COMMANDS.filter((name) => !core.has(name))).toEqual([]);
    expect(new Set(PAGE_COMMANDS).size).toBe(96);
    expect(PAGE_COMMANDS.length).toBe(96);
  });
});

describe('commands the core does not register', () => {
  it('the build reads the names the core registers', () => {
    const core = new Set([...coreCommandNames.matchAll(/"([a-z_]+)"/g)].map((m) => m[1]));
    for (const needed of ['settings_get', 'class_list', 'student_list', 'draft_save', 'lint_rules']) {
      expect(REGISTERED_COMMANDS.has(needed)).toBe(true);
    }
    expect([...REGISTERED_COMMANDS].filter((name) => !core.has(name))).toEqual([]);
  });

  it('are answered as missing without a request; registered commands and shell functions pass', async () => {
    const fake = fakeTransport();
    const client = createClient(registeredOnly(fake.transport, new Set(['class_list'])));
    await expect(client.appInfo()).rejects.toBe('Command app_info not found');
    await expect(client.chatList('c1')).rejects.toBe('Command chat_list not found');
    await client.classList();
    await client.shell.windowMinimize();
    expect(fake.calls.map((call) => call.name)).toEqual(['class_list', 'plugin:window|minimize']);
  });
});

describe('listener handles', () => {
  it('removed before the registration completed, leaves no handler behind', async () => {
    const fake = fakeTransport();
    const seen: unknown[] = [];
    const handle = createClient(fake.transport).onSettingsChanged((payload) => seen.push(payload));
    handle();
    await fake.confirm();
    fake.emit({ workbench: {} });
    expect(seen).toEqual([]);
    expect(fake.handlers.size).toBe(0);
  });

  it('removed after the registration, stops delivery', async () => {
    const fake = fakeTransport();
    const seen: unknown[] = [];
    const handle = createClient(fake.transport).onMemoSaved((payload) => seen.push(payload));
    await fake.confirm();
    fake.emit(1);
    handle();
    fake.emit(2);
    expect(seen).toEqual([1]);
  });
});

describe('BridgeTransport', () => {
  // A fetch that answers /events with a stream the test writes into.
  function fakeBridge() {
    const encoder = new TextEncoder();
    let write: (text: string) => void = () => undefined;
    const requests: Array<{ url: string; init?: RequestInit }> = [];
    const fetchFn = async (url: string, init?: RequestInit) => {
      requests.push({ url, init });
      if (url.endsWith('/events')) {
        const body = new ReadableStream<Uint8Array>({
          start(controller) {
            write = (text) => controller.enqueue(encoder.encode(text));
          },
        });
        return new Response(body, { status: 200 });
      }
      if (url.endsWith('/invoke/class_list')) return new Response('[{"id":"a"}]', { status: 200 });
      return new Response(JSON.stringify('창을 확인하지 못했어요. 미르담을 다시 열어 주세요.'), { status: 401 });
    };
    return { fetchFn, requests, write: (text: string) => write(text) };
  }
  const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('sends the token, answers results and throws the refusal value', async () => {
    const bridge = fakeBridge();
    const transport = new BridgeTransport('ab12', bridge.fetchFn);
    await expect(transport.invoke('class_list')).resolves.toEqual([{ id: 'a' }]);
    await expect(transport.invoke('class_get', { id: 'x' })).rejects.toBe(
      '창을 확인하지 못했어요. 미르담을 다시 열어 주세요.',
    );
    const headers = bridge.requests[1]?.init?.headers as Record<string, string>;
    expect(headers['x-window-token']).toBe('ab12');
    expect(bridge.requests[1]?.init?.body).toBe('{"id":"x"}');
  });

  it('delivers stream events split across reads, and a removed handler gets nothing', async () => {
    const bridge = fakeBridge();
    const transport = new BridgeTransport('ab12', bridge.fetchFn);
    const client = createClient(transport);
    const seen: unknown[] = [];
    const early = client.onSettingsChanged(() => seen.push('early'));
    early();
    client.onSettingsChanged((payload) => seen.push(payload));
    await tick();
    await tick();
    bridge.write(': keep-alive\n\nevent: settings:chan');
    bridge.write('ged\ndata: {"a":1}\n\nevent: memo:saved\ndata: {}\n\n');
    await tick();
    expect(seen).toEqual([{ a: 1 }]);
    expect(transport.handlerCount('settings:changed')).toBe(1);
  });
});

// Never run: tsc checks that a call site can neither send another argument shape nor pick its
// own answer type.
export function wrongCallsDoNotCompile(client: ReturnType<typeof createClient>) {
  // @ts-expect-error the answer type comes from the command map
  void client.classList<ClassRecord[]>();
  // @ts-expect-error class_get answers a class, not a number
  const count: Promise<number> = client.classGet('c1');
  // @ts-expect-error draft_save takes a draft's key, text, source and snapshot
  void client.draftSave({ studentId: 's1', text: 'x' });
  // @ts-expect-error student_list filters by class id only
  void client.studentList({ name: '김하늘' });
  return count;
}
