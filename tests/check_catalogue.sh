#!/bin/sh
# The catalogues hold every text of the code: no Russian literal stands outside the calls that
# look texts up, po/zelkor.pot is what xgettext takes out of the source now, and each
# po/LANGUAGE.po passes msgfmt's checks with every text of it translated, none fuzzy. Run from the
# test command: tests/check_catalogue.sh SOURCE_DIR
cd "$1" || exit 2
# The texts are taken from the files git lists (tools/update-po): a copy of the source that is
# not a git work tree of its own (a package's build) cannot tell, and the test is skipped (77).
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" != "$(pwd -P)" ]; then
  echo "skipped: $1 is not a git work tree, whose list of files tools/update-po reads"
  exit 77
fi
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
status=0
tools/update-po --pot "$tmp/zelkor.pot" || exit 2
if ! diff -u po/zelkor.pot "$tmp/zelkor.pot" >"$tmp/diff"; then
  cat "$tmp/diff"
  echo "po/zelkor.pot is not the texts of the code: run tools/update-po and translate what is new"
  status=1
fi
# Every Russian text of the code is a text of the catalogue.
tools/update-po --loose >"$tmp/loose" || exit 2
if [ -s "$tmp/loose" ]; then
  cat "$tmp/loose"
  echo "these Russian literals are not written as Tr, TrUtf8, TrLocal or TrId (src/base/catalogue.h)"
  status=1
fi
for lang in $(grep -v '^#' po/LINGUAS); do
  po=po/$lang.po
  msgfmt --check --statistics --output-file=/dev/null "$po" 2>"$tmp/stats" || status=1
  msgcmp "$po" "$tmp/zelkor.pot" || status=1
  if grep -q 'fuzzy\|untranslated' "$tmp/stats"; then
    cat "$tmp/stats"
    echo "$po: these are not translated yet:"
    msgattrib --untranslated --no-obsolete "$po" | sed -n '/^#:/,$p'
    msgattrib --only-fuzzy --no-obsolete "$po" | sed -n '/^#:/,$p'
    status=1
  fi
done
exit $status
