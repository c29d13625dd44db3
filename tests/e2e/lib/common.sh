# The common start of the end-to-end scripts, sourced with the script's own
# arguments: $1 the editor, $2 the source directory (optional).  Sets tamro
# (an absolute path), src, lib (this directory), py (the Python with numpy),
# a fresh work directory that is also the current one, removed at exit
# unless KEEP is set, and check, which records a failure in fail.
set -u
tamro=$(realpath "$1")
src=${2:+$(realpath "$2")}
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
py=/usr/bin/python3
# png.py is imported from the source tree: leave no __pycache__ in it.
export PYTHONDONTWRITEBYTECODE=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -n "${KEEP:-}" ] && trap - EXIT
cd "$work"
# Recovery copies of the runs go to the work directory, never to the home
# directory of whoever runs the tests.
export TAMRO_RECOVERY="$work/recovery"
fail=0
# check 'shell condition' 'what failed': prints FAIL and the text when the
# condition does not hold.
check() { if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi; }
