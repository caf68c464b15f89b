/**
 * Texts as the core reads them: a lone half of a surrogate pair (left by cutting a text in the
 * middle of a character such as an emoji) becomes U+FFFD, so that no command fails on it.
 */

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/** `text` with every lone surrogate replaced by U+FFFD; well-formed texts come back unchanged. */
export function wellFormed(text: string): string {
  // The web view answers for the whole text at once (a picture's base64 is megabytes long).
  if ((text as { isWellFormed?: () => boolean }).isWellFormed?.()) return text;
  return text.replace(LONE_SURROGATE, '\uFFFD');
}

/** The JSON body of a command's arguments, every string in it well-formed. */
export function commandBody(args: unknown): string {
  return JSON.stringify(args, (_key, value: unknown) => (typeof value === 'string' ? wellFormed(value) : value));
}
