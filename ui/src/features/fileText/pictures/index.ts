// The page pictures, for the PDF pages and the rest of the text feature.
export { preparePicture, release, type PreparedPicture } from './preparePicture';
export { preparePictureFile, CANNOT_DECODE } from './preparePictureFile';
export type { PicturePart } from './cutParts';
