export const RECOVERY_FILE_NAME = "zorv-recovery-codes.txt";

/** The recovery-codes file: numbered codes between a heading and the time it was made. */
export function recoveryCodesFile(codes: readonly string[], generatedAt: Date): string {
  return [
    "ZoRV Wallet — Recovery Codes",
    "=============================",
    "",
    "Store these codes in a safe place. Each code can only be used once.",
    "",
    ...codes.map((code, index) => `${index + 1}. ${code}`),
    "",
    `Generated: ${generatedAt.toISOString()}`,
  ].join("\n");
}

/** What a code input keeps of typed or pasted text: its first six digits. */
export function codeDigits(text: string): string {
  return text.replace(/[^0-9]/g, "").slice(0, 6);
}
