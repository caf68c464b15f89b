// How the command client reaches the core: an interface, so tests can put a fake in its place,
// and the page bridge's implementation over the loopback HTTP server that served the page.
//
// Bridge wire form: POST /invoke/<name> with the JSON argument object and the window's token in
// "x-window-token"; 200 carries the result (JSON, or raw bytes for the range commands), any other
// status the failure value as JSON (a sentence, or the AI error value). Events come over one
// Server-Sent Events stream, GET /events, read with a reader loop (the desktop web view cannot
// iterate streams asynchronously). Every string of the arguments goes out well-formed.

import { commandBody } from '../lib/wellFormed';

export interface Transport {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  invokeBytes(name: string, args: Record<string, unknown>): Promise<ArrayBuffer>;
  invokeRaw(name: string, body: Uint8Array, headers: Record<string, string>): Promise<unknown>;
  // Resolves once the listener is in place, with the function that removes it.
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

export const TOKEN_STORAGE_KEY = 'mrd-window-token';
export const TOKEN_HEADER = 'x-window-token';

export const SHELL_STORAGE_KEY = 'mrd-window-shell';

// The window token arrives once in the address fragment ("#token=…", inside the desktop shell
// followed by "&shell=desktop"); both are kept in the tab's session storage so a reload finds
// them, and taken out of the address.
export function takeWindowToken(): string {
  let token = '';
  try {
    const match = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
    if (match && match[1]) {
      token = match[1];
      sessionStorage.setItem(TOKEN_STORAGE_KEY, token);
      sessionStorage.setItem(SHELL_STORAGE_KEY, /(?:^#|&)shell=desktop(?:&|$)/.test(location.hash) ? 'desktop' : '');
      history.replaceState(null, '', location.pathname + location.search);
    } else {
      token = sessionStorage.getItem(TOKEN_STORAGE_KEY) ?? '';
    }
  } catch {
    // Storage refused: the token of this load still works for this load.
  }
  return token;
}

/** Whether the page runs inside the desktop shell's window (after takeWindowToken). */
export function inDesktopShell(): boolean {
  try {
    return sessionStorage.getItem(SHELL_STORAGE_KEY) === 'desktop';
  } catch {
    return false;
  }
}

type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

async function failureValue(response: Response): Promise<unknown> {
  const text = await response.text();
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

// Splits Server-Sent Events text into events; keeps the unfinished tail between reads.
export class EventTextParser {
  private buffer = '';

  push(chunk: string): Array<{ event: string; data: string }> {
    this.buffer += chunk.replace(/\r\n?/g, '\n');
    const out: Array<{ event: string; data: string }> = [];
    let end = this.buffer.indexOf('\n\n');
    while (end >= 0) {
      const block = this.buffer.slice(0, end);
      this.buffer = this.buffer.slice(end + 2);
      let event = 'message';
      const data: string[] = [];
      for (const line of block.split('\n')) {
        if (line.startsWith(':')) continue;
        const colon = line.indexOf(':');
        const field = colon < 0 ? line : line.slice(0, colon);
        let value = colon < 0 ? '' : line.slice(colon + 1);
        if (value.startsWith(' ')) value = value.slice(1);
        if (field === 'event') event = value;
        else if (field === 'data') data.push(value);
      }
      if (data.length > 0) out.push({ event, data: data.join('\n') });
      end = this.buffer.indexOf('\n\n');
    }
    return out;
  }
}

const RECONNECT_MS = 1000;

export class BridgeTransport implements Transport {
  private readonly handlers = new Map<string, Set<(payload: unknown) => void>>();
  private opened: Promise<void> | null = null;

  constructor(
    private readonly token: string,
    private readonly fetchFn: Fetch = (input, init) => fetch(input, init),
    private readonly base = '',
  ) {}

  private async post(name: string, body: BodyInit, headers: Record<string, string>) {
    const response = await this.fetchFn(`${this.base}/invoke/${name}`, {
      method: 'POST',
      headers: { [TOKEN_HEADER]: this.token, ...headers },
      body,
    });
    if (!response.ok) throw await failureValue(response);
    return response;
  }

  async invoke(name: string, args?: Record<string, unknown>): Promise<unknown> {
    const response = await this.post(name, commandBody(args ?? {}), {
      'content-type': 'application/json',
    });
    const text = await response.text();
    return text === '' ? null : (JSON.parse(text) as unknown);
  }

  async invokeBytes(name: string, args: Record<string, unknown>): Promise<ArrayBuffer> {
    const response = await this.post(name, commandBody(args), {
      'content-type': 'application/json',
    });
    return response.arrayBuffer();
  }

  async invokeRaw(name: string, body: Uint8Array, headers: Record<string, string>) {
    const response = await this.post(name, body as BodyInit, {
      'content-type': 'application/octet-stream',
      ...headers,
    });
    const text = await response.text();
    return text === '' ? null : (JSON.parse(text) as unknown);
  }

  async listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
    await this.openStream();
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    // A wrapper of its own, so the same handler registered twice is removed once per handle.
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    return () => {
      this.handlers.get(event)?.delete(entry);
    };
  }

  // How many handlers listen to `event` (for tests).
  handlerCount(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  private openStream(): Promise<void> {
    if (!this.opened) {
      this.opened = this.connect();
      this.opened.catch(() => {
        this.opened = null;
      });
    }
    return this.opened;
  }

  private async connect(): Promise<void> {
    const response = await this.fetchFn(`${this.base}/events`, {
      headers: { [TOKEN_HEADER]: this.token, accept: 'text/event-stream' },
    });
    if (!response.ok || !response.body) throw await failureValue(response);
    void this.pump(response.body.getReader());
  }

  private async pump(reader: ReadableStreamDefaultReader<Uint8Array>): Promise<void> {
    const decoder = new TextDecoder();
    const parser = new EventTextParser();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        for (const { event, data } of parser.push(decoder.decode(value, { stream: true }))) {
          this.deliver(event, data);
        }
      }
    } catch {
      // The connection broke; reconnect below.
    }
    // The stream ended (the program restarted its server, or the connection dropped): open a new
    // one while anyone listens, as an event source would.
    setTimeout(() => {
      this.opened = null;
      if ([...this.handlers.values()].some((set) => set.size > 0)) {
        this.openStream().catch(() => undefined);
      }
    }, RECONNECT_MS);
  }

  private deliver(event: string, data: string): void {
    const set = this.handlers.get(event);
    if (!set || set.size === 0) return;
    let payload: unknown = null;
    try {
      payload = data === '' ? null : (JSON.parse(data) as unknown);
    } catch {
      return;
    }
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }
}
