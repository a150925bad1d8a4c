#!/usr/bin/env bash
# Runs one test entry in a world of its own, so that ctest can run any two entries side by side:
#
#   isolated.sh RUNS_FOLDER [NAME=VALUE...] -- PROGRAM [ARGUMENTS...]
#
#  - its own network namespace with nothing but loopback: all of 127.0.0.0/8, every port and the
#    DevTools and broker ports of its browsers and brokers are its alone, whatever address another
#    entry picked (without root, through a user namespace where the system allows one; where
#    neither works, on the machine's own loopback);
#  - its own working folder, RUNS_FOLDER/<program>/<test>, emptied first and kept afterwards for
#    a look at the logs the programs wrote there;
#  - XDG_DATA_HOME inside that folder, so settings snapshots never meet another entry's;
#  - the NAME=VALUE pairs in its environment.
# It ends as the program itself (exec), so ctest's time-out and signals reach the test directly.
set -euo pipefail
runs=$1
shift
assignments=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  assignments+=("$1")
  shift
done
[ $# -gt 1 ] || { echo "usage: isolated.sh RUNS_FOLDER [NAME=VALUE...] -- PROGRAM [ARGS...]" >&2; exit 2; }
shift
program=$1

# The entry's name: the test a GoogleTest filter or a unittest argument names, or "run".
entry=run
for argument in "${@:2}"; do
  case $argument in
    --gtest_filter=*) entry=${argument#--gtest_filter=} ;;
    --gtest_list_tests) entry=list ;;
    -*) ;;
    *.py | */*) ;;
    *) entry=$argument ;;
  esac
done
# A script is named after itself, not after its interpreter.
program_name=$(basename -- "$program")
case $program_name in
  python3 | bash | sh) program_name=$(basename -- "${2:-$program_name}") ;;
esac
folder="$runs/$program_name/$(printf '%s' "$entry" | tr -c 'A-Za-z0-9._-' '_' | cut -c1-120)"
rm -rf "$folder"
mkdir -p "$folder/data"
cd "$folder"
export XDG_DATA_HOME="$folder/data"
for assignment in "${assignments[@]}"; do
  export "${assignment?}"
done

# Loopback of its own. The namespace starts with lo down; bringing it up gives it 127.0.0.1/8.
PATH=$PATH:/usr/sbin:/sbin
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net -- sh -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
# Not root: a user namespace that maps the user to itself. Its capabilities serve only to bring
# lo up; the test runs without them, so file permissions mean what they mean outside.
if unshare --net --map-current-user --keep-caps true 2>/dev/null; then
  exec unshare --net --map-current-user --keep-caps -- sh -c \
    'ip link set lo up && exec setpriv --inh-caps=-all --ambient-caps=-all -- "$@"' isolated "$@"
fi
exec "$@"
