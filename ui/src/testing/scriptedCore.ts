// A fake core for page tests: commands answered from a table of handlers (a name missing from it
// answers as a core without that command does), every call recorded, and events fired by the
// test to the handlers the page registered. Test code only.
import { createClient, type CommandClient } from '../bridge/client';
import type { ChatRecord, ChatTarget } from '../bridge/records';
import type { Transport } from '../bridge/transport';
import { keyOf } from '../features/conversations/jobKeys';
import { globalTimers, type PageEnv } from '../pageEnv';

export type CoreHandler = (args: Record<string, unknown> | undefined) => unknown;

export function scriptedCore(table: Record<string, CoreHandler>) {
  const calls: Array<{ name: string; args?: Record<string, unknown> }> = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const transport: Transport = {
    invoke: async (name, args) => {
      calls.push({ name, args });
      const handler = table[name];
      if (!handler) throw `Command ${name} not found`;
      return handler(args);
    },
    invokeBytes: async () => new ArrayBuffer(0),
    invokeRaw: async () => null,
    listen: async (event, handler) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  /** Sends an event to the page once its listeners are in place. */
  const fire = async (event: string, payload: unknown = null) => {
    await new Promise((resolve) => setTimeout(resolve, 0));
    for (const handler of listeners.get(event) ?? []) handler(payload);
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { client: createClient(transport), calls, fire };
}

/** A page environment around `client` for a whole test store: no storage, a still clock, zero
 *  random bytes, real timers and a clipboard that takes every text. */
export function testEnv(client: CommandClient, extra: Partial<PageEnv> = {}): PageEnv {
  return {
    client,
    storage: null,
    now: () => 0,
    randomBytes: (n) => new Uint8Array(n),
    ...globalTimers,
    writeClipboard: async () => true,
    setTitle: () => undefined,
    blurActive: () => undefined,
    ...extra,
  };
}

/** A promise with its settling functions, for answers a test lets out when it chooses. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}
export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

/** Handlers of the conversation commands over `saved` (by job key): chat_get answers what
 *  chat_save stored, and the list, the memory, its fold and stop answer nothing. */
export function conversationHandlers(saved: Record<string, ChatRecord>): Record<string, CoreHandler> {
  return {
    chat_get: (args) => saved[keyOf(args?.target as ChatTarget)] ?? { messages: [] },
    chat_save: (args) => {
      const input = args?.input as ChatRecord & { target: ChatTarget };
      saved[keyOf(input.target)] = input;
      return input;
    },
    chat_list: () => [],
    chat_memory: () => null,
    chat_compact: () => null,
    chat_cancel: () => null,
  };
}
