// What a view shows while it reads and when reading failed.
export const Opening = () => (
  <p className="viewer-state" role="status">
    여는 중…
  </p>
);

export const Failed = ({ message }: { message: string }) => (
  <p className="viewer-state failed" role="alert">
    {message}
  </p>
);
