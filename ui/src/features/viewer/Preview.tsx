// The small preview of an attached file, once it is made (nothing for a file without one).
import { useEffect, useState } from 'react';
import { getPageStore, usePage } from '../../store';
import { previewOf } from './previews';

export function FilePreview({ id }: { id: string }) {
  const file = usePage((s) => s.files.find((f) => f.id === id) ?? null);
  const [address, setAddress] = useState<string | null>(null);
  useEffect(() => {
    if (!file) return;
    let live = true;
    void previewOf(file, getPageStore().getState().originalSource(file.id)).then((made) => live && setAddress(made));
    return () => {
      live = false;
    };
  }, [file]);
  return address ? <img className="file-preview" src={address} alt="" draggable={false} /> : null;
}
