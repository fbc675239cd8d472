// Under a field that takes a service address: says when the program may not reach it.
import { unreachableAddressText } from "./reachableServices";

export function UnreachableAddressNote({ address }: { address: string }) {
  const text = unreachableAddressText(address);
  return text ? (
    <p className="field-warning" role="note">
      {text}
    </p>
  ) : null;
}
