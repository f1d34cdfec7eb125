#!/bin/sh
# The plan of the house: each room may include the headers of the rooms the table below
# gives it, and no other room's. The program rooms stand in the order the README's Layout
# section lists them, each on the rooms below it; the machine's rooms stand on what their
# line names. Both "..." and <...> includes count. Prints every include that breaks the
# plan, and fails when there is one or when the table and the README disagree.
# layers.sh [--plan] [source folder]: --plan prints the table first.
plan=0
[ "$1" = "--plan" ] && { plan=1; shift; }
cd "${1:-$(dirname "$0")/..}" || exit 2
status=0

# The program rooms, from the top (the README lists them in this order).
programs="shell interp fileops tree dir view prog state palette toolkit screen dos"
# The machine's rooms, from the bottom.
machine="machine/console machine/kernel machine/cpu machine/bios machine/dosprog machine/exec"

# room: the rooms it may use besides itself. A room that does not exist yet is skipped.
table() {
    below=""
    for r in $(echo "$programs" | tr ' ' '\n' | tac); do
        echo "$r: $below $machine"
        below="$r $below"
    done
    cat <<'PLAN'
guide: machine/console machine/kernel machine/cpu machine/bios machine/dosprog machine/exec
drivez: machine/console machine/kernel machine/cpu machine/bios machine/dosprog machine/exec
host: machine/console machine/kernel machine/cpu machine/bios machine/dosprog machine/exec
machine/console:
machine/kernel: machine/console
machine/cpu:
machine/bios: machine/cpu machine/kernel machine/console
machine/dosprog: machine/cpu machine/bios machine/kernel machine/console
machine/exec: machine/console machine/kernel machine/cpu machine/bios machine/dosprog
PLAN
}

# Every room a header may come from: the rooms of the table.
rooms=$(table | sed 's/:.*//')

# The room of an included header ("machine/kernel/doskernel.h" -> machine/kernel), or
# nothing for a header of no room (the system's, a test's).
roomof() {
    for r in $rooms; do
        case "$1" in "$r"/*) best=$r ;; esac
    done
}

# The room's own files (a room nested in another is its own room).
filesof() {
    find "$1" -name '*.h' -o -name '*.cpp' | while read -r f; do
        own=""
        for r in $rooms; do
            case "$f" in "$r"/*) [ ${#r} -gt ${#own} ] && own=$r ;; esac
        done
        [ "$own" = "$1" ] && echo "$f"
    done
}

work=$(mktemp -d) || exit 2
table > "$work/plan"
[ $plan -eq 1 ] && sed 's/  */ /g; s/ $//' "$work/plan"
for room in $rooms; do
    [ -d "$room" ] || continue
    allowed=" $room $(grep "^$room:" "$work/plan" | sed 's/^[^:]*://') "
    for f in $(filesof "$room"); do
        grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' "$f" |
        sed -E 's/^([0-9]+):[^<"]*[<"]([^>"]+)[>"].*/\1 \2/' |
        while read -r line header; do
            best=""
            roomof "$header"
            [ -z "$best" ] && continue
            case "$allowed" in
            *" $best "*) ;;
            *) echo "$f:$line: $room may not use $best ($header)"; echo x >> "$work/bad" ;;
            esac
        done
    done
done
[ -s "$work/bad" ] && status=1

# The README's Layout section lists the program rooms in the same order.
readme=$(sed -n '/The program rooms, from the top:$/{n;:a;/^$/{n;ba};p;q}' README.md | tr -d '`/,' | tr -s ' ' | sed 's/^ //; s/ $//')
if [ "$readme" != "$programs" ]; then
    echo "README.md lists the program rooms as \"$readme\", the plan here as \"$programs\""
    status=1
fi
rm -rf "$work"
[ $status -eq 0 ] && echo "layers: every room includes only the rooms below it"
exit $status
