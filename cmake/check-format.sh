#!/usr/bin/env bash
# check-format.sh <repository root>: every C++ file of the repository is as .clang-format writes it. Lists the
# places clang-format would change and fails; `clang-format -i <file>` mends a file.
set -euo pipefail
root=${1:?usage: check-format.sh <repository root>}
cd "$root"
formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null; then
    echo "check-format: $formatter not found (scripts/setup installs it)" >&2
    exit 1
fi
mapfile -d '' files < <(find source platform app tests bench -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \
    -o -name '*.cc' \) -print0 2>/dev/null | sort -z)
printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$formatter" --dry-run --Werror
echo "check-format: ${#files[@]} files as .clang-format writes them"
