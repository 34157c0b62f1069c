#!/usr/bin/env bash
# The bash completion of KaveloSDKShell's command line: each case is the words typed so far, the
# last one partial, and the words offered. Arguments: the completion file, the interpreter's source.
set -u
source "$1"

failures=0
check() {
    local expected=$1
    shift
    COMP_WORDS=(KaveloSDKShell "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _KaveloSDKShell
    local offered="${COMPREPLY[*]}"
    if [[ $offered != "$expected" ]]; then
        echo "FAIL: KaveloSDKShell $*: offered '$offered', expected '$expected'"
        failures=$((failures + 1))
    fi
}

# Command words, the shell's own included.
check "RECTANGLE" RE
check "POINT POLYLINE" PO
check "APPTRANSPARENCE" APP
check "ELLIPSE EXIT" E
check "SETTEXT" SET
# Operation names, in either case, after OPERATION only.
check "OVERLAYELEMENT_OPERATION_SETCOLOR OVERLAYELEMENT_OPERATION_SETCLICKTHROUGH" \
    OPERATION OVERLAYELEMENT_OPERATION_SETC
check "OVERLAYELEMENT_OPERATION_SETDRAGGABLE" operation overlayelement_operation_setd
check "OVERLAYELEMENT_OPERATION_DELETE" OPERATION OVERLAYELEMENT_OPERATION_D
check "" OPERATION OVERLAYELEMENT_OPERATION_X
check "PREVIOUSCREATEDELEMENT" OPERATION OVERLAYELEMENT_OPERATION_ISFILLED P
check "TRUE" OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT T
check "FALSE" OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT TRUE 0 F
# Screen variables where a drawing command takes a coordinate.
check "SCREENCENTERX SCREENCENTERY" LINE 0 0 SCREENC
check "SCREENWIDTH" RECTANGLE 0 0 screenw
check "" CLEAR S
check "" HELP P
check "" OVERLAYELEMENT_OPERATION_S
# Moving takes a position; a text is replaced on an element.
check "SCREENCENTERX SCREENCENTERY" OPERATION OVERLAYELEMENT_OPERATION_MOVETO 3 SCREENC
check "TRUE" OPERATION OVERLAYELEMENT_OPERATION_MOVETO 3 1 2 T
check "PREVIOUSCREATEDELEMENT" SETTEXT P
check "" SETTEXT PREVIOUSCREATEDELEMENT P

# Every operation the script language knows (its table in the interpreter, $2) is offered.
while read -r operation; do
    check "OVERLAYELEMENT_OPERATION_$operation" OPERATION "OVERLAYELEMENT_OPERATION_$operation"
done < <(sed -n 's/^ *{ "\([A-Z]*\)", KAVELO_OP_.*/\1/p' "$2")
[[ $(sed -n 's/^ *{ "\([A-Z]*\)", KAVELO_OP_.*/\1/p' "$2" | wc -l) -eq 10 ]] \
    || { echo "FAIL: the interpreter's operations not found in $2"; failures=$((failures + 1)); }

# The file registers the function for the program's name.
[[ $(complete -p KaveloSDKShell) == "complete -F _KaveloSDKShell KaveloSDKShell" ]] \
    || { echo "FAIL: not registered for KaveloSDKShell"; failures=$((failures + 1)); }

[[ $failures -eq 0 ]] && echo "all cases offered as expected"
exit $((failures > 0))
