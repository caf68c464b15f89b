// The official MCP client against the program's tool server: node sdk_interop.mjs <fixture server>.
// Connects over Streamable HTTP, lists, calls a tool and an unknown one, and ends the session.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const server = spawn(process.argv[2], [], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: server.stdout })[Symbol.asyncIterator]();
const next = async () => (await lines.next()).value;
const url = await next();
const tools = JSON.parse(await next());

const seen = [];
const fetchLogged = async (input, init) => {
  const response = await fetch(input, init);
  seen.push(`${init?.method ?? 'GET'} ${response.status}`);
  return response;
};

let failed = false;
try {
  const transport = new StreamableHTTPClientTransport(new URL(url), { fetch: fetchLogged });
  const client = new Client({ name: 'interop', version: '1.0.0' });
  await client.connect(transport);
  assert.equal(client.getServerVersion().name, 'mrd');
  assert.ok(transport.sessionId && /^[0-9a-f]{32}$/.test(transport.sessionId));

  const listed = await client.listTools();
  assert.deepEqual(listed.tools, tools);

  const echoed = await client.callTool({ name: 'read_file', arguments: { path: '가.txt' } });
  assert.equal(echoed.isError, false);
  assert.deepEqual(echoed.content, [{ type: 'text', text: 'read_file {"path":"가.txt"}' }]);

  const unknown = await client.callTool({ name: 'write_file', arguments: {} });
  assert.equal(unknown.isError, true);
  assert.deepEqual(unknown.content, [{ type: 'text', text: '없는 도구입니다.' }]);

  await transport.terminateSession();
  await client.close();
  assert.ok(seen.includes('DELETE 200'), seen.join(', '));
  if (seen.some((entry) => entry.startsWith('GET'))) {
    assert.ok(seen.includes('GET 405'), seen.join(', '));
  }
  console.log(`mcp interop: ${seen.join(', ')}`);
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  server.stdin.end();
}
process.exitCode = failed ? 1 : 0;
