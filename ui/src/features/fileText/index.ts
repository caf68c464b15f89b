// What the other features use of the page's file text.
export { fileSource, materialSource, remoteSource, uploadSource, type ByteSource } from './byteSource';
export { extensionOf, fileKind, type FileKind } from './kinds';
export { buildMaterialInput, type MaterialInput, type ReadableFile } from './materialInput';
export { readFileMessage } from './readMessages';
