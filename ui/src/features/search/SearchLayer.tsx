// The sheets of this feature, as the frame mounts them once.
import { usePage } from '../../store';
import { ReplaceSheet } from './ReplaceSheet';
import { SearchSheet } from './SearchSheet';

export function SearchLayer() {
  const sheet = usePage((s) => s.sheet);
  if (sheet === 'search') return <SearchSheet />;
  if (sheet === 'replace') return <ReplaceSheet />;
  return null;
}
