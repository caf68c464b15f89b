import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The page is served by the program's own bridge from embedded files: relative asset paths, no
// inline scripts (the content policy allows only the page's own files), and no source maps.
export default defineConfig({
  plugins: [react()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
  },
});
