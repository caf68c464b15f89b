// Commands of areas that this build of the core does not have yet answer "Command … not
// found": the page takes that as "nothing there yet" and shows nothing for the area.
import { isMissingCommand } from './errors';

export async function orAbsent<T>(call: Promise<T>, absent: T): Promise<T> {
  try {
    return await call;
  } catch (error) {
    if (isMissingCommand(error)) return absent;
    throw error;
  }
}
