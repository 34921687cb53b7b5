// Layout workbooks damaged inside their parts: each is refused with the
// message for a damaged file and its reason, told by the reader itself (a
// reader stopped at its time limit gives the message without a reason).

#include "platform/sheet/Sheet.h"
#include "platform/sheet/SheetFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace jh;

namespace {

// Writes with Python's zipfile a workbook of a worksheet of `cells` cells,
// each using a shared string of its own, and a list of as many shared
// strings. `damage` says what is wrong with it:
//   "strings-stream", "sheet-stream": that member's deflated stream
//       broken in its middle (a block of a type no inflater has);
//   "strings-doctype": the shared strings declare a document type whose
//       entities refer to each other;
//   "strings-plain-doctype": the shared strings declare a document type
//       with one harmless entity (which the parser alone would accept);
//   "column-ranges": the worksheet gives 20000 column widths.
void writeDamagedWorkbook(const QString& path, const char* damage) {
    QProcess py;
    py.start(
        QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                          : QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys, zipfile, zlib\n"
             "path, damage = sys.argv[1], sys.argv[2]\n"
             "ns = 'xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"'\n"
             "n = 3000\n"
             "cols = ''.join('<col min=\"1\" max=\"256\" width=\"9\"/>' for i in range(20000)) "
             "if damage == 'column-ranges' else ''\n"
             "sheet = '<?xml version=\"1.0\"?><worksheet ' + ns + '>' + ('<cols>' + cols + '</cols>' if cols "
             "else '') + '<sheetData>' + ''.join('<row r=\"%d\"><c r=\"A%d\" t=\"s\"><v>%d</v></c></row>' % "
             "(i + 1, i + 1, i) for i in range(n)) + '</sheetData></worksheet>'\n"
             "doctype = '<!DOCTYPE sst [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&a;&a;\">]>' "
             "if damage == 'strings-doctype' else '<!DOCTYPE sst [<!ENTITY a \"x\">]>' "
             "if damage == 'strings-plain-doctype' else ''\n"
             "strings = '<?xml version=\"1.0\"?>' + doctype + '<sst ' + ns + '>' + ''.join('<si><t>text "
             "%d &a;</t></si>' % i if doctype and i == 0 else '<si><t>text %d</t></si>' % i for i in "
             "range(n)) "
             "+ '</sst>'\n"
             "broken = {'strings-stream': 'xl/sharedStrings.xml', 'sheet-stream': "
             "'xl/worksheets/sheet1.xml'}.get(damage)\n"
             "# The member to break is deflated in two blocks, the second starting on\n"
             "# a byte of its own, whose block type is then made one no inflater has.\n"
             "class Split:\n"
             "    def __init__(self):\n"
             "        self.c = zlib.compressobj(6, zlib.DEFLATED, -15)\n"
             "    def compress(self, data):\n"
             "        first = self.c.compress(data[:len(data) // 2]) + self.c.flush(zlib.Z_FULL_FLUSH)\n"
             "        self.second = len(first)\n"
             "        return first + self.c.compress(data[len(data) // 2:])\n"
             "    def flush(self):\n"
             "        return self.c.flush()\n"
             "z = zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED)\n"
             "split = None\n"
             "for name, text in (('xl/worksheets/sheet1.xml', sheet), ('xl/sharedStrings.xml', strings)):\n"
             "    if name == broken:\n"
             "        split = Split()\n"
             "        plain = zipfile._get_compressor\n"
             "        zipfile._get_compressor = lambda *a, **k: split\n"
             "        z.writestr(name, text)\n"
             "        zipfile._get_compressor = plain\n"
             "    else:\n"
             "        z.writestr(name, text)\n"
             "z.close()\n"
             "if broken:\n"
             "    data = bytearray(open(path, 'rb').read())\n"
             "    info = zipfile.ZipFile(path).getinfo(broken)\n"
             "    start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)\n"
             "    data[start + split.second] |= 0x06\n"
             "    try:\n"
             "        zlib.decompressobj(-15).decompress(bytes(data[start:start + info.compress_size]))\n"
             "        sys.exit('the stream is still whole')\n"
             "    except zlib.error:\n"
             "        open(path, 'wb').write(data)\n"),
         path, QString::fromLatin1(damage)});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
}

} // namespace

TEST(SheetXlsxDamaged, DamageInsideThePartsIsToldWithItsReason) {
    const struct {
        const char* damage;
        const char* reason;
    } cases[] = {
        {"strings-stream", "共享字符串表已损坏"},
        {"sheet-stream", "工作表已损坏"},
        {"strings-doctype", "共享字符串表已损坏"},
        {"strings-plain-doctype", "共享字符串表已损坏"},
        {"column-ranges", "列宽定义过多"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        const QString path = dir.filePath(QString::fromLatin1(c.damage) + QStringLiteral(".xlsx"));
        writeDamagedWorkbook(path, c.damage);
        Sheet s;
        s.setText(1, 1, QStringLiteral("before"));
        QString error;
        EXPECT_FALSE(Read_Sheet_Xlsx(path, s, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("文件已损坏或格式错误"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        EXPECT_FALSE(s.holds(1, 1));
    }
}
