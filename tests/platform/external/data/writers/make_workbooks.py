#!/usr/bin/python3
# Writes the same two sheets as an .xlsx (openpyxl), from which Gnumeric and
# LibreOffice make their own .xls, and as an .xls of python3-xlwt.
# Usage: make_workbooks.py <source.xlsx> <xlwt.xls> (a source of - for none)
import datetime
import sys

import xlwt

HEADER = ['编号', '客户', '金额', '日期', '时刻', '合计', '说明', '已付', '比']
NAMES = 300


def name(i):
    return '第%03d位客户：某某某有限公司' % i


def xlsx(path):
    import openpyxl
    from openpyxl.styles import Font
    b = openpyxl.Workbook()
    s = b.active
    s.title = '账单'
    s.append(HEADER)
    for r in range(2, 8):
        s.cell(r, 1, r - 1)
        s.cell(r, 2, '客户%d' % r)
        s.cell(r, 3, 12.5 * r)
        s.cell(r, 4, datetime.date(2024, 3, r)).number_format = 'yyyy-mm-dd'
        s.cell(r, 5, datetime.datetime(2024, 3, r, 8, 30, r)).number_format = 'yyyy-mm-dd hh:mm:ss'
        s.cell(r, 6, '=A%d*C%d' % (r, r))
        s.cell(r, 7, '=B%d&"号"' % r)
        s.cell(r, 8, r % 2 == 0)
        s.cell(r, 9, '=1/(A%d-3)' % r)
    # Row 8 empty; row 9 a merged range, and a cell of a format alone.
    s['A9'] = 99
    s['B9'] = '合并'
    s.merge_cells('B9:D9')
    s['K9'].font = Font(bold=True)
    t = b.create_sheet('名册')
    t.append(['号', '名'])
    for i in range(1, NAMES + 1):
        t.append([i, name(i)])
    b.save(path)


def xls(path):
    b = xlwt.Workbook(encoding='utf-8')
    day = xlwt.easyxf(num_format_str='yyyy-mm-dd')
    stamp = xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm:ss')
    bold = xlwt.easyxf('font: bold on')
    s = b.add_sheet('账单')
    for c, n in enumerate(HEADER):
        s.write(0, c, n)
    for r in range(1, 7):
        s.write(r, 0, r)
        s.write(r, 1, '客户%d' % (r + 1))
        s.write(r, 2, 12.5 * (r + 1))
        s.write(r, 3, datetime.date(2024, 3, r + 1), day)
        s.write(r, 4, datetime.datetime(2024, 3, r + 1, 8, 30, r + 1), stamp)
        # xlwt keeps no results of its formulas: they read empty.
        s.write(r, 5, xlwt.Formula('A%d*C%d' % (r + 1, r + 1)))
        s.write(r, 6, xlwt.Formula('B%d&"号"' % (r + 1)))
        s.write(r, 7, (r + 1) % 2 == 0)
        s.write(r, 8, 1 / (r - 3) if r != 3 else None)
    s.write(8, 0, 99)
    s.write_merge(8, 8, 1, 3, '合并')
    s.write(8, 10, None, bold)
    t = b.add_sheet('名册')
    t.write(0, 0, '号')
    t.write(0, 1, '名')
    for i in range(1, NAMES + 1):
        t.write(i, 0, i)
        t.write(i, 1, name(i))
    b.save(path)


if sys.argv[1] != '-':
    xlsx(sys.argv[1])
xls(sys.argv[2])
