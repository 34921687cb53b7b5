#!/usr/bin/python3
# Writes the texts of every length a cell can hold (1 to 32,767 characters:
# ASCII, Chinese, the two mixed, and a mixed one in rich text whose runs of
# bold change along it) as an .xlsx, from which Gnumeric and LibreOffice
# make their own .xls; or, given a second path, as the .xls of python3-xlwt.
# The texts are made by a rule the tests repeat, so that every character is
# compared. Usage: make_long_texts.py <source.xlsx> [<xlwt.xls>]
import datetime
import re
import sys
import zipfile

LENGTHS = [1, 255, 4200, 8200, 8300, 9000, 12000, 32767]
RICH_MOST = 16000
HEADER = ['长度', 'ASCII', '中文', '混合', '富文本', '日期']


def ascii_text(n):
    # Printable ASCII; a letter first, so that no writer takes it for a
    # formula.
    return ''.join(chr(0x41 + n % 26) if i == 0 else chr(0x21 + (i * 7 + n) % 94) for i in range(n))


def cjk_text(n):
    return ''.join(chr(0x4E00 + (i * 31 + n) % 0x5000) for i in range(n))


def mixed_text(n):
    return ''.join(chr(0x4E00 + (i * 13 + n) % 0x5000) if i % 3 == 0 else chr(0x41 + (i + n) % 26)
                   for i in range(n))


def rich_text(n):
    # Mixed, with a different rule, so that no other cell shares it; at most
    # 16,000 characters, as LibreOffice breaks a rich text's paragraph of
    # more than 16,367 characters in two itself.
    return ''.join(chr(0x5000 + (i * 17 + n) % 0x4000) if i % 2 == 0 else chr(0x61 + (i + n) % 26)
                   for i in range(min(n, RICH_MOST)))


def day(n):
    return datetime.date(2024, 1, 1) + datetime.timedelta(days=n % 3000)


def rows():
    for n in LENGTHS:
        yield [n, ascii_text(n), cjk_text(n), mixed_text(n), rich_text(n), day(n)]


def xlsx(path):
    import openpyxl
    b = openpyxl.Workbook()
    s = b.active
    s.title = '长文'
    s.append(HEADER)
    for r, row in enumerate(rows(), start=2):
        s.append(row)
        s.cell(r, 6).number_format = 'yyyy-mm-dd'
    b.save(path)
    # openpyxl 3.0 writes no rich text: each text of the rich column is cut
    # into runs, bold every other one, of 37 to 1,000 characters, so that
    # runs begin on both sides of a record's end.
    with zipfile.ZipFile(path) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    sheet = parts['xl/worksheets/sheet1.xml'].decode('utf-8')
    for r, n in enumerate(LENGTHS, start=2):
        text = rich_text(n)
        pieces, at, k = [], 0, 0
        while at < len(text):
            step = [37, 1000, 251, 613][k % 4]
            font = '<rPr><b/></rPr>' if k % 2 else '<rPr><sz val="11"/></rPr>'
            pieces.append('<r>%s<t xml:space="preserve">%s</t></r>' % (font, text[at:at + step]))
            at += step
            k += 1
        cell = re.compile(r'<c r="E%d" t="inlineStr"><is>.*?</is></c>' % r)
        sheet, count = cell.subn(lambda m: '<c r="E%d" t="inlineStr"><is>%s</is></c>' % (r, ''.join(pieces)),
                                 sheet, count=1)
        assert count == 1, n
    parts['xl/worksheets/sheet1.xml'] = sheet.encode('utf-8')
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def xls(path):
    import xlwt
    b = xlwt.Workbook(encoding='utf-8')
    date = xlwt.easyxf(num_format_str='yyyy-mm-dd')
    s = b.add_sheet('长文')
    for c, name in enumerate(HEADER):
        s.write(0, c, name)
    for r, row in enumerate(rows(), start=1):
        for c, v in enumerate(row):
            if c == 5:
                s.write(r, c, v, date)
            else:
                s.write(r, c, v)
    b.save(path)


if __name__ == '__main__':
    if len(sys.argv) > 2:
        xls(sys.argv[2])
    else:
        xlsx(sys.argv[1])
