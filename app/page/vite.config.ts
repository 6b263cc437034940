import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The built page is embedded in the executable and served from our own scheme,
// so every asset must be a file of its own (no inlined data URLs, no polyfill
// script): the content policy admits only our origin.
export default defineConfig({
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  test: {
    environment: 'node',
    // Component tests opt into a DOM with a `// @vitest-environment jsdom` line.
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
