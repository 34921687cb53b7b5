#include "platform/odbc/DriverLibrary.h"

#include <QByteArray>
#include <QFile>

#include <cstring>
#include <elf.h>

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

} // namespace

bool Library_Defines(const QString& path, const char* symbol) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = piece(file, 0, sizeof(Elf64_Ehdr));
    if (head.isEmpty() || std::memcmp(head.constData(), ELFMAG, SELFMAG) != 0 ||
        head[EI_CLASS] != ELFCLASS64 || head[EI_DATA] != ELFDATA2LSB)
        return false;
    const auto elf = at<Elf64_Ehdr>(head, 0);
    if (elf.e_shentsize != sizeof(Elf64_Shdr) || elf.e_shoff == 0) return false;
    quint64 count = elf.e_shnum;
    if (count == 0) {
        // More sections than the header can count: the first one says how many.
        const QByteArray first = piece(file, elf.e_shoff, sizeof(Elf64_Shdr));
        if (first.isEmpty()) return false;
        count = at<Elf64_Shdr>(first, 0).sh_size;
    }
    if (count > quint64(file.size()) / sizeof(Elf64_Shdr)) return false;
    const QByteArray sections = piece(file, elf.e_shoff, count * sizeof(Elf64_Shdr));
    if (sections.isEmpty()) return false;
    const qsizetype wanted = qsizetype(std::strlen(symbol));
    for (quint64 i = 0; i < count; ++i) {
        const auto table = at<Elf64_Shdr>(sections, qsizetype(i * sizeof(Elf64_Shdr)));
        if (table.sh_type != SHT_DYNSYM || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= count)
            continue;
        const auto names = at<Elf64_Shdr>(sections, qsizetype(table.sh_link * sizeof(Elf64_Shdr)));
        const QByteArray symbols = piece(file, table.sh_offset, table.sh_size);
        const QByteArray text = piece(file, names.sh_offset, names.sh_size);
        if (symbols.isEmpty() || text.isEmpty()) return false;
        for (qsizetype s = 0; s + qsizetype(sizeof(Elf64_Sym)) <= symbols.size(); s += sizeof(Elf64_Sym)) {
            const auto sym = at<Elf64_Sym>(symbols, s);
            const int bind = ELF64_ST_BIND(sym.st_info);
            const int type = ELF64_ST_TYPE(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_name >= quint64(text.size()))
                continue;
            const qsizetype start = qsizetype(sym.st_name);
            if (text.size() - start > wanted && text[start + wanted] == '\0' &&
                std::memcmp(text.constData() + start, symbol, size_t(wanted)) == 0)
                return true;
        }
    }
    return false;
}

} // namespace jh::external
