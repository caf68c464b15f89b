// The page's address table: the web site (from the build setting VITE_MRD_SITE_URL) and the
// feedback address (none in the built-in configuration, so "의견 보내기" is not shown).

const configured = (import.meta.env.VITE_MRD_SITE_URL as string | undefined)?.trim();

export const SITE_URL = configured && configured !== '' ? configured : 'https://mireudam.example';
export const FEEDBACK_URL = '';

// The AI services' own pages and OpenRouter's API base (the same address the core uses).
export const OPENROUTER_HOST = 'openrouter.ai';
export const OPENROUTER_API = 'https://openrouter.ai/api/v1';
export const OPENROUTER_KEYS_URL = 'https://openrouter.ai/settings/keys';
export const GEMINI_KEYS_URL = 'https://aistudio.google.com/app/apikey';
