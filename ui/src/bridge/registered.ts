// Only commands the core registers reach it. A command the page knows but this build of the core
// does not have yet is answered here with the dispatcher's own "Command {name} not found",
// without a request (which would end as a failed request in the web view's console); callers
// take that answer as "not available" (orAbsent). Once the core registers the command, the next
// build of the page calls it. The shell's functions ("plugin:…") always pass.
import registeredNames from 'virtual:registered-commands';
import type { Transport } from './transport';

export const REGISTERED_COMMANDS: ReadonlySet<string> = new Set(registeredNames);

export function registeredOnly(transport: Transport, registered: ReadonlySet<string> = REGISTERED_COMMANDS): Transport {
  const known = (name: string) => name.startsWith('plugin:') || registered.has(name);
  const missing = (name: string) => Promise.reject(`Command ${name} not found`);
  return {
    invoke: (name, args) => (known(name) ? transport.invoke(name, args) : missing(name)),
    invokeBytes: (name, args) => (known(name) ? transport.invokeBytes(name, args) : missing(name)),
    invokeRaw: (name, body, headers) => (known(name) ? transport.invokeRaw(name, body, headers) : missing(name)),
    listen: (event, handler) => transport.listen(event, handler),
  };
}
