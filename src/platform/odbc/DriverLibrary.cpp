#include "platform/odbc/DriverLibrary.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sql.h>

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

namespace jh::external {

namespace {

// Bytes [offset, offset + size) of the file; empty when they are not all in
// it (the size is checked against the file before anything is allocated).
QByteArray piece(QFile& file, quint64 offset, quint64 size) {
    const quint64 length = quint64(file.size());
    if (size == 0 || offset > length || size > length - offset) return {};
    if (!file.seek(qint64(offset))) return {};
    QByteArray bytes = file.read(qint64(size));
    return quint64(bytes.size()) == size ? bytes : QByteArray();
}

template <typename T> T at(const QByteArray& bytes, qsizetype offset) {
    T value;
    std::memcpy(&value, bytes.constData() + offset, sizeof value);
    return value;
}

// The ELF header of a 64-bit little-endian file; empty for anything else.
QByteArray elfHead(QFile& file) {
    const QByteArray head = piece(file, 0, sizeof(Elf64_Ehdr));
    if (head.isEmpty() || std::memcmp(head.constData(), ELFMAG, SELFMAG) != 0 ||
        head[EI_CLASS] != ELFCLASS64 || head[EI_DATA] != ELFDATA2LSB)
        return {};
    return head;
}

// The machine this program runs on, as its own ELF header says; a library
// of another machine is never loaded into it.
Elf64_Half ownMachine() {
    static const Elf64_Half machine = [] {
        QFile self(QStringLiteral("/proc/self/exe"));
        if (!self.open(QIODevice::ReadOnly)) return Elf64_Half(EM_NONE);
        const QByteArray head = elfHead(self);
        return head.isEmpty() ? Elf64_Half(EM_NONE) : at<Elf64_Ehdr>(head, 0).e_machine;
    }();
    return machine;
}

// Which of the functions `symbols` the library defines for others to call
// (bit i for symbols[i]); -1 when it cannot be read as a library of this
// machine at all.
int definedFunctions(const QString& path, const std::initializer_list<const char*>& symbols) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = elfHead(file);
    if (head.isEmpty()) return -1;
    const auto elf = at<Elf64_Ehdr>(head, 0);
    if (elf.e_machine != ownMachine() || elf.e_shentsize != sizeof(Elf64_Shdr) || elf.e_shoff == 0) return -1;
    quint64 count = elf.e_shnum;
    if (count == 0) {
        // More sections than the header can count: the first one says how many.
        const QByteArray first = piece(file, elf.e_shoff, sizeof(Elf64_Shdr));
        if (first.isEmpty()) return -1;
        count = at<Elf64_Shdr>(first, 0).sh_size;
    }
    if (count > quint64(file.size()) / sizeof(Elf64_Shdr)) return -1;
    const QByteArray sections = piece(file, elf.e_shoff, count * sizeof(Elf64_Shdr));
    if (sections.isEmpty()) return -1;
    int found = 0;
    for (quint64 i = 0; i < count; ++i) {
        const auto table = at<Elf64_Shdr>(sections, qsizetype(i * sizeof(Elf64_Shdr)));
        if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= count)
            continue;
        const auto names = at<Elf64_Shdr>(sections, qsizetype(table.sh_link * sizeof(Elf64_Shdr)));
        const QByteArray symbolTable = piece(file, table.sh_offset, table.sh_size);
        const QByteArray text = piece(file, names.sh_offset, names.sh_size);
        if (symbolTable.isEmpty() || text.isEmpty()) return -1;
        for (qsizetype s = 0; s + qsizetype(sizeof(Elf64_Sym)) <= symbolTable.size();
             s += sizeof(Elf64_Sym)) {
            const auto sym = at<Elf64_Sym>(symbolTable, s);
            const int bind = ELF64_ST_BIND(sym.st_info);
            const int type = ELF64_ST_TYPE(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_name >= quint64(text.size()))
                continue;
            const qsizetype start = qsizetype(sym.st_name);
            const char* name = text.constData() + start;
            const size_t room = size_t(text.size() - start);
            int bit = 1;
            for (const char* wanted : symbols) {
                const size_t n = std::strlen(wanted);
                if (room > n && name[n] == '\0' && std::memcmp(name, wanted, n) == 0) found |= bit;
                bit <<= 1;
            }
        }
    }
    return found;
}

// The files of the dynamic linker's cache named `name`. Only the format
// written since glibc 2.32 is read ("glibc-ld.so.cache1.1" at the start);
// another gives nothing, which leaves the library unknown.
QStringList cachedLibraries(const QByteArray& name) {
    QFile cache(QStringLiteral("/etc/ld.so.cache"));
    if (!cache.open(QIODevice::ReadOnly) || cache.size() > (qint64(64) << 20)) return {};
    const QByteArray bytes = cache.readAll();
    constexpr qsizetype header = 48;
    constexpr qsizetype entry = 24; // flags, key, value, os version, hardware capabilities
    if (bytes.size() < header || !bytes.startsWith("glibc-ld.so.cache1.1")) return {};
    const quint32 count = at<quint32>(bytes, 20);
    if (count > quint64(bytes.size() - header) / entry) return {};
    const auto text = [&](quint32 offset) {
        if (offset >= quint64(bytes.size())) return QByteArray();
        const qsizetype end = bytes.indexOf('\0', offset);
        return end < 0 ? QByteArray() : bytes.mid(offset, end - offset);
    };
    QStringList files;
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype e = header + qsizetype(i) * entry;
        if (text(at<quint32>(bytes, e + 4)) == name)
            files.append(QFile::decodeName(text(at<quint32>(bytes, e + 8))));
    }
    return files;
}

// The absolute folders of a search path ("a:b"). The reader is started
// with none other (see Helper_Environment), and the driver manager's loader
// passes over empty entries: nothing is looked up in the current folder.
QStringList folders(const QByteArray& value) {
    QStringList out;
    for (const QByteArray& part : value.split(':'))
        if (part.startsWith('/')) out.append(QFile::decodeName(part));
    return out;
}

// The folder of the driver manager's own library: unixODBC looks for drivers
// given by a bare name in "<its library folder>/odbc" first (Debian puts
// them there), and the system's libraries are beside it.
QString managerFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&SQLAllocHandle), &info) || !info.dli_fname) return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace

DriverKind Driver_Library_Kind(const QString& path) {
    const int defined = definedFunctions(path, {"SQLDriverConnect", "SQLDriverConnectW"});
    if (defined < 0) return DriverKind::Unknown;
    if (defined & 2) return DriverKind::Unicode;
    return defined & 1 ? DriverKind::Ansi : DriverKind::Unknown;
}

QStringList Driver_Library_Files(const QString& registered) {
    if (registered.isEmpty()) return {};
    // A path is opened as it is: only an absolute one names one file.
    if (registered.contains(u'/')) return registered.startsWith(u'/') ? QStringList{registered} : QStringList{};
    QStringList places;
    const QString manager = managerFolder();
    if (!manager.isEmpty()) places.append(manager + QStringLiteral("/odbc"));
    // The loader's own search path, once the driver manager has set it (it
    // does so at its first connection).
    using SearchPath = const char* (*)();
    if (const auto searchPath = reinterpret_cast<SearchPath>(dlsym(RTLD_DEFAULT, "lt_dlgetsearchpath")))
        if (const char* path = searchPath())
            places += folders(QByteArray(path));
    places += folders(qgetenv("LTDL_LIBRARY_PATH"));
    places += folders(qgetenv("LD_LIBRARY_PATH"));
    if (!manager.isEmpty()) places.append(manager);
    for (const char* system : {"/lib", "/usr/lib", "/lib64", "/usr/lib64", "/usr/local/lib"})
        places.append(QString::fromLatin1(system));
    QStringList candidates;
    for (const QString& place : places)
        candidates.append(QDir(place).filePath(registered));
    candidates += cachedLibraries(QFile::encodeName(registered));

    QStringList files;
    QStringList seen;
    for (const QString& file : candidates) {
        if (::access(QFile::encodeName(file).constData(), R_OK) != 0 || QFileInfo(file).isDir()) continue;
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (seen.contains(canonical)) continue;
        seen.append(canonical);
        files.append(file);
    }
    return files;
}

} // namespace jh::external
