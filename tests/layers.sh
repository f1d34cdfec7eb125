#!/bin/sh
# No lower layer reaches up: each folder may include only the headers of the layers it
# stands on. Prints every include that breaks the rule and fails when there is one.
cd "${1:-$(dirname "$0")/..}" || exit 2
status=0
# folder, then the folders whose headers it must never include
check() {
    dir=$1; shift
    [ -d "$dir" ] || return 0
    for up in "$@"; do
        hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"$up/" "$dir" --include='*.h' --include='*.cpp')
        if [ -n "$hits" ]; then
            echo "$dir reaches up into $up/:"
            echo "$hits"
            status=1
        fi
    done
}
programs="shell interp dir fileops tree view prog palette screen toolkit dos guide"
# The machine knows nothing of what runs on it.
check machine $programs drivez host
# Drive Z:'s programs, the reference host and the guide stand on the machine alone.
check drivez $programs host
check host $programs drivez
check guide shell interp dir fileops tree view prog palette screen toolkit dos drivez host
# The shell's low layers serve the features and the core, never the other way round.
for low in dos screen palette toolkit; do
    check $low shell interp dir fileops tree view prog guide drivez host
done
[ $status -eq 0 ] && echo "layers: no lower layer reaches up"
exit $status
