#!/usr/bin/env bash
# Makes the workbooks of the writers a clerk meets, kept beside this script
# because the machines the tests run on may lack the writers: Gnumeric
# (package gnumeric) and LibreOffice Calc (libreoffice-calc-nogui) each
# convert one .xlsx; python3-xlwt writes its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# xlwt.xls is written by the tests themselves.
/usr/bin/python3 "$here/make_workbooks.py" "$work/book.xlsx" "$work/xlwt.xls"
ssconvert "$work/book.xlsx" "$here/gnumeric.xls" 2>/dev/null
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to xls --outdir "$work/lo" \
  "$work/book.xlsx" >/dev/null
cp "$work/lo/book.xls" "$here/libreoffice.xls"
