#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need, then the page's
# npm packages once ui/ exists. Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # core libraries
  nlohmann-json3-dev libfmt-dev libspdlog-dev libre2-dev libzip-dev zipcmp zipmerge ziptool
  libarchive-dev
  libcurl4-openssl-dev libcpp-httplib-dev libssl-dev libturbojpeg0-dev libpng-dev
  libpugixml-dev libhowardhinnant-date-dev libicu-dev
  # the vectorised UTF-8 check and the bare JSON parse the load is measured against
  libsimdjson-dev
  # the literal multi-pattern search that masking runs over the folded text
  libvectorscan-dev
  # the keyring behind the API keys; its tests run a real gnome-keyring in a private session
  libsecret-1-dev gnome-keyring libsecret-tools libglib2.0-bin acl
  libbrotli-dev
  # the OCR engine with its Korean data
  libtesseract-dev tesseract-ocr-kor
  # the tool that draws the trial pictures (built by CI so that it keeps compiling)
  libcairo2-dev libpango1.0-dev
  # tests of the trial's sample files: PDF checks and text extraction, OCR of the worksheet
  qpdf poppler-utils tesseract-ocr
  # the viewer's test of a PDF with a JPEG 2000 picture (opj_compress)
  libopenjp2-tools
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev
  # tests
  googletest libgtest-dev libgmock-dev
  # tests that run the real AI tools: an empty network namespace with loopback up (unshare, ip)
  util-linux iproute2
  # desktop tests: a virtual display, a light window manager, key presses and window queries
  xvfb openbox xdotool x11-utils dbus xclip
  # tests of the update: a test certificate authority and signatures made at test time
  openssl minisign
  # tests of the prompt renderer: a reference renderer to compare with
  python3-jinja2
  # office tests: LibreOffice opens every workbook and document the program writes
  libreoffice-calc-nogui libreoffice-writer-nogui
  # office fixtures made by programs written elsewhere (tests/fixtures/office/peer_made/make.py)
  python3-openpyxl
  # browser tests of the page (driven by playwright-core from npm)
  chromium
  # the page's WebAssembly module (the band search's counts) is compiled by clang and wasm-ld
  clang lld
  # a Korean system font: the window title, and any text before the page's own font is there
  fonts-noto-cjk
  # the handwriting recogniser's tiny test models and reference values are made with these
  # (tools/handocr_models/; the outputs are committed, so the build does not need them)
  python3-onnx python3-numpy python3-pil
)

# --fuzz: clang and its sanitizer runtimes for the fuzz targets in tests/fuzz/
# (clang 16: clang 14 cannot compile std::source_location with this libstdc++)
if [ "${1:-}" = "--fuzz" ]; then packages+=(clang-16 libclang-rt-16-dev); fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

root=$(cd "$(dirname "$0")/.." && pwd)
# ONNX Runtime for the handwriting recogniser, from the npm registry (Debian has none).
"$root/scripts/fetch-onnxruntime.sh"
if [ -f "$root/ui/package-lock.json" ]; then
  (cd "$root/ui" && npm ci --no-audit --no-fund --loglevel=error)
fi
# The official MCP client that the tool server's interoperability test drives.
if [ -f "$root/tests/mcp/sdk/package-lock.json" ]; then
  (cd "$root/tests/mcp/sdk" && npm ci --no-audit --no-fund --loglevel=error)
fi
