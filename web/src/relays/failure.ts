// The text of a failure as the pages show it: a command's error text
// unchanged, or any other failure's name, a colon, a blank and its message.
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}
