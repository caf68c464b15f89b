#!/usr/bin/env bash
# run_interop.sh <node> <fixture server>: the official MCP client against the tool server, in an
# empty network namespace (loopback only) when this account may make one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
  echo "the MCP client is not installed: run scripts/install-deps.sh (npm ci in tests/mcp/sdk)"
  exit 77
fi
if unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$0" "$1" "$2"' "$1" "$here/sdk_interop.mjs" "$2"
fi
exec "$1" "$here/sdk_interop.mjs" "$2"
