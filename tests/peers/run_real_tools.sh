#!/usr/bin/env bash
# run_real_tools.sh <test program> <folder>: installs the tools pinned by this folder's package
# files into <folder> with npm ci (the one step that needs the registry; Claude Code's install
# script only copies its binary from the platform package), then runs the test program inside an
# empty network namespace with only loopback up, so no tool resolves a name or reaches anything.
# Without the tools or a namespace the test is skipped (77); under CI=true it fails instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$1
mkdir -p "$2"
folder=$(cd "$2" && pwd)
skip() {
  echo "$1"
  if [ "${CI:-}" = true ]; then exit 1; fi
  exit 77
}
if ! cmp -s "$here/package-lock.json" "$folder/installed-lock.json"; then
  rm -f "$folder/installed-lock.json"
  cp "$here/package.json" "$here/package-lock.json" "$folder/"
  (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error) ||
    skip "the pinned tools could not be installed (npm ci in $folder)"
  cp "$here/package-lock.json" "$folder/installed-lock.json"
fi
# The locator's check installs the pinned tools again with npm install --offline, which asks the
# cache for each package's full registry document; npm ci leaves only the short one there, so every
# package of the lock is added to the cache whole (a no-op once it is there).
node -e '
  const lock = require(process.argv[1]);
  for (const [path, entry] of Object.entries(lock.packages)) {
    if (path.startsWith("node_modules/") && entry.version) {
      const name = entry.name ?? path.slice(path.lastIndexOf("node_modules/") + 13);
      console.log(name + "@" + entry.version);
    }
  }' "$here/package-lock.json" | xargs npm cache add --loglevel=error ||
  skip "the pinned tools could not be put into npm's cache (npm cache add)"
unshare --net true 2>/dev/null || skip "no empty network namespace can be made here (unshare --net)"
MIREUDAM_PEERS=$folder MIREUDAM_NPM_CACHE=$(npm config get cache)
export MIREUDAM_PEERS MIREUDAM_NPM_CACHE
exec unshare --net sh -c 'ip link set lo up && exec "$0"' "$program"
