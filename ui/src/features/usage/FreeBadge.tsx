// The badge of a free account or free tier.
export function FreeBadge() {
  return (
    <span className="free-badge" title="무료 계정·무료 등급">
      Free
    </span>
  );
}
