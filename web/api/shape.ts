import { apiError } from "./apiClient";

// The service's answers are outside input. Each record the page reads is
// declared once with these shapes, beside the wrapper that fetches it, and
// checked as it enters: a page never draws from a value of the wrong kind.

/** Nesting beyond any record the page reads; refusing it keeps every walk short and shallow. */
export const MAX_ANSWER_DEPTH = 32;

export const BAD_ANSWER = "bad_answer";

class ShapeFault {
  constructor(
    readonly at: string,
    readonly problem: string,
  ) {}
}

/** Checks the value found at `at`, `depth` levels into an answer, and gives what the page reads. */
export type Shape<T> = (value: unknown, at: string, depth: number) => T;
type OptionalShape<T> = Shape<T | undefined> & { optional: true };

export type Infer<S> = S extends Shape<infer T> ? T : never;

const kind = (value: unknown): string =>
  value === null ? "null" : Array.isArray(value) ? "a list" : value === undefined ? "missing" : `a ${typeof value}`;

function scalar<T>(expected: string, accepts: (value: unknown) => value is T): Shape<T> {
  return (value, at) => {
    if (accepts(value)) return value;
    throw new ShapeFault(at, `${expected} was expected, got ${kind(value)}`);
  };
}

export const text = scalar("a text", (v): v is string => typeof v === "string");
export const number = scalar("a number", (v): v is number => typeof v === "number");
export const boolean = scalar("a boolean", (v): v is boolean => typeof v === "boolean");
export const textOrNumber = scalar(
  "a text or number",
  (v): v is string | number => typeof v === "string" || typeof v === "number",
);
/** An identifier of the service: text or number, never parsed. */
export const id = textOrNumber;

export function nullable<T>(shape: Shape<T>): Shape<T | null> {
  return (value, at, depth) => (value === null ? null : shape(value, at, depth));
}

/** A member that may be absent; with a fallback, absence reads as the fallback. */
export function optional<T>(shape: Shape<T>): OptionalShape<T>;
export function optional<T>(shape: Shape<T>, fallback: T): Shape<T>;
export function optional<T>(shape: Shape<T>, fallback?: T) {
  const read: Shape<T | undefined> = (value, at, depth) => (value === undefined ? fallback : shape(value, at, depth));
  return fallback === undefined ? Object.assign(read, { optional: true as const }) : read;
}

/** Text, null or absent: the service's optional text members. */
export const maybeText = optional(nullable(text));

const memberAt = (at: string, name: string) => (at === "" ? name : `${at}.${name}`);

function deeper(at: string, depth: number): number {
  if (depth >= MAX_ANSWER_DEPTH) throw new ShapeFault(at, `nests more than ${MAX_ANSWER_DEPTH} levels deep`);
  return depth + 1;
}

export function listOf<T>(item: Shape<T>): Shape<T[]> {
  return (value, at, depth) => {
    if (!Array.isArray(value)) throw new ShapeFault(at, `a list was expected, got ${kind(value)}`);
    const inner = deeper(at, depth);
    return value.map((element, index) => item(element, `${at}[${index}]`, inner));
  };
}

type Fields = Record<string, Shape<unknown>>;
type OptionalKeys<F extends Fields> = { [K in keyof F]: F[K] extends { optional: true } ? K : never }[keyof F];
type Simplify<T> = { [K in keyof T]: T[K] } & {};
export type RecordOf<F extends Fields> = Simplify<
  { [K in Exclude<keyof F, OptionalKeys<F>>]: Infer<F[K]> } & { [K in OptionalKeys<F>]?: Infer<F[K]> }
>;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * An object with these members. Members it does not declare are kept as
 * they came (a Mail export writes the records whole), held to the same depth.
 */
export function record<F extends Fields>(fields: F): Shape<RecordOf<F>> {
  return (value, at, depth) => {
    if (!isObject(value)) throw new ShapeFault(at, `an object was expected, got ${kind(value)}`);
    const inner = deeper(at, depth);
    const checked: Record<string, unknown> = { ...value };
    for (const [name, member] of Object.entries(value)) {
      if (!Object.hasOwn(fields, name)) anyJson(member, memberAt(at, name), inner);
    }
    for (const [name, shape] of Object.entries(fields)) {
      const member = shape(value[name], memberAt(at, name), inner);
      if (member !== undefined) checked[name] = member;
    }
    return checked as RecordOf<F>;
  };
}

/**
 * Any JSON value, passed on as it is, but no deeper than the limit; a fault
 * names the member the value sits in. The walk keeps its own list of the
 * lists and objects left to look at, so no nesting reaches the call stack,
 * and it visits each of them once.
 */
export const anyJson: Shape<unknown> = (value, at, depth) => {
  const left: object[] = [];
  const levels: number[] = [];
  const enqueue = (member: unknown, level: number) => {
    if (typeof member === "object" && member !== null) {
      left.push(member);
      levels.push(level);
    }
  };
  enqueue(value, depth);
  for (let item = left.pop(); item !== undefined; item = left.pop()) {
    const inner = deeper(at, levels.pop()!);
    for (const member of Array.isArray(item) ? item : Object.values(item)) enqueue(member, inner);
  }
  return value;
};

/** A member read for its truth alone: any JSON value, with null and absence reading as false. */
export const truthy: Shape<boolean> = (value, at, depth) => Boolean(anyJson(value, at, depth));

/**
 * The reader of one kind of answer: gives the checked record, or fails as
 * the call's `ApiError` naming the member that is wrong.
 */
export function answerOf<T>(shape: Shape<T>): (answer: unknown) => T {
  return (answer) => {
    try {
      return shape(answer, "", 0);
    } catch (fault) {
      if (!(fault instanceof ShapeFault)) throw fault;
      const where = fault.at === "" ? "the answer" : `\`${fault.at}\``;
      throw apiError(BAD_ANSWER, `The service sent an answer this app cannot read: ${where}: ${fault.problem}.`);
    }
  };
}
