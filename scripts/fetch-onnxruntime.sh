#!/usr/bin/env bash
# Fetches the ONNX Runtime library that runs the handwriting model. Debian carries no ONNX Runtime,
# so the Linux x64 library is taken out of the npm package onnxruntime-node: `npm pack` downloads
# the tarball without running any script of the package, the tarball is checked against the digest
# pinned here, and only the library itself is kept, in .deps/onnxruntime/<version>/ (git-ignored).
# Safe to run again: a library already in place is kept.
set -euo pipefail

version=1.31.1
tarball_sha256=d7a3de2b1bba92614abc74af909cc0ba4f4dd5347735418794edeb58cfef2d22
member=package/bin/napi-v6/linux/x64/libonnxruntime.so.1

root=$(cd "$(dirname "$0")/.." && pwd)
target="$root/.deps/onnxruntime/$version"
if [ -f "$target/libonnxruntime.so.1" ]; then exit 0; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent --ignore-scripts "onnxruntime-node@$version" >/dev/null)
tarball="$work/onnxruntime-node-$version.tgz"
echo "$tarball_sha256  $tarball" | sha256sum --check --quiet -
tar -xzf "$tarball" -C "$work" "$member"
mkdir -p "$target"
install -m 0644 "$work/$member" "$target/libonnxruntime.so.1.partial"
mv "$target/libonnxruntime.so.1.partial" "$target/libonnxruntime.so.1"
