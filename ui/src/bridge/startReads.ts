// Reads sent before anyone asks for them: each named command is invoked (without arguments) at
// once, and the first call of it without arguments takes that answer instead of sending again.
// Later calls, and calls with arguments, go to the transport as always.
import type { Transport } from './transport';

export function withStartReads(transport: Transport, names: readonly string[]): Transport {
  const early = new Map<string, Promise<unknown>>();
  for (const name of names) {
    const answer = transport.invoke(name);
    // A failure reaches the caller that takes the answer, not the page's unhandled errors.
    answer.catch(() => undefined);
    early.set(name, answer);
  }
  return {
    invoke(name, args) {
      const answer = args === undefined ? early.get(name) : undefined;
      if (!answer) return transport.invoke(name, args);
      early.delete(name);
      return answer;
    },
    invokeBytes: (name, args) => transport.invokeBytes(name, args),
    invokeRaw: (name, body, headers) => transport.invokeRaw(name, body, headers),
    listen: (event, handler) => transport.listen(event, handler),
  };
}
