#!/usr/bin/python3
# Writes workbooks of every writer at several sizes, whose every cell is a
# function of its sheet, row and column (see value() below; the test that
# reads them computes the same), with a list of them (cases.txt: a file, its
# rows below the header, its sheets, its date system, its columns).
#
# Usage:
#   make_corpus.py xlwt DIR   the workbooks of python3-xlwt, into DIR (the
#                             test writes them itself)
#   make_corpus.py kept DIR   those of Gnumeric (ssconvert, package gnumeric;
#                             Excel 97 and Excel 95) and LibreOffice Calc
#                             (soffice, package libreoffice-calc), converted
#                             from an .xlsx of openpyxl, into DIR (kept
#                             beside this script, in corpus/)
# The values depend on nothing but the arguments; the files' own stamps
# (times of writing) are the writers'. LibreOffice writes a TRUE or FALSE,
# and an error, as a formula of that result.
import datetime
import os
import shutil
import subprocess
import sys
import tempfile

# Every column, and the narrow set of the largest workbooks.
WIDE = ['号', '文字', '数', '日期', '时刻', '时间', '真假', '错误',
        '公式数', '公式文', '公式真', '公式错', '公式日']
NARROW = ['号', '文字', '日期']

# (rows below the header, sheets, date system, columns)
CASES = [
    (1, 1, 1900, 'wide'),
    (200, 3, 1904, 'wide'),
    (2000, 1, 1900, 'wide'),
    (20000, 1, 1900, 'narrow'),
]

ERRORS = ['#N/A', '#DIV/0!', '#VALUE!', '#REF!', '#NAME?', '#NUM!', '#NULL!']
# Their codes in a cell's record (xlwt takes the codes).
ERROR_CODES = {'#NULL!': 0x00, '#DIV/0!': 0x07, '#VALUE!': 0x0F, '#REF!': 0x17, '#NAME?': 0x1D,
               '#NUM!': 0x24, '#N/A': 0x2A}

# Dates a clerk's sheets hold at the edges of calendars: the first days of
# each date system, leap days, the century years that are no leap years,
# and the "no end" day.
SPECIAL_1900 = [(9999, 12, 31), (2100, 3, 1), (2100, 2, 28), (1900, 3, 1), (2000, 2, 29),
                (2200, 3, 1), (2300, 12, 31), (1904, 1, 1), (9999, 1, 1), (2400, 2, 29)]
SPECIAL_1904 = [(1904, 1, 1), (9999, 12, 31), (2100, 3, 1), (2100, 2, 28), (1904, 1, 2),
                (2000, 2, 29), (2200, 3, 1), (2300, 12, 31), (9999, 1, 1), (2400, 2, 29)]


def empty_row(i):
    # Rows a writer keeps a record of with no cell (Gnumeric gives them the
    # sheet's whole span).
    return i == 182 or i % 859 == 0


def day(sheet, i, system):
    special = SPECIAL_1904 if system == 1904 else SPECIAL_1900
    k = i - 1 + sheet * 3
    if k < len(special):
        return datetime.date(*special[k])
    # Every 50th row anywhere up to 9999, the others within the three
    # centuries clerks' dates mostly fall in (FreeXL takes longer over a
    # date the further it lies).
    first = datetime.date(1904, 1, 1) if system == 1904 else datetime.date(1900, 3, 1)
    span = (datetime.date(9999, 12, 31) - first).days + 1 if i % 50 == 0 else 100000
    return first + datetime.timedelta(days=(i * 7919 + sheet * 104729) % span)


def seconds(i, step):
    # Never midnight: a time of day alone at midnight is no time.
    return 1 + (i * step) % 86399


def value(name, sheet, i, system):
    """The value of column `name` in the data row `i` (from 1) of sheet
    `sheet` (from 0): a Python value, or None for an empty cell."""
    n = i + 1000 * sheet
    if name == '号':
        return n
    if name == '文字':
        return '客户%d-%d' % (sheet, i % 300) + '甲乙丙丁'[:i % 5]
    if name == '数':
        return None if i % 11 == 0 else i * 1.25 - 7
    if name == '日期' or name == '公式日':
        return day(sheet, i, system)
    if name == '时刻':
        s = seconds(i, 3607)
        return datetime.datetime.combine(day(sheet, i + 5, system), datetime.time(s // 3600, s // 60 % 60, s % 60))
    if name == '时间':
        s = seconds(i, 61)
        return datetime.time(s // 3600, s // 60 % 60, s % 60)
    if name == '真假' or name == '公式真':
        return n % 3 == 0
    if name == '错误':
        return ERRORS[i % len(ERRORS)]
    if name == '公式数':
        return n * 2
    if name == '公式文':
        return '客户%d-%d' % (sheet, i % 300) + '甲乙丙丁'[:i % 5] + '号'
    if name == '公式错':
        return '#DIV/0!'
    raise KeyError(name)


def formula(name, r, columns):
    col = {c: chr(ord('A') + k) for k, c in enumerate(columns)}
    if name == '公式数':
        return '=%s%d*2' % (col['号'], r)
    if name == '公式文':
        return '=%s%d&"号"' % (col['文字'], r)
    if name == '公式真':
        return '=MOD(%s%d,3)=0' % (col['号'], r)
    if name == '公式错':
        return '=1/(%s%d-%s%d)' % (col['号'], r, col['号'], r)
    if name == '公式日':
        return '=%s%d' % (col['日期'], r)
    return None


FORMATS = {'日期': 'yyyy-mm-dd', '公式日': 'yyyy-mm-dd', '时刻': 'yyyy-mm-dd hh:mm:ss', '时间': 'hh:mm:ss'}


def name_of(rows, sheets, system):
    return '%dr%ds%s' % (rows, sheets, '-1904' if system == 1904 else '')


def write_xlsx(path, rows, sheets, system, columns):
    import openpyxl
    from openpyxl.utils.datetime import CALENDAR_MAC_1904
    b = openpyxl.Workbook()
    if system == 1904:
        b.epoch = CALENDAR_MAC_1904
    for s in range(sheets):
        t = b.active if s == 0 else b.create_sheet()
        t.title = '表%d' % (s + 1)
        t.append(columns)
        for i in range(1, rows + 1):
            if empty_row(i):
                continue
            for c, name in enumerate(columns):
                f = formula(name, i + 1, columns)
                v = f if f else value(name, s, i, system)
                if v is None:
                    continue
                cell = t.cell(i + 1, c + 1, v)
                if name in FORMATS:
                    cell.number_format = FORMATS[name]
    b.save(path)


def write_xlwt(path, rows, sheets, system, columns):
    import xlwt
    b = xlwt.Workbook(encoding='utf-8')
    b.dates_1904 = system == 1904
    styles = {k: xlwt.easyxf(num_format_str=v) for k, v in FORMATS.items()}
    for s in range(sheets):
        t = b.add_sheet('表%d' % (s + 1))
        for c, name in enumerate(columns):
            t.write(0, c, name)
        for i in range(1, rows + 1):
            if empty_row(i):
                continue
            for c, name in enumerate(columns):
                f = formula(name, i + 1, columns)
                style = styles.get(name, xlwt.Style.default_style)
                if f:
                    t.write(i, c, xlwt.Formula(f[1:]), style)
                    continue
                v = value(name, s, i, system)
                if v is None:
                    continue
                if name == '错误':
                    t.row(i).set_cell_error(c, ERROR_CODES[v])
                else:
                    t.write(i, c, v, style)
    b.save(path)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    listed = []
    with tempfile.TemporaryDirectory() as work:
        # Gnumeric writes the texts of Excel 95 in the code page of its
        # locale: a Chinese clerk's, GBK.
        env = dict(os.environ)
        if kind != 'xlwt':
            subprocess.run(['localedef', '-i', 'zh_CN', '-f', 'UTF-8', os.path.join(work, 'zh_CN.UTF-8')],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            env.update(LOCPATH=work, LANG='zh_CN.UTF-8', LC_ALL='zh_CN.UTF-8')
        for rows, sheets, system, width in CASES:
            columns = WIDE if width == 'wide' else NARROW
            base = name_of(rows, sheets, system)
            if kind == 'xlwt':
                write_xlwt(os.path.join(out, 'xlwt-%s.xls' % base), rows, sheets, system, columns)
                listed.append(('xlwt-%s.xls' % base, rows, sheets, system, width))
                continue
            source = os.path.join(work, base + '.xlsx')
            write_xlsx(source, rows, sheets, system, columns)
            for writer, export in (('gnumeric8', 'Gnumeric_Excel:excel_biff8'),
                                   ('gnumeric5', 'Gnumeric_Excel:excel_biff7')):
                target = os.path.join(out, '%s-%s.xls' % (writer, base))
                subprocess.run(['ssconvert', '-T', export, source, target], check=True, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                # A sheet of Excel 95 holds 16,384 rows: Gnumeric leaves
                # the rest out.
                held = min(rows, 16383) if writer == 'gnumeric5' else rows
                listed.append((os.path.basename(target), held, sheets, system, width))
            profile = os.path.join(work, 'profile')
            subprocess.run(['soffice', '-env:UserInstallation=file://' + profile, '--headless',
                            '--convert-to', 'xls', '--outdir', work, source], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            target = 'libreoffice-%s.xls' % base
            shutil.copyfile(os.path.join(work, base + '.xls'), os.path.join(out, target))
            listed.append((target, rows, sheets, system, width))
    with open(os.path.join(out, 'cases.txt'), 'w') as f:
        for entry in listed:
            f.write('%s %d %d %d %s\n' % entry)


if __name__ == '__main__':
    main()
