// The reading facts of one file for a component, each read from the store on its own so that a
// render sees stable values.
import { usePage } from '../../store';
import type { ReadingFacts } from './readingStates';

export function useReadingFacts(id: string): ReadingFacts {
  const reading = usePage((s) => s.aiReads[id]);
  const readsPictures = usePage((s) => s.readsPictures());
  const pictureMessage = usePage((s) => s.noPicturesText());
  const scanOcr = usePage((s) => s.scanOcr);
  return { reading, readsPictures, pictureMessage, scanOcr };
}
