// Whether the server keeps a persistence file, as its /status tells: the dashboard offers
// its "keep across restarts" toggles only where a mark would be kept, and says why not.

/**
 * Why the server keeps no persistent mark, as the toggles' title, from its /status answer;
 * null when it keeps them, or when the answer does not say (the server then answers each
 * request itself).
 */
export function persistenceOffReason(status) {
  if (!status || typeof status !== "object" || !("persistence" in status)) return null;
  const persistence = status.persistence;
  if (persistence === null) {
    return "Not kept across restarts: this server was started without a persistence file";
  }
  if (persistence?.enabled !== false) return null;
  const why = typeof persistence.last_error === "string" ? persistence.last_error.trim() : "";
  return `Not kept across restarts: this server's persistence is off${why ? ` (${why})` : ""}`;
}

/** Asks the server that served the page; null (toggles offered) when it cannot be asked. */
export async function fetchPersistenceOffReason(page = window.location) {
  try {
    const response = await fetch(new URL("/status", page.href), { cache: "no-store" });
    return response.ok ? persistenceOffReason(await response.json()) : null;
  } catch {
    return null;
  }
}
