import styles from "./Kbd.module.css";

const isSymbol = (key: string) => [...key].length === 1 && !/^\w$/u.test(key);

export function Kbd({ keys }: { keys: readonly string[] }) {
  return (
    <span className={styles.row} aria-hidden="true">
      {keys.map((key, index) => (
        <kbd key={`${key}-${index}`} className={isSymbol(key) ? `${styles.key} ${styles.symbol}` : styles.key}>
          {key}
        </kbd>
      ))}
    </span>
  );
}
