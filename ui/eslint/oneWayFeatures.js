// A lint rule for the page's features: a feature may use another only when that one does not use
// it back, so the features form layers and a change to one never loops back into itself. An
// import of another feature is refused when any module of that feature (tests aside) imports the
// importing feature. (Deep imports into another feature are refused by no-restricted-imports:
// another feature is reached through its index.ts.)
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, sep } from 'node:path';

const IMPORT = /(?:import|export)\s[^'"]*?from\s+'([^']+)'/g;

// The feature folder an import names, from a module of `featuresDir`/`feature`; null when it
// names none (a module of the same feature, lib/, ui/, the store or a package).
function featureOf(featuresDir, fromDir, importPath) {
  if (!importPath.startsWith('.')) return null;
  const target = normalize(join(fromDir, importPath));
  if (!target.startsWith(featuresDir + sep)) return null;
  return target.slice(featuresDir.length + 1).split(sep)[0];
}

const usedBy = new Map();

// The features that the modules of `feature` import, read once per lint run.
function featuresUsedBy(featuresDir, feature) {
  if (usedBy.has(feature)) return usedBy.get(feature);
  const used = new Set();
  const dir = join(featuresDir, feature);
  let files = [];
  try {
    files = readdirSync(dir, { recursive: true, encoding: 'utf8' });
  } catch {
    // no such feature folder
  }
  for (const file of files) {
    if (!/\.tsx?$/.test(file) || /\.test\.tsx?$/.test(file)) continue;
    const path = join(dir, file);
    for (const match of readFileSync(path, 'utf8').matchAll(IMPORT)) {
      const other = featureOf(featuresDir, dirname(path), match[1]);
      if (other && other !== feature) used.add(other);
    }
  }
  usedBy.set(feature, used);
  return used;
}

export default {
  meta: {
    type: 'problem',
    docs: { description: 'no two features import each other' },
    messages: {
      twoWay: 'the features {{from}} and {{to}} import each other: move what they share so one only uses the other.',
    },
    schema: [],
  },
  create(context) {
    const file = normalize(context.filename);
    const marker = `${sep}src${sep}features${sep}`;
    const at = file.lastIndexOf(marker);
    if (at < 0 || /\.test\.tsx?$/.test(file)) return {};
    const featuresDir = file.slice(0, at + marker.length - 1);
    const feature = file.slice(featuresDir.length + 1).split(sep)[0];
    const check = (node) => {
      if (!node.source || typeof node.source.value !== 'string') return;
      const other = featureOf(featuresDir, dirname(file), node.source.value);
      if (!other || other === feature) return;
      if (featuresUsedBy(featuresDir, other).has(feature)) {
        context.report({ node: node.source, messageId: 'twoWay', data: { from: feature, to: other } });
      }
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check };
  },
};
