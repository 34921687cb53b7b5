// The reader process: reads one outside file (or folder of tables, or ODBC
// data source) for the program, under the limits the program gives it, and answers on its
// standard input. See platform/reader/ReaderProcess.h.
#include "platform/external/ReaderSource.h"
#include "platform/jet/JetReader.h"
#include "platform/odbc/OdbcSource.h"
#include "platform/reader/ReaderProcess.h"
#include "platform/sheet/SheetReader.h"

#include <QCoreApplication>

#include <clocale>

int main(int argc, char** argv) {
    // Drivers and converters may start processes of their own: they end
    // with the reader.
    jh::Reader_Keep_Descendants(argc, argv);
    // Lotus workbooks are converted by another program (QProcess).
    QCoreApplication app(argc, argv);
    // Libraries read texts by the process's locale, which Qt took from the
    // user's: unixODBC converts an ANSI driver's bytes for the Unicode calls
    // by its character set (in C or zh_CN.GBK a UTF-8 column name comes back
    // mangled) and compares connect-text keys by its case rules (in
    // tr_TR.ISO-8859-9 the byte 0xFD is an "i"). The reader reads in one
    // locale whatever the user's: UTF-8, with the case rules of ASCII.
    std::setlocale(LC_ALL, "C.UTF-8");
    jh::Jet_Out_Of_Memory_Ends_Reader();
    std::unique_ptr<jh::ExternalSource> source;
    std::unique_ptr<jh::JetDatabase> jet;
    return jh::Reader_Serve(argc, argv, [&](jh::ReaderOp op, QDataStream& in, jh::ReaderReply& reply) {
        return jh::external::Serve_Source_Request(op, in, reply, source, jh::external::Open_Odbc_Source) ||
               jh::Serve_Jet_Request(op, in, reply, jet) || jh::Serve_Sheet_Request(op, in, reply);
    });
}
