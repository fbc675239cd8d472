// Every fake of the native side checks its calls against the command contract
// (platform/commandContract.json, written from the native command table by its
// drift test) and refuses what the dispatcher refuses, with its texts. A
// refused call also fails the test that made it (see contractSetup.ts).
import contractFile from "../platform/commandContract.json";

export interface ContractArg {
  key: string;
  kind: string;
  required: boolean;
  fields?: string[];
}

export interface CommandContract {
  commands: { name: string; args: ContractArg[] }[];
}

export const commandContract: CommandContract = contractFile;

/** The dispatcher's refusals of sample calls, as the native side gave them. */
export const dispatcherRefusals: { command: string; args: string; refusal: string }[] = contractFile.refusals;

export interface ContractCheck {
  /** The dispatcher's refusal text for the call, or null when it would run the body. */
  refusal(command: string, args?: unknown): string | null;
  /** The arguments as the bridge sends them: as JSON text ({} for undefined). */
  wire(args?: unknown): unknown;
}

/**
 * Self-contained (no outer names): the browser tests' fake bridge runs this
 * function's source in the page.
 */
export function createContractCheck(contract: CommandContract): ContractCheck {
  const wire = (args: unknown): unknown => {
    const text = JSON.stringify(args === undefined ? {} : args);
    return text === undefined ? {} : JSON.parse(text);
  };
  const commands = new Map(contract.commands.map((command) => [command.name, command.args]));
  const I64_MIN = -(2n ** 63n);
  const I64_MAX = 2n ** 63n - 1n;
  const U64_MAX = 2n ** 64n - 1n;
  const U32_MAX = 2n ** 32n - 1n;

  // A number as the native JSON parser reads the page's text of it: an integer
  // when written without fraction or exponent and within a 64-bit range.
  const integerOf = (value: number): bigint | null => {
    const text = JSON.stringify(value);
    if (!/^-?\d+$/.test(text)) return null;
    const integer = BigInt(text);
    return integer >= I64_MIN && integer <= U64_MAX ? integer : null;
  };

  // The shortest form that reads back, fixed or scientific as the shorter
  // (fixed on a tie; a whole number in fixed form is written exactly), the
  // exponent without sign or leading zeros, ".0" when neither fraction nor
  // exponent shows.
  const formatFloat = (value: number): string => {
    const [mantissa, exponentText] = value.toExponential().split("e");
    const digits = mantissa.replace("-", "").replace(".", "");
    const exponent = Number(exponentText);
    const sign = value < 0 ? "-" : "";
    const scientific = `${sign}${digits[0]}${digits.length > 1 ? `.${digits.slice(1)}` : ""}e${exponent < 0 ? "-" : "+"}${String(Math.abs(exponent)).padStart(2, "0")}`;
    let fixed: string;
    if (exponent >= digits.length - 1) fixed = BigInt(Math.abs(value)).toString();
    else if (exponent >= 0) fixed = `${digits.slice(0, exponent + 1)}.${digits.slice(exponent + 1)}`;
    else fixed = `0.${"0".repeat(-exponent - 1)}${digits}`;
    fixed = sign + fixed;
    if (scientific.length < fixed.length) return `${scientific.split("e")[0]}e${exponent < 0 ? "-" : ""}${Math.abs(exponent)}`;
    return fixed.includes(".") ? fixed : `${fixed}.0`;
  };

  const named: Record<string, string> = { '"': '\\"', "\\": "\\\\", "\n": "\\n", "\r": "\\r", "\t": "\\t", "\0": "\\0" };
  const quote = (text: string): string => {
    let out = '"';
    for (const char of text) {
      const code = char.codePointAt(0)!;
      if (named[char]) out += named[char];
      else if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) out += `\\u{${code.toString(16)}}`;
      else out += char;
    }
    return `${out}"`;
  };

  const describe = (value: unknown): string => {
    if (value === null) return "null";
    if (typeof value === "boolean") return `boolean \`${value}\``;
    if (typeof value === "number") {
      const integer = integerOf(value);
      return integer === null ? `floating point \`${formatFloat(value)}\`` : `integer \`${integer}\``;
    }
    if (typeof value === "string") return `string ${quote(value)}`;
    return Array.isArray(value) ? "sequence" : "map";
  };
  const invalidType = (value: unknown, expected: string) => `invalid type: ${describe(value)}, expected ${expected}`;
  const invalidValue = (value: unknown, expected: string) => `invalid value: ${describe(value)}, expected ${expected}`;

  const settingsReason = (value: unknown, fields: string[]): string | null => {
    if (Array.isArray(value)) {
      for (let i = 0; i < fields.length; i += 1) {
        if (value.length <= i) return `invalid length ${value.length}, expected struct AppSettings with ${fields.length} elements`;
        if (typeof value[i] !== "string") return invalidType(value[i], "a string");
      }
      return value.length > fields.length ? `invalid length ${value.length}, expected fewer elements in array` : null;
    }
    if (value === null || typeof value !== "object") return invalidType(value, "struct AppSettings");
    const object = value as Record<string, unknown>;
    // Fields are read in the byte order of the object's keys.
    for (const field of [...fields].sort()) {
      if (Object.prototype.hasOwnProperty.call(object, field) && typeof object[field] !== "string") return invalidType(object[field], "a string");
    }
    const missing = fields.find((field) => !Object.prototype.hasOwnProperty.call(object, field));
    return missing === undefined ? null : `missing field \`${missing}\``;
  };

  const reason = (arg: ContractArg, value: unknown): string | null => {
    if (arg.kind === "i64") {
      if (!arg.required && value === null) return null;
      if (typeof value !== "number") return invalidType(value, "i64");
      const integer = integerOf(value);
      if (integer === null) return invalidType(value, "i64");
      return integer > I64_MAX ? invalidValue(value, "i64") : null;
    }
    if (arg.kind === "u32") {
      const integer = typeof value === "number" ? integerOf(value) : null;
      if (integer === null) return invalidType(value, "u32");
      return integer < 0n || integer > U32_MAX ? invalidValue(value, "u32") : null;
    }
    if (arg.kind === "string") return typeof value === "string" ? null : invalidType(value, "a string");
    if (arg.kind === "boolean") return typeof value === "boolean" ? null : invalidType(value, "a boolean");
    if (arg.kind === "AppSettings") return settingsReason(value, arg.fields ?? []);
    return `the contract names an unknown kind ${arg.kind}`;
  };

  const refusal = (command: string, args?: unknown): string | null => {
    const name = String(command);
    const spec = commands.get(name);
    if (!spec) return `Command ${name} not found`;
    const payload = wire(args);
    const object = payload !== null && typeof payload === "object" && !Array.isArray(payload) ? (payload as Record<string, unknown>) : {};
    for (const arg of spec) {
      let why: string | null;
      if (!Object.prototype.hasOwnProperty.call(object, arg.key)) why = arg.required ? `command ${name} missing required key ${arg.key}` : null;
      else why = reason(arg, object[arg.key]);
      if (why !== null) return `invalid args \`${arg.key}\` for command \`${name}\`: ${why}`;
    }
    return null;
  };
  return { refusal, wire };
}

const contractCheck = createContractCheck(commandContract);
const refused: string[] = [];

/**
 * For the fakes that run in Node or jsdom: throws the dispatcher's refusal
 * text (and notes it) for a call the native side would refuse; otherwise
 * returns the arguments as the native side receives them.
 */
export function checkNativeCall(command: string, args: unknown): Record<string, unknown> {
  const refusal = contractCheck.refusal(command, args);
  if (refusal !== null) {
    noteRefusal(refusal);
    throw refusal;
  }
  return contractCheck.wire(args) as Record<string, unknown>;
}

/** Notes a refusal a fake gave (the browser tests' fake reports its own here). */
export function noteRefusal(text: string): void {
  refused.push(text);
}

/** The refusals since the last call; a test that makes refused calls on purpose takes them. */
export function takeRefusals(): string[] {
  return refused.splice(0);
}

export type FakeHandler = (args: Record<string, unknown>) => unknown;
export type FakeCall = { command: string; args: Record<string, unknown> };

/**
 * The invoke of a unit test's fake bridge: records the call, refuses it as the
 * dispatcher would, else runs the test's handler with the arguments as sent.
 */
export function fakeInvoke(handlers: Record<string, FakeHandler>, calls: FakeCall[]) {
  return async (command: string, args: object = {}): Promise<unknown> => {
    calls.push({ command, args: args as Record<string, unknown> });
    const sent = checkNativeCall(command, args);
    const handler = handlers[command];
    if (!handler) throw `The fake bridge has no reply for ${command}`;
    return handler(sent);
  };
}
