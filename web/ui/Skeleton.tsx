import styles from "./Skeleton.module.css";

type SkeletonVariant = "line" | "block" | "row";

const DEFAULT_HEIGHT: Record<SkeletonVariant, string> = { line: "16px", block: "80px", row: "44px" };

interface SkeletonProps {
  variant?: SkeletonVariant;
  width?: string;
  height?: string;
  count?: number;
}

export function Skeleton({ variant = "line", width, height, count = 1 }: SkeletonProps) {
  const box = (key?: number) => (
    <div
      key={key}
      aria-hidden="true"
      className={`${styles.box} ${styles[variant]}`}
      style={{ width: width ?? "100%", height: height ?? DEFAULT_HEIGHT[variant] }}
    />
  );
  if (count <= 1) return box();
  return (
    <div role="presentation" aria-label="Loading" className={styles.column}>
      {Array.from({ length: count }, (_, index) => box(index))}
    </div>
  );
}
