// A lint rule for the page store's slices: a slice writes only the fields it declares. In a
// feature's `…Slice.ts` the declared fields are the members of its `…Slice`, `…Fields` and
// `…Actions` interfaces; another module of a feature (a part split out of a slice) may write the
// fields of that feature's slices. Every object handed to `set(…)` or `….setState(…)` there is
// checked key by key, in a function's returned objects and both arms of a condition too; a
// spread is refused, since its keys cannot be checked. Another feature's fields change through
// that feature's actions.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, basename } from 'node:path';
import { parse } from '@typescript-eslint/parser';

const DECLARING = /(Slice|Fields|Actions)$/;
// A module that builds a store of its own (the memo window's) declares that store's state.
const OWN_STORE = /State$/;

function memberName(key) {
  if (key.type === 'Identifier') return key.name;
  if (key.type === 'Literal') return String(key.value);
  return null;
}

function declaredNames(program, pattern = DECLARING) {
  const names = new Set();
  const visit = (node) => {
    if (!node || typeof node.type !== 'string') return;
    if (node.type === 'TSInterfaceDeclaration' && pattern.test(node.id.name)) {
      for (const member of node.body.body) {
        const name = member.key ? memberName(member.key) : null;
        if (name) names.add(name);
      }
      return;
    }
    for (const child of [node.declaration, ...(node.body && Array.isArray(node.body) ? node.body : [])]) visit(child);
  };
  visit(program);
  return names;
}

const featureNames = new Map();

// The fields of every slice of the feature folder `dir`, read once per lint run.
function featureDeclared(dir) {
  if (featureNames.has(dir)) return featureNames.get(dir);
  const names = new Set();
  for (const file of readdirSync(dir)) {
    if (!/Slice\.ts$/.test(file)) continue;
    const program = parse(readFileSync(join(dir, file), 'utf8'), { range: false, loc: false });
    for (const name of declaredNames(program)) names.add(name);
  }
  featureNames.set(dir, names);
  return names;
}

// The object literals a `set` argument may answer.
function writtenObjects(node, out) {
  if (!node) return out;
  switch (node.type) {
    case 'ObjectExpression':
      out.push(node);
      break;
    case 'ConditionalExpression':
      writtenObjects(node.consequent, out);
      writtenObjects(node.alternate, out);
      break;
    case 'LogicalExpression':
      writtenObjects(node.left, out);
      writtenObjects(node.right, out);
      break;
    case 'ArrowFunctionExpression':
    case 'FunctionExpression':
      if (node.body.type === 'BlockStatement') returnedObjects(node.body, out);
      else writtenObjects(node.body, out);
      break;
    default:
      break;
  }
  return out;
}

function returnedObjects(node, out) {
  if (!node || typeof node.type !== 'string') return;
  if (node.type === 'ReturnStatement') return void writtenObjects(node.argument, out);
  if (node.type.includes('Function')) return;
  for (const [key, value] of Object.entries(node)) {
    if (key === 'parent') continue;
    if (Array.isArray(value)) value.forEach((child) => returnedObjects(child, out));
    else if (value && typeof value.type === 'string') returnedObjects(value, out);
  }
}

export default {
  meta: {
    type: 'problem',
    docs: { description: "a slice's set names only the fields that slice declares" },
    messages: {
      foreign: "`{{name}}` is not a field of this slice: change it through its owner's action.",
      spread: 'a spread in set() hides which fields it writes: name them.',
    },
    schema: [],
  },
  create(context) {
    const file = context.filename;
    if (!/\/src\/features\/[^/]+\/[^/]+\.tsx?$/.test(file) || /\.test\.tsx?$/.test(file)) return {};
    const program = context.sourceCode.ast;
    const slice = /Slice\.ts$/.test(basename(file));
    const own = slice
      ? declaredNames(program)
      : new Set([...featureDeclared(dirname(file)), ...declaredNames(program, OWN_STORE)]);
    // `set` is the store's setter in a slice and in the modules of a feature (a part split out of a
    // slice gets it from the slice); a component's `set` may be anything, and there only a
    // store's setState is checked.
    const takesSetter = !/\.tsx$/.test(file);
    const checked = (callee) =>
      (callee.type === 'Identifier' && callee.name === 'set' && takesSetter) ||
      (callee.type === 'MemberExpression' && !callee.computed && callee.property.name === 'setState');
    return {
      CallExpression(node) {
        if (!checked(node.callee) || node.arguments.length === 0) return;
        for (const object of writtenObjects(node.arguments[0], [])) {
          for (const property of object.properties) {
            if (property.type === 'SpreadElement') {
              context.report({ node: property, messageId: 'spread' });
              continue;
            }
            const name = property.computed ? null : memberName(property.key);
            if (name !== null && !own.has(name))
              context.report({ node: property, messageId: 'foreign', data: { name } });
          }
        }
      },
    };
  },
};
