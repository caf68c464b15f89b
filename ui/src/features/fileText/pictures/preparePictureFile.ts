// A photo file prepared for the AI: decoded by the web view (which turns it upright by its EXIF
// orientation), prepared, and the decoded picture released. A photo the web view cannot decode
// fails with the picture read message.
import { preparePicture, startBandWorker, type PreparedPicture } from './preparePicture';

export const CANNOT_DECODE = '이 사진 형식은 열 수 없어요. JPG나 PNG로 바꿔 넣어 주세요.';

export async function preparePictureFile(file: Blob): Promise<PreparedPicture> {
  startBandWorker();
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new Error(CANNOT_DECODE);
  }
  try {
    return await preparePicture(bitmap, bitmap.width, bitmap.height, () => bitmap.close());
  } finally {
    bitmap.close();
  }
}
