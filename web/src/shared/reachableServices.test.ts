import { describe, expect, it } from "vitest";
import config from "../../../app/app-config.json";
import { connectSources, reachableServices, unreachableAddressText } from "./reachableServices";

describe("services the shipped policy lets the page reach", () => {
  it("are the policy's own HTTP(S) sources, in its order", () => {
    const sources = connectSources(config.security.csp);
    expect(reachableServices).toEqual(sources.filter((source) => !source.startsWith("wss:")));
    expect(reachableServices).toContain("http://127.0.0.1:11434");
  });

  it.each([
    ["a chat service of the policy", "https://api.openai.com/v1/chat/completions", true],
    ["its default port written out", "https://api.groq.com:443/openai/v1/chat/completions", true],
    ["the local server by loopback address", "http://127.0.0.1:11434/v1/chat/completions", true],
    ["the local server by host name", " http://localhost:11434/v1/chat/completions ", true],
    ["a local server on another port", "http://127.0.0.1:8080/v1/chat/completions", false],
    ["LM Studio's port", "http://localhost:1234/v1/chat/completions", false],
    ["another cloud host", "https://llm.example/v1/chat/completions", false],
    ["a policy host over plain HTTP", "http://api.openai.com/v1/chat/completions", false],
    ["a policy host on another port", "https://api.openai.com:8443/v1/chat/completions", false],
    ["no address at all", "api.openai.com/v1", true],
  ])("%s", (_name, address, reachable) => {
    expect(unreachableAddressText(address) === null).toBe(reachable);
  });

  it("names the address and every service it may reach instead", () => {
    expect(unreachableAddressText("http://127.0.0.1:8080/v1/chat/completions")).toBe(
      `http://127.0.0.1:8080 is not among the services Parlivo AI may reach, so requests to it fail. It may reach only: ${reachableServices.join(", ")}.`,
    );
  });
});
