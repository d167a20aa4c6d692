#!/bin/sh
# Extracts every English text the program shows into a gettext template:
#   po/extract-texts.sh <source folder> <output .pot>
# The keywords are the functions that take an English text and localize it: localized() and
# localizedFormat(), translatable() for texts kept in tables, and the small per-window helpers that
# call localized() on their argument. A new helper of that kind is added here.
set -eu
source_folder=$1
output=$2
# The output is named from the caller's folder, not from the source folder the extraction runs in.
case $output in
    /*) ;;
    *) output=$(pwd)/$output ;;
esac
cd "$source_folder"
find . \( -path './build*' -o -path ./tests -o -path ./bench -o -path ./.git \) -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -print | LC_ALL=C sort |
    xgettext --language=C++ --from-code=UTF-8 --no-location --sort-output \
        --package-name="Skerro Duvane" \
        --keyword=localized --keyword=localizedFormat --keyword=translatable \
        --keyword=localizedInContext:1c,2 --keyword=translatableInContext:1c,2 \
        --keyword=actionItem --keyword=submenu \
        --keyword=text --keyword=local --keyword=localText --keyword=caption --keyword=header \
        --keyword=failure --keyword=label --keyword=showStatus --keyword=makeHelpText --keyword=makeSection \
        --files-from=- --output="$output" 2>&1 |
    grep -v -e 'Empty msgid' -e 'reserved by GNU gettext' -e 'meta information' -e 'escape sequence' >&2 || true
