// The command names the core of this checkout registers (made by vite.config.ts at build time).
declare module 'virtual:registered-commands' {
  const names: readonly string[];
  export default names;
}

// A file's text, as Vite's `?raw` query reads it.
declare module '*?raw' {
  const text: string;
  export default text;
}

// A C file compiled to WebAssembly by vite.config.ts: the module's bytes in base64.
declare module '*.c?wasm' {
  const base64: string;
  export default base64;
}
