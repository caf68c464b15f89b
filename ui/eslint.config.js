// ESLint for the page: the recommended JavaScript and typescript-eslint rules, React's rules of
// hooks, and no formatting rules (Prettier owns the layout; `npm run lint` runs both).
import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import reactHooks from 'eslint-plugin-react-hooks';
import oneWayFeatures from './eslint/oneWayFeatures.js';
import ownFields from './eslint/ownFields.js';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/', 'public/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: {
      'react-hooks': reactHooks,
      page: { rules: { 'own-fields': ownFields, 'one-way-features': oneWayFeatures } },
    },
    rules: {
      'page/own-fields': 'error',
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      '@typescript-eslint/no-explicit-any': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  // A feature reaches another only through that one's index.ts, and never one that uses it back.
  {
    files: ['src/features/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: '^\\.\\./[^./][^/]*/',
              message: "Import another feature from its index.ts ('../<feature>'), not one of its modules.",
            },
          ],
        },
      ],
      'page/one-way-features': 'error',
    },
  },
  {
    files: ['tests/**/*.mjs', '*.config.{js,ts}', 'eslint/**/*.js'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  prettier,
);
