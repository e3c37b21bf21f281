#!/usr/bin/env bash
# scripts/release.sh refuses a tree with changes that are not committed, before building anything:
# its source tarball is the commit's, and the programs beside it must be built from that source.
#
# usage: release_changed_tree.sh SOURCE_TREE
set -u -o pipefail

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

[ $# -eq 1 ] || fail "usage: $0 SOURCE_TREE"
source_tree=$1
git -C "$source_tree" rev-parse --verify -q HEAD >/dev/null ||
    skip "$source_tree is no git checkout, and the release is built from commits"

make_work_dir
clone=$e2e_work/tree
git clone -q --no-local "$source_tree" "$clone" || fail "cannot clone $source_tree"
mkdir "$clone/dist" && echo "an earlier release" >"$clone/dist/SHA256SUMS"

for change in staged unstaged; do
    echo "// a change" >>"$clone/programs/tavo.cpp"
    [ "$change" = staged ] && git -C "$clone" add programs/tavo.cpp
    status=0
    (cd "$clone" && bash scripts/release.sh) >"$e2e_work/out" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "release.sh built a release from a tree with a $change change"
    grep -q "changes that are not committed" "$e2e_work/out" ||
        fail "release.sh did not say why it refused a $change change: $(cat "$e2e_work/out")"
    [ ! -e "$clone/build/dist" ] || fail "release.sh started building a $change tree"
    [ "$(cat "$clone/dist/SHA256SUMS")" = "an earlier release" ] ||
        fail "release.sh touched the earlier release in dist/ for a $change change"
    git -C "$clone" reset -q --hard || fail "cannot undo the change"
done
echo "PASS: release.sh refuses staged and unstaged changes and leaves dist/ alone"
