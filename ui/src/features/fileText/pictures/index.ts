// The page pictures, for the PDF pages and the rest of the text feature.
export { prepareDrawn, preparePicture, release, startBandWorker, type PreparedPicture } from './preparePicture';
export { preparePictureFile, CANNOT_DECODE } from './preparePictureFile';
export { preparedSize, type PicturePart } from './cutParts';
