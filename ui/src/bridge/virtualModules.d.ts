// The command names the core of this checkout registers (made by vite.config.ts at build time).
declare module 'virtual:registered-commands' {
  const names: readonly string[];
  export default names;
}
