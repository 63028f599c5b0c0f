import { ArrowRight, QrCode, Shield, Smartphone, type LucideIcon } from "lucide-react";
import { Modal } from "../../ui/Modal";
import styles from "./DevicesPage.module.css";

const STEPS: readonly { icon: LucideIcon; title: string; description: string }[] = [
  {
    icon: Smartphone,
    title: "Install ZoRV Wallet",
    description: "Download the ZoRV Wallet app from Google Play or the App Store.",
  },
  {
    icon: QrCode,
    title: "Sign in to your account",
    description:
      "Use the same credentials you use on desktop. The app will generate a secure hardware-backed key pair.",
  },
  {
    icon: Shield,
    title: "Device appears here",
    description:
      "Once registered, your device will appear in the device list. You can then enable device routing on any secret ref.",
  },
  {
    icon: ArrowRight,
    title: "Route requests through your phone",
    description:
      "Proxy requests will be sent to your phone, executed with native TLS and real credentials, and returned to the agent.",
  },
];

interface PairStepProps {
  number: number;
  icon: LucideIcon;
  title: string;
  description: string;
}

export function PairStep({ number, icon: Icon, title, description }: PairStepProps) {
  return (
    <li className={styles.step}>
      <span className={styles.stepNumber} aria-hidden="true">
        {number}
      </span>
      <div className={styles.stepText}>
        <p className={styles.stepTitle}>
          <Icon size={16} aria-hidden="true" /> {title}
        </p>
        <p className={styles.stepDescription}>{description}</p>
      </div>
    </li>
  );
}

export function PairDeviceModal({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Modal open={open} onClose={onClose} title="Pair Mobile Device">
      <ol className={styles.steps}>
        {STEPS.map((step, index) => (
          <PairStep key={step.title} number={index + 1} {...step} />
        ))}
      </ol>
    </Modal>
  );
}
