// The texts of a failure as the pages show them.

/** A command's error text unchanged, or any other failure's name, a colon, a blank and its message. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

/** The failure's message alone: an Error's message, a text as it stands. */
export function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}
