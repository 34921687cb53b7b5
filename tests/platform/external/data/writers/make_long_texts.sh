#!/usr/bin/env bash
# Makes the workbooks of long texts (make_long_texts.py) as Gnumeric
# (package gnumeric: Excel 97 and Excel 95) and LibreOffice Calc (package
# libreoffice-calc) write them, kept beside this script because the
# machines the tests run on may lack these writers; xlwt's is written by the
# tests themselves.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/make_long_texts.py" "$work/long.xlsx"
ssconvert -T Gnumeric_Excel:excel_biff8 "$work/long.xlsx" "$here/long-gnumeric.xls" 2>/dev/null
ssconvert -T Gnumeric_Excel:excel_biff7 "$work/long.xlsx" "$here/long-gnumeric95.xls" 2>/dev/null
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to xls --outdir "$work/lo" \
  "$work/long.xlsx" >/dev/null
cp "$work/lo/long.xls" "$here/long-libreoffice.xls"
