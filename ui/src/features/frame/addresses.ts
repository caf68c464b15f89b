// The page's address table: the web site (from the build setting VITE_MRD_SITE_URL) and the
// feedback address (none in the built-in configuration, so "의견 보내기" is not shown).

const configured = (import.meta.env.VITE_MRD_SITE_URL as string | undefined)?.trim();

export const SITE_URL = configured && configured !== '' ? configured : 'https://mireudam.example';
export const FEEDBACK_URL = '';
