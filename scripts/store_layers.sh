#!/usr/bin/env bash
# The store's layers include only down: every "NAME.h" a file under store/LAYER/ includes must
# live in its own layer or one listed before it, and only the components include the runtime
# (runtime/NAME.h). Prints each include that reaches up, and any
# included name no layer holds; fails if there is one.
set -euo pipefail
store="${1:-$(dirname "$0")/../store}"
layers=(files btree tables components)
declare -A rank
for i in "${!layers[@]}"; do
  for h in "$store/${layers[$i]}"/*.h; do rank[$(basename "$h")]=$i; done
done
bad=0
# Every source lives in a layer.
while IFS= read -r f; do
  echo "${f#"$store"/} is in no layer"; bad=1
done < <(find "$store" \( -name '*.h' -o -name '*.cpp' \) | grep -Ev "^$store/($(IFS='|'; echo "${layers[*]}"))/[^/]+$")
for i in "${!layers[@]}"; do
  for f in "$store/${layers[$i]}"/*.h "$store/${layers[$i]}"/*.cpp; do
    while IFS= read -r name; do
      case "$name" in
        runtime/*) [ "${layers[$i]}" = components ] && continue
                   echo "${f#"$store"/} (${layers[$i]}) includes $name: only the components use the runtime"; bad=1; continue ;;
        */*) echo "${f#"$store"/} includes $name, outside the store and the runtime"; bad=1; continue ;;
      esac
      if [ -z "${rank[$name]+x}" ]; then
        echo "${f#"$store"/} includes $name, which no layer holds"; bad=1
      elif [ "${rank[$name]}" -gt "$i" ]; then
        echo "${f#"$store"/} (${layers[$i]}) includes $name (${layers[${rank[$name]}]})"; bad=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
  done
done
exit $bad
