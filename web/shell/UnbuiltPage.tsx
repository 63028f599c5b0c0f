import { Construction } from "lucide-react";
import { EmptyState } from "../ui/EmptyState";

/** Stands in for a page that this build does not have yet. */
export default function UnbuiltPage({ title }: { title: string }) {
  return <EmptyState icon={Construction} title={title} description="This page is not available in this version yet." />;
}
