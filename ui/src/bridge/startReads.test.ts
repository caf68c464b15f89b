import { describe, expect, it } from 'vitest';
import { createClient } from './client';
import { withStartReads } from './startReads';
import type { Transport } from './transport';

// Answers each call with its name and running number; `settings_get` fails on its first call.
function countingTransport() {
  const sent: string[] = [];
  const transport: Transport = {
    invoke: async (name, args) => {
      sent.push(args === undefined ? name : `${name} ${JSON.stringify(args)}`);
      if (name === 'settings_get' && sent.filter((s) => s === name).length === 1) throw '설정을 읽지 못했어요.';
      return `${name} #${sent.length}`;
    },
    invokeBytes: async () => new ArrayBuffer(0),
    invokeRaw: async () => null,
    listen: async () => () => undefined,
  };
  return { sent, transport };
}

describe('reads sent at the start', () => {
  it('go out at once, answer their first call and leave later calls to the transport', async () => {
    const { sent, transport } = countingTransport();
    const client = createClient(withStartReads(transport, ['class_list', 'settings_get']));
    expect(sent).toEqual(['class_list', 'settings_get']);
    // The early failure reaches the caller that takes it, and only that one.
    await expect(client.settingsGet()).rejects.toBe('설정을 읽지 못했어요.');
    expect(await client.classList()).toBe('class_list #1');
    expect(await client.classList()).toBe('class_list #3');
    expect(await client.settingsGet()).toBe('settings_get #4');
    expect(sent).toEqual(['class_list', 'settings_get', 'class_list', 'settings_get']);
  });

  it('never answer a call that carries arguments', async () => {
    const { sent, transport } = countingTransport();
    const early = withStartReads(transport, ['chat_list']);
    expect(await early.invoke('chat_list', { classId: 'c1' })).toBe('chat_list #2');
    expect(await early.invoke('chat_list')).toBe('chat_list #1');
    expect(sent).toEqual(['chat_list', 'chat_list {"classId":"c1"}']);
  });
});
