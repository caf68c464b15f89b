// Which lines of a class file are about a student: a line that names the student, and every line
// of a page whose header names the student. Pure functions.

import { markedLines, mentionTest, type Mentioner, type NamedStudent } from '../../lib/namesInText';

export { markedLines, mentionTest, type MarkedLine, type Mentioner, type NamedStudent } from '../../lib/namesInText';

export function linesAbout(text: string, mentions: Mentioner): string[] {
  return markedLines(text, mentions)
    .filter((line) => line.about)
    .map((line) => line.text);
}

export interface ClassFile {
  id: string;
  name: string;
}

/** Per class file with text, the lines about the student; files without such lines left out. */
export function studentFileLines(
  files: readonly ClassFile[],
  texts: Readonly<Record<string, string>>,
  student: NamedStudent,
  classmates: readonly NamedStudent[],
): Array<{ fileId: string; name: string; lines: string[] }> {
  const mentions = mentionTest(student, classmates);
  const out: Array<{ fileId: string; name: string; lines: string[] }> = [];
  for (const file of files) {
    const text = texts[file.id];
    if (!text) continue;
    const lines = linesAbout(text, mentions);
    if (lines.length > 0) out.push({ fileId: file.id, name: file.name, lines });
  }
  return out;
}
