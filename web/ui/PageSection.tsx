import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import frame from "./Page.module.css";

/** A titled section of a settings-style page; `className` adds the page's own touch. */
export function PageSection({ icon: Icon, title, extra, className, children }: {
  icon?: LucideIcon;
  title: string;
  extra?: ReactNode;
  className?: string;
  children: ReactNode;
}) {
  return (
    <section className={className ? `${frame.section} ${className}` : frame.section} aria-label={title}>
      <h2 className={frame.sectionTitle}>
        {Icon && <Icon size={14} aria-hidden="true" />}
        {title}
        {extra}
      </h2>
      {children}
    </section>
  );
}
