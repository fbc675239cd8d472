// The addresses the page may send requests to: the connect-src of the security
// policy the program ships (app/app-config.json). The web view refuses every
// other address with a bare "Load failed", so fields that take an address say so first.
import config from "../../../app/app-config.json";

/** The sources of a policy's connect-src, in order. */
export function connectSources(policy: string): string[] {
  for (const directive of policy.split(";")) {
    const [name, ...sources] = directive.trim().split(/\s+/);
    if (name === "connect-src") return sources;
  }
  return [];
}

/** The HTTP(S) services of the shipped policy, in its order. */
export const reachableServices: readonly string[] = connectSources(config.security.csp).filter((source) => /^https?:\/\//.test(source));

/** Whether the policy admits `url`: same host and port; an http source also admits https. */
function admits(source: string, url: URL): boolean {
  const allowed = new URL(source);
  const schemeOk = allowed.protocol === url.protocol || (allowed.protocol === "http:" && url.protocol === "https:");
  const port = (u: URL) => u.port || (u.protocol === "https:" ? "443" : "80");
  return schemeOk && allowed.hostname === url.hostname && port(allowed) === port(url);
}

/**
 * Why requests to `address` cannot leave the page, naming the services that
 * can be reached; null when the policy admits it or it is no web address at all.
 */
export function unreachableAddressText(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address.trim());
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (reachableServices.some((source) => admits(source, url))) return null;
  return `${url.origin} is not among the services Parlivo AI may reach, so requests to it fail. It may reach only: ${reachableServices.join(", ")}.`;
}
