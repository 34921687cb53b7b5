#pragma once

#include "platform/base/Variant.h"
#include "platform/db/Database.h"
#include "platform/reader/ReaderWork.h"

#include <QByteArray>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace jh {

// Files of outside formats (Access and old Jet templates, dBASE/FoxPro,
// Paradox, Excel, Lotus, text tables, .xlsx layout workbooks) and ODBC data
// sources are read by the libraries of those formats and the drivers of
// those sources, which trust the file: a damaged header can
// smash their stack, read past their buffers, or make them allocate or loop
// without end. So they run only in a reader process of the program
// ("jianheng-reader"), under limits of memory and time. When that process
// dies or runs over, the file is reported damaged and the program goes on;
// when it runs out of the memory it may hold, the table is reported too
// large ("表太大"); when someone else ends it (a kill, the kernel's
// out-of-memory killer), it is said to have been ended, never the file to
// be damaged.
//
// A reader is judged by what it does, never by how busy the machine is: a
// reader that loops burns processor time without a word, one that the
// machine does not get to run (while it starts, while an antivirus scan or
// a backup has the processors) does not. So the silence that ends a reader
// as looping is counted in the processor time it and whatever it started
// used since its last word, from the moment it said it is ready; and a
// reader that neither speaks nor uses any processor time at all for a long
// while (blocked for good) is named as not answering ("读取文件的进程没有
// 回答"), never the file as damaged. However seldom the machine runs it, a
// reader that works at all is never that (see ReaderWork).
//
// A large file is no reason to run over: readers stream their rows in
// batches and hold no whole table, each batch earns the reader more
// processor time, and the bounds on a whole answer grow with the size of
// the file it comes from. A bound that a sound file can still reach (a
// read slower than the overall bound allows) says "表太大", never that the
// file is damaged. A driver waiting on its database server is neither: the
// reader says it waits (ServerWait), and a server that does not answer is
// named as such. While a LongWorkWatch is in scope (platform/reader/
// LongWork.h), every wait hands the window its events about every 50 ms,
// and a stop ends the reader, and all it started, at once.

struct ReaderLimits {
    // The reader's address space (resident memory in AddressSanitizer
    // builds, whose shadow memory needs terabytes of address space).
    qint64 memoryBytes = qint64(1) << 30;
    // Processor time for one request, renewed by every batch of rows the
    // reader sends.
    int cpuSeconds = 20;
    // The processor time the reader, and whatever it started, may use
    // without a word (more in an AddressSanitizer build, whose reader runs
    // several times slower): a reader that goes on working without ever
    // sending anything loops, and the file is reported damaged. A reader
    // that waits for the processor uses none, so a busy machine never
    // reaches this.
#if defined(__SANITIZE_ADDRESS__)
    int stallMilliseconds = 30000;
#else
    int stallMilliseconds = 8000;
#endif
    // The longest the reader may go without a word while neither it nor
    // what it started uses any processor time: a reader blocked for good (a
    // lock never let go, a file on a share that stopped answering). It is
    // then named as not answering. Generous: a machine busy with other work
    // still runs a reader now and then, and a disk busy with other writes
    // answers within seconds.
    int silentMilliseconds = 90000;
    // The most one answer may carry when the size of the file it comes
    // from is not known; when it is, 32 times that size when more (no
    // sound file gives rows that much larger than itself).
    qint64 replyBytes = qint64(512) << 20;
    // The longest one answer may take in all: this, and this many seconds
    // more for each MiB of the file it comes from (a sound file is read
    // many times faster).
    int overallSeconds = 300;
    int secondsPerMiB = 2;
    // The longest one call into an ODBC driver (a connect, a query, a fetch)
    // may wait on its server, as the reader counts it: the server is then
    // said not to answer. While such a call runs, a thread of the reader
    // says it waits about once a second (and several times within the
    // silence above), so a slow server is neither a hung reader nor a
    // damaged file.
    int serverSeconds = 300;
    // The reader program; empty: "jianheng-reader" beside the running
    // program, or what JH_READER_PROGRAM names.
    QString program;
};

// The limits every reader process starts with (tests lower them).
ReaderLimits& Reader_Limits();
QString Reader_Program();

// The error of a file whose reader died or ran over: 3343 "文件已损坏或格式错误"
// with the file as the user named it.
DbError Damaged_File_Error(const QString& file);
// The error of an answer that took longer than its overall bound: 3183
// "表太大" with the file and the seconds.
DbError Reader_Overtime_Error(const QString& file, qint64 seconds);
// The error of a reader that ran out of the memory it may hold: 3183 "表太大"
// with the file and the limit, never that the file is damaged.
DbError Reader_Memory_Error(const QString& file, qint64 bytes);

// The error of a reader that said nothing and did nothing for `seconds`:
// 3043, "读取文件的进程没有回答" with the file, never that it is damaged.
DbError Reader_No_Answer_Error(const QString& file, qint64 seconds);

// The error of a reader ended by a signal of someone else's (a user's kill,
// ending it by its name, a session that ends): 3171, "读取文件的进程被结束"
// with the file and the signal, never that the file is damaged.
DbError Reader_Ended_Error(const QString& file, int signal);
// The error of a reader that the kernel's out-of-memory killer ended (the
// machine ran out of memory, whatever the reader's own limit): 3035,
// "系统内存不足" with the file.
DbError Reader_Machine_Memory_Error(const QString& file);

// The error of an ODBC source whose server did not answer a call within
// `seconds`: 3234, naming the source, never that a file is damaged.
DbError Server_No_Answer_Error(const QString& source, qint64 seconds);

// How a reader ends that runs out of memory: an allocation that failed,
// ours or a library's whose failure the reader turns into this exit.
constexpr int Reader_Out_Of_Memory_Exit = 3;

// The memory this process may hold when it is a reader (what the program
// started it with); 0 in any other process. Readers decide from the sizes a
// file declares whether a value fits, before they allocate for it.
qint64 Reader_Memory_Limit();

// Requests, one per message.
enum class ReaderOp : quint8 {
    OpenSource = 1,  // kind, path → writable
    TableNames,      // → names
    Fields,          // table → fields
    ReadTable,       // table → name, fields; rows...; end
    RaisePrintCount, // table, fields, one row → nothing
    ReadUnprinted,   // table → name, fields; rows whose PrintCount is 0...; end
    OpenOdbc,        // connect text, path → writable
    ReadRelated,     // table, field, key → name, fields; rows whose field is the key...; end
    WhyUnmarkable,   // table → why its rows cannot be marked printed (empty: they can)
    OpenJet = 10,    // path → nothing
    JetTables,       // → names
    JetColumns,      // table → columns
    JetRows,         // table → rows...; end
    ReadSheet = 20,  // path → ok, error, sheet
};

// Kinds of answer messages. Alive comes now and then from a reader busy
// with long work that has nothing to send yet: the program waits on.
// Waiting (its body the milliseconds the call has run) comes from a reader
// inside a driver call that waits on a server: the program waits on, up to
// the server bound, and shows the wait. Ready is a new reader's first word,
// once its libraries are loaded and its limits set: its silence is counted
// from there.
enum class ReaderAnswer : quint8 { Value = 1, Rows, End, Error, Alive, Waiting, Ready };

// One message being written: a QDataStream over its bytes.
class ReaderMessage {
public:
    ReaderMessage() : stream_(&bytes_, QIODevice::WriteOnly) {}
    explicit ReaderMessage(ReaderOp op) : ReaderMessage() { stream_ << quint8(op); }
    ReaderMessage(const ReaderMessage&) = delete;
    ReaderMessage& operator=(const ReaderMessage&) = delete;
    QDataStream& stream() { return stream_; }
    template <typename T> ReaderMessage& operator<<(const T& v) {
        stream_ << v;
        return *this;
    }
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    QDataStream stream_;
};

// Values with their types; a type byte that names none marks the stream
// corrupt.
void Put_Variant(QDataStream& out, const Variant& v);
Variant Take_Variant(QDataStream& in);
// A list of names (of tables, say): its count, then each.
void Put_Names(QDataStream& out, const QStringList& names);
QStringList Take_Names(QDataStream& in);
// A count read from a message, checked against what is left of it (each
// element taking at least `least` bytes): a corrupt count marks the stream
// corrupt and gives 0, so no loop or reservation trusts it.
qint32 Take_Count(QDataStream& in, int least = 1);
// DbError 3343 naming the file when a message was cut short or corrupt.
void Require_Intact(const QDataStream& in, const QString& file);

// The program's side: one reader process, started on first use, and
// started again (with its opening request resent) after it was stopped.
class ReaderProcess {
public:
    // `file` names the file in the damaged-file message; `opening` (may be
    // empty) is the request every new process gets first.
    ReaderProcess(QString file, QByteArray opening = {});
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    // The answer of the opening request (starting the process if needed).
    QByteArray open();
    // Sends a request and gives the body of its Value answer. A reported
    // DbError is thrown as it came; a dead, overrunning or nonsensical
    // process is stopped and gives Damaged_File_Error(file), one that
    // someone else ended Reader_Ended_Error or Reader_Machine_Memory_Error
    // (see ended() in the source). sourceBytes,
    // when not negative, is the size of the files the request reads: the
    // bounds of its answer grow with it (see ReaderLimits).
    QByteArray call(const QByteArray& request, const QString& file = {}, qint64 sourceBytes = -1);
    // Sends a request whose answer is a stream: `value` gets the body of a
    // leading Value answer (if any), `rows` the body of each Rows answer,
    // until End. A throw from either stops the process.
    void stream(const QByteArray& request, const std::function<void(QDataStream&)>& rows,
                const QString& file = {}, const std::function<void(QDataStream&)>& value = {},
                qint64 sourceBytes = -1);
    // The same with each Rows answer's bytes as they came.
    void streamBytes(const QByteArray& request, const std::function<void(QByteArrayView)>& rows,
                     const QString& file, const std::function<void(QDataStream&)>& value,
                     qint64 sourceBytes = -1);
    // More processor time without a word than the limits' for the opening
    // request (a conversion by another program, say); 0 for the limits' own.
    void setOpeningStall(int milliseconds) { openingStall_ = milliseconds; }
    // Ends the process (the next request starts another). One that does
    // not end at once (stopped, frozen, or slow to be run) is left to end in
    // the background: no wait here holds up the window.
    void stop();
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // How the last process ended (a waitpid status): by its own death, or
    // by the kill that stopped it. Waits for one left to end in the
    // background.
    int lastStatus() const;
    // How many processes stop() left to end in the background are not
    // reaped yet.
    static int keepersEnding();
    // The last few kilobytes the reader (the one running, or the last one)
    // wrote to its error output. That output is never the program's own: a
    // library may write warnings without end. When a reader dies of its own
    // accord, its last words go to the program's error output, once.
    QByteArray errorOutput() const;
    // What takes the secrets of the source out of a text (a connection's
    // password): applied to every error the reader reports and to its error
    // output (read byte for byte as Latin-1) wherever it goes. Set before
    // the first request.
    void setScrub(std::function<QString(const QString&)> scrub) { scrub_ = std::move(scrub); }

private:
    class Busy;
    void start();
    void send(const QByteArray& request, const QString& file, qint64 sourceBytes);
    QByteArray receive(ReaderAnswer& kind, const QString& file);
    std::optional<int> end();
    // Stops a reader the program found at fault: the file is damaged, or,
    // when the reader ended of its own lack of memory, too large.
    [[noreturn]] void fail(const QString& file);
    // The reader let go of its channel, or its keeper ended: says how it
    // ended (see ended() in the source).
    [[noreturn]] void ended(const QString& file);
    struct OwnEnd {
        bool keeperEnded = false;
        std::optional<int> status; // the reader's own, as its zombie gave it
    };
    OwnEnd awaitOwnEnd();
    void takeReady(const QByteArray& body);
    bool readExactly(char* data, qint64 size, const QString& file);
    void tick();
    void heard();
    void lookAtSilence(const QString& file);

    QString file_;
    QByteArray opening_;
    QByteArray openAnswer_;
    pid_t pid_ = -1;
    int fd_ = -1;
    qint64 received_ = 0;
    qint64 answerBytes_ = 0; // the most this answer may carry
    qint64 overallMs_ = 0;   // the longest it may take
    QDeadlineTimer overall_; // when that runs out
    bool busy_ = false;      // a request is under way
    int openingStall_ = 0;
    int stall_ = 0;           // the processor time now allowed without a word; 0 for the limits'
    bool ready_ = false;      // the reader said it is ready
    bool serverWait_ = false; // the last word of the reader: it waits on a server
    // The reader's silence: what it did since its last word (see
    // lookAtSilence).
    struct Silence {
        QElapsedTimer sinceLook;
        QElapsedTimer sinceWork; // since its work last grew
        qint64 workAtWord = -1;  // -1: to be taken at the next look
        qint64 workAtLook = 0;
        qint64 processorMs = 0; // used since the word
    } silence_;
    ReaderWork work_;
    pid_t readerPid_ = 0;       // the reader below the keeper, once it said so
    long long readerStart_ = 0; // when it started (/proc's starttime)
    // The out-of-memory kills of the reader's own memory cgroup when the
    // request began (see OomCount in the source).
    struct OomCount;
    std::shared_ptr<OomCount> oom_;
    long long startedAt_ = 0; // when the keeper started (/proc's starttime)
    int lastStatus_ = 0;
    class ErrorOutput;
    std::shared_ptr<ErrorOutput> errors_;
    std::function<QString(const QString&)> scrub_;
    QByteArray scrubbed(const QByteArray& output) const;
    class Ending;
    std::shared_ptr<Ending> ending_; // the last process, left to end in the background
};

// The reader process's side: answers requests on its channel until the
// program closes it. `handle` answers one request (through the reply) and
// gives false for an operation it does not know.
class ReaderReply {
public:
    void value(const QByteArray& body);
    // Rows (and Alive) are progress: each renews the processor time.
    void rows(const QByteArray& body);
    void alive();
    void end();
    void error(int number, const QString& text);
};

// The rows of a streamed answer, sent in batches of about 256 KiB (each a
// count, then its rows): large enough that a batch print of thousands of rows
// pays little per message, small enough that neither side holds much of a
// table twice.
class ReaderRowBatches {
public:
    explicit ReaderRowBatches(ReaderReply& reply) : reply_(reply) { begin(); }
    ReaderRowBatches(const ReaderRowBatches&) = delete;
    ReaderRowBatches& operator=(const ReaderRowBatches&) = delete;
    // Where the next row is written; added() after each row.
    QDataStream& out() { return *out_; }
    // Counts the row just written, sending the batch once it is large enough.
    void added();
    // Sends the rows not sent yet.
    void flush();

private:
    void begin();

    ReaderReply& reply_;
    QByteArray batch_;
    std::unique_ptr<QDataStream> out_;
    qint32 count_ = 0;
};

int Reader_Serve(int argc, char** argv,
                 const std::function<bool(ReaderOp, QDataStream&, ReaderReply&)>& handle);

// A call into a driver that may wait on a server (an ODBC driver's connect,
// query or fetch), in the reader: while one is in scope, the reader tells
// the program every so often that it waits and for how long. It renews no
// processor time: a driver that loops is still stopped by its limit.
class ServerWait {
public:
    ServerWait();
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;
};

// First thing in a reader program's main, before any library runs: whatever
// the reader starts ends with it. The process the program started stays as
// the reader's keeper, and the reader goes on in a child. The keeper runs no
// library code, so whatever becomes of the reader it is there: every process
// the reader or a driver starts, also one that leaves its session (setsid)
// or whose parent ended, stays below it; when the reader ends, when the
// program asks it to stop (SIGTERM), or when the program is gone, it ends
// them all and then ends as the reader ended, so the program sees the
// reader's own end. Without a fork (none left), the reader runs unkept.
//
// The keeper goes by a name of its own ("jianheng-keeper", as its process
// name and its command line), so that someone who ends the reader by name
// ends the reader, and the keeper ends the rest. A keeper killed outright
// takes the reader along, and the reader its process group (everything it
// started that stayed in the group).
//
// It also gives the reader a folder of its own (see ReaderKeeper.cpp), new,
// empty and open to its user alone, as its current folder, and removes it
// once the reader and all below it have ended.
void Reader_Keep_Descendants(int argc, char** argv);

// The reader's folder of its own (its current folder); null when none could
// be made (the reader then runs in the root folder).
const char* Reader_Private_Folder();

} // namespace jh
