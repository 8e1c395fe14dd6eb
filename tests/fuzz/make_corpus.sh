#!/usr/bin/env bash
# Writes the seed corpus: small files of the kinds the clock meets, one per quirk of the format.
# The files are kept in the tree; run this again only to change them.
set -euo pipefail
out=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/corpus
mkdir -p "$out"
rm -f "$out"/*

seed() { printf "$2" >"$out/$1"; }
utf16() { printf "$3" | iconv -f UTF-8 -t "$2"; }

seed bom-only '\xEF\xBB\xBF'
seed written-format '\xEF\xBB\xBF[Form]\nX=10\nY=20\nW=300\nH=400\n\n'
seed lower-case '[form]\nx=5\ny=6\nw=300\nh=400\n'
seed hex-and-limits '[Form]\nX=0x20\nY=$FFFFFFFF\nW=2147483648\nH=-$80000000\n'
seed comments-and-blanks '; placement\n\n[Form]\n  ; X=9\nX = 1 \n\n\tY=2\t\n;\n'
seed text-before-section 'X=1\nstray text\n[Other]\nk = v = w\nnote\n[Form]\nW=640\n'
seed duplicate-sections '[Form]\nX=1\nX=2\n[A]\n[form]\nY=3\n[FORM]\nH=9\n[]\n=\n'
seed cr-line-ends '[Form]\rX=1\rY=2\rW=3\rH=4'
seed crlf-line-ends '[Form]\r\nX=1\r\nY=2\r\n\r\n[Other]\r\nk=v\r\n'
seed invalid-utf8 '[Form]\nX=\xFF1\xC3\nY=\xED\xA0\x80\n[\xC0\xAF]\nk=\xF4\x90\x80\x80\n'
{ printf '\xFF\xFE'; utf16 - UTF-16LE '[Form]\r\nX=3\r\nW=640\r\n'; } >"$out/utf16le"
{ printf '\xFE\xFF'; utf16 - UTF-16BE '[時計]\n名=値\n[Form]\nH=90\n'; } >"$out/utf16be"
{ printf '\xFF\xFE'; utf16 - UTF-16LE '[Form]\nX=1'; printf '2'; } >"$out/utf16-odd-length"
