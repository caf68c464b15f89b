import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { defineConfig, type Plugin } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The names of the commands this checkout's core registers (`registry.add("name", …)`, `add_plain`, `add_done` in its
// sources, and helpers called as `helper(registry, "name", …)`), as the module "virtual:registered-commands". The page and the core are built from
// the same checkout, so the page knows without asking which commands exist and never calls one
// that would only answer "Command … not found".
const REGISTERED = 'virtual:registered-commands';

// The launch splash is painted from index.html alone: the bundle's stylesheet and script go to
// the end of the body, after the splash, so neither holds up its first paint.
function assetsAfterSplash(): Plugin {
  const asset = /[ \t]*<(?:link rel="stylesheet"[^>]*|script type="module"[^>]*><\/script)>\n?/g;
  return {
    name: 'assets-after-splash',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        // The stylesheet first, so the script finds the page's styles in place.
        const tags = (html.match(asset) ?? []).map((tag) => tag.trim()).sort((a, b) => a.localeCompare(b));
        const rest = html.replace(asset, '');
        return rest.replace(/[ \t]*<\/body>/, `${tags.map((tag) => `    ${tag}\n`).join('')}  </body>`);
      },
    },
  };
}
function registeredCommands(): Plugin {
  const coreSources = join(import.meta.dirname, '..', 'src');
  return {
    name: 'registered-commands',
    resolveId: (id) => (id === REGISTERED ? `\0${REGISTERED}` : undefined),
    load(id) {
      if (id !== `\0${REGISTERED}`) return undefined;
      const names = new Set<string>();
      for (const file of readdirSync(coreSources, { recursive: true, encoding: 'utf8' })) {
        if (!file.endsWith('.cpp')) continue;
        const path = join(coreSources, file);
        this.addWatchFile(path);
        const text = readFileSync(path, 'utf8');
        for (const match of text.matchAll(/\.add(?:_plain|_done)?\(\s*"([a-z_]+)"/g)) names.add(match[1]!);
        for (const match of text.matchAll(/\(\s*registry\s*,\s*"([a-z_]+)"/g)) names.add(match[1]!);
      }
      return `export default ${JSON.stringify([...names].sort())};`;
    },
  };
}

// A C file imported as "<file>.c?wasm" is compiled to WebAssembly by clang (the wasm32 target,
// SIMD, no C library) whenever the page is built or tested; the module is its bytes in base64.
// Debian's clang and lld (wasm-ld) do it (scripts/install-deps.sh installs them).
const WASM_QUERY = '?wasm';
const CLANG = process.env.MIREUDAM_CLANG ?? 'clang';
function wasmFromC(): Plugin {
  return {
    name: 'wasm-from-c',
    enforce: 'pre',
    load(id) {
      if (!id.endsWith(`.c${WASM_QUERY}`)) return undefined;
      const source = id.slice(0, -WASM_QUERY.length);
      this.addWatchFile(source);
      const dir = mkdtempSync(join(tmpdir(), 'mireudam-wasm-'));
      try {
        const out = join(dir, 'module.wasm');
        try {
          const flags = ['--target=wasm32', '-O3', '-msimd128', '-mbulk-memory', '-nostdlib', '-Wall', '-Werror'];
          execFileSync(CLANG, [...flags, '-Wl,--no-entry', '-Wl,--strip-all', '-o', out, source], {
            stdio: ['ignore', 'pipe', 'pipe'],
          });
        } catch (error) {
          const said = (error as { stderr?: Buffer }).stderr?.toString() ?? String(error);
          throw new Error(
            `${source}: clang could not build its WebAssembly module (clang and lld are needed):\n${said}`,
          );
        }
        return `export default ${JSON.stringify(readFileSync(out).toString('base64'))};`;
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}

// pdf.js reads its character maps, standard fonts, WebAssembly decoders and colour profiles from
// addresses the page gives it: the package's folders (with their licence files) are copied into
// the build as pdfjs/<folder>/, so the embedded page files carry them.
const PDF_DATA = ['cmaps', 'standard_fonts', 'wasm', 'iccs'];
function pdfData(): Plugin {
  const root = join(import.meta.dirname, 'node_modules', 'pdfjs-dist');
  return {
    name: 'pdf-data',
    apply: 'build',
    generateBundle() {
      for (const folder of PDF_DATA) {
        const dir = join(root, folder);
        for (const file of readdirSync(dir, { recursive: true, withFileTypes: true })) {
          if (!file.isFile()) continue;
          const path = join(file.parentPath, file.name);
          this.emitFile({
            type: 'asset',
            fileName: `pdfjs/${folder}/${relative(dir, path)}`,
            source: readFileSync(path),
          });
        }
      }
      this.emitFile({ type: 'asset', fileName: 'pdfjs/LICENSE', source: readFileSync(join(root, 'LICENSE')) });
    },
  };
}

// The page is served by the program's own bridge from embedded files: relative asset paths, no
// inline scripts (the content policy allows only the page's own files), and no source maps.
export default defineConfig({
  plugins: [react(), registeredCommands(), assetsAfterSplash(), pdfData(), wasmFromC()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  // The sheet worker is a module worker, like the page.
  worker: { format: 'es', plugins: () => [wasmFromC()] },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'eslint/**/*.test.js'],
    environment: 'node',
    // No unit test is a timed test: the bound only catches a test that never ends, also on a
    // machine busy with the core's sanitizer build.
    testTimeout: 30000,
    // The colour tokens' test reads the token sheet's text.
    css: { include: [/tokens\.css/] },
  },
});
