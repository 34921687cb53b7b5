#include "platform/jet/JetRows.h"

#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace jh {

namespace {

int at16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}

bool isJet3(const MdbHandle* mdb) {
    return mdb->f->jet_version == MDB_VER_JET3;
}

int pageSize(const MdbHandle* mdb) {
    return std::min(int(mdb->fmt->pg_size), MDB_PGSIZE);
}

} // namespace

JetTableScan::JetTableScan(MdbTableDef* table)
    : table_(table), mdb_(table->entry->mdb), name_(QString::fromUtf8(table->name)) {}

bool JetTableScan::begin(QString* why) {
    if (!Jet_Read_Columns(table_, why) || !checkDefinition(why) || !Jet_Check_Usage_Map(table_, why))
        return false;
    nameColumnsExactly();
    mdb_rewind_table(table_);
    read_ = 0;
    return true;
}

void JetTableScan::nameColumnsExactly() {
    // libmdb converts the names as UCS-2, a "?" for each half of a pair of
    // surrogates; where it did, the name is read again from the definition:
    // its pages (each after the first going on at 8), the entries of its
    // columns after the header and the entries of its indexes, then the
    // names in the order of the entries, each after its length.
    const auto unsure = [](const MdbColumn* col) { return std::strchr(col->name, '?') != nullptr; };
    bool any = false;
    for (unsigned i = 0; i < table_->num_cols && !any; ++i)
        any = unsure(static_cast<const MdbColumn*>(g_ptr_array_index(table_->columns, i)));
    if (!any || isJet3(mdb_)) return;
    const MdbFormatConstants* fmt = mdb_->fmt;
    const int size = pageSize(mdb_);
    QByteArray definition;
    QSet<quint32> pages;
    for (quint32 page = quint32(table_->entry->table_pg);
         page != 0 && !pages.contains(page) && pages.size() < 64;) {
        pages.insert(page);
        if (mdb_read_alt_pg(mdb_, page) != fmt->pg_size) return;
        const int from = definition.isEmpty() ? 0 : 8;
        definition.append(reinterpret_cast<const char*>(mdb_->alt_pg_buf) + from, size - from);
        page = qFromLittleEndian<quint32>(mdb_->alt_pg_buf + 4);
    }
    const auto* p = reinterpret_cast<const uchar*>(definition.constData());
    const qsizetype entries =
        fmt->tab_cols_start_offset + qsizetype(table_->num_real_idxs) * fmt->tab_ridx_entry_size;
    qsizetype at = entries + qsizetype(table_->num_cols) * fmt->tab_col_entry_size;
    std::vector<std::pair<int, QString>> names;
    for (unsigned i = 0; i < table_->num_cols; ++i) {
        if (at + 2 > definition.size()) return;
        const qsizetype length = at16(p + at);
        if (at + 2 + length > definition.size()) return;
        QString reason;
        const std::optional<QString> name = Jet4_Text(QByteArrayView(p + at + 2, length), &reason);
        if (!name) return;
        names.emplace_back(p[entries + qsizetype(i) * fmt->tab_col_entry_size + fmt->col_num_offset], *name);
        at += 2 + length;
    }
    // In the order libmdb keeps them, by their numbers.
    std::stable_sort(names.begin(), names.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (unsigned i = 0; i < table_->num_cols; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i));
        const QString& name = names[i].second;
        // The name libmdb made of the same bytes: taken only for the one
        // it stands for.
        QByteArray converted;
        for (const QChar c : name)
            converted += c.isSurrogate() ? QByteArray("?") : QString(c).toUtf8();
        const QByteArray exact = name.toUtf8();
        if (!unsure(col) || converted != QByteArray(col->name) || exact.size() > MDB_MAX_OBJ_NAME) continue;
        std::memcpy(col->name, exact.constData(), size_t(exact.size()));
        col->name[exact.size()] = '\0';
    }
}

bool JetTableScan::checkDefinition(QString* why) {
    const MdbFormatConstants* fmt = mdb_->fmt;
    // How many columns a row may hold (deleted ones among them) is kept
    // just before the count of variable-length ones, which libmdb reads.
    if (mdb_read_alt_pg(mdb_, table_->entry->table_pg) != fmt->pg_size) {
        *why = QStringLiteral("表“%1”的定义页无法读取").arg(name_);
        return false;
    }
    mostColumns_ = at16(mdb_->alt_pg_buf + fmt->tab_num_cols_offset - 4);
    mostVariable_ = int(table_->num_var_cols);
    const auto wrong = [&](const MdbColumn* col, const QString& what) {
        *why = QStringLiteral("表“%1”的定义中字段“%2”%3").arg(name_, QString::fromUtf8(col->name), what);
        return false;
    };
    if (int(table_->num_cols) > mostColumns_) {
        *why = QStringLiteral("表“%1”的定义列出 %2 个字段，却记每行至多 %3 个")
                   .arg(name_)
                   .arg(table_->num_cols)
                   .arg(mostColumns_);
        return false;
    }
    QSet<int> numbers, variables;
    // The fixed part of a row, byte by byte: the column that lies there.
    std::vector<const MdbColumn*> fixedPart;
    for (unsigned i = 0; i < table_->num_cols; ++i) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table_->columns, i));
        if (col->col_num < 0 || col->col_num >= mostColumns_)
            return wrong(col,
                         QStringLiteral("的序号 %1 超出表的 %2 个字段").arg(col->col_num).arg(mostColumns_));
        if (numbers.contains(col->col_num))
            return wrong(col, QStringLiteral("的序号 %1 与另一个字段相同").arg(col->col_num));
        numbers.insert(col->col_num);
        // Every value of a type of one size has that size, whether the
        // column keeps it in the fixed part of a row or (as Access's own
        // tables may) in the variable one: declared at another, its bytes
        // would be read from the next column's place or cut short.
        const int typeSize = Jet_Type_Size(col->col_type);
        if (typeSize > 0 && col->col_size != typeSize)
            return wrong(col, QStringLiteral("（类型 %1）的长度 %2 不符：这一类型的值长 %3 字节")
                                  .arg(col->col_type)
                                  .arg(col->col_size)
                                  .arg(typeSize));
        if (!col->is_fixed) {
            // A text holds at most as many bytes as its column declares; a
            // column of no length holds no text (a memo or OLE object
            // retyped as such would have its every value read as empty).
            if (col->col_type == MDB_TEXT && col->col_size <= 0)
                return wrong(col, QStringLiteral("是文本，声明的长度却是 %1").arg(col->col_size));
            const int number = int(col->var_col_num);
            if (number >= mostVariable_)
                return wrong(col, QStringLiteral("的变长序号 %1 超出表的 %2 个变长字段")
                                      .arg(col->var_col_num)
                                      .arg(mostVariable_));
            if (variables.contains(number))
                return wrong(col, QStringLiteral("的变长序号 %1 与另一个字段相同").arg(number));
            variables.insert(number);
            continue;
        }
        // A Yes/No column lives in the row's null mask.
        if (col->col_type == MDB_BOOL) continue;
        const int from = col->fixed_offset;
        const int to = from + col->col_size;
        if (col->col_size <= 0 || from < 0 || to > pageSize(mdb_))
            return wrong(col, QStringLiteral("的定长位置 %1–%2 超出一页").arg(from).arg(to));
        if (fixedPart.size() < size_t(to)) fixedPart.resize(size_t(to), nullptr);
        for (int b = from; b < to; ++b) {
            if (fixedPart[size_t(b)])
                return wrong(col, QStringLiteral("的定长位置 %1–%2 与字段“%3”重叠")
                                      .arg(from)
                                      .arg(to)
                                      .arg(QString::fromUtf8(fixedPart[size_t(b)]->name)));
            fixedPart[size_t(b)] = col;
        }
    }
    return true;
}

JetTableScan::Next JetTableScan::next(QString* why) {
    if (!mdb_fetch_row(table_)) return Jet_Check_Row_Count(table_, read_, why) ? End : Damaged;
    ++read_;
    if (Jet_Rows_Beyond_Count(table_, read_, why) || !checkRow(why)) return Damaged;
    return Row;
}

bool Jet_Row_Layout(QByteArrayView bytes, bool jet3, bool variableTable, int mostColumns, int mostVariable,
                    JetRowLayout* out, QString* why) {
    const auto* row = reinterpret_cast<const uchar*>(bytes.data());
    const int length = int(bytes.size());
    out->offsets.clear();
    out->variable = 0;
    out->wrongVariable = -1;
    // Jet 3 counts columns in a byte, Jet 4 in two; after the count come
    // the fixed columns, then the variable ones; at the row's end, the null
    // mask, before it the count of variable columns and, before that, where
    // each of them begins and where the last ends.
    const int counted = jet3 ? 1 : 2;
    if (length < counted + 1) {
        *why = QStringLiteral("只有 %1 字节").arg(length);
        return false;
    }
    out->columns = jet3 ? row[0] : at16(row);
    const int mask = (out->columns + 7) / 8;
    if (out->columns > mostColumns) {
        *why = QStringLiteral("记有 %1 个字段，表的定义至多 %2 个").arg(out->columns).arg(mostColumns);
        return false;
    }
    if (counted + mask > length) {
        *why = QStringLiteral("比它的 %1 个字段的空值表还短").arg(out->columns);
        return false;
    }
    if (!variableTable) {
        out->fixedEnd = out->variableEnd = length - mask;
        return true;
    }
    const int countAt = length - mask - (jet3 ? 1 : 2);
    if (countAt < counted) {
        *why = QStringLiteral("没有变长字段表");
        return false;
    }
    const int variable = jet3 ? row[countAt] : at16(row + countAt);
    out->variable = variable;
    if (variable > mostVariable) {
        *why = QStringLiteral("记有 %1 个变长字段，表的定义至多 %2 个").arg(variable).arg(mostVariable);
        return false;
    }
    if (variable > out->columns) {
        *why = QStringLiteral("记有 %1 个变长字段，多于它的 %2 个字段").arg(variable).arg(out->columns);
        return false;
    }
    int listStart = 0; // where the list of offsets begins
    if (jet3) {
        // One byte an offset, and a table of the places where the offsets
        // pass another 256 bytes, read as libmdb reads them.
        int jumps = (length - 1) / 256;
        const int list = length - 1 - mask - jumps - 1;
        if ((list - variable) / 256 < jumps) --jumps; // the last one a dummy
        listStart = list - variable;
        if (listStart < counted) {
            *why = QStringLiteral("的变长字段表超出行");
            return false;
        }
        int used = 0;
        for (int i = 0; i <= variable; ++i) {
            while (used < jumps && i == row[length - 1 - mask - used - 1])
                ++used;
            out->offsets.push_back(row[list - i] + used * 256);
        }
    } else {
        listStart = countAt - 2 * (variable + 1);
        if (listStart < counted) {
            *why = QStringLiteral("的变长字段表超出行");
            return false;
        }
        for (int i = 0; i <= variable; ++i)
            out->offsets.push_back(at16(row + countAt - 2 - 2 * i));
    }
    // The offsets go forward, from the end of the fixed part to where the
    // list of them begins (a row may be padded before it).
    for (int i = 0; i <= variable; ++i) {
        const int at = out->offsets[size_t(i)];
        if (at < (i == 0 ? counted : out->offsets[size_t(i - 1)]) || (i == variable && at > listStart)) {
            // The column whose bytes would begin or end there.
            out->wrongVariable = i > 0 ? i - 1 : 0;
            *why = QStringLiteral("的位置不符（变长字段表的第 %1 项为 %2）").arg(i + 1).arg(at);
            return false;
        }
    }
    out->fixedEnd = out->offsets.front();
    out->variableEnd = out->offsets.back();
    return true;
}

bool Jet_Row_Fits_Columns(const MdbTableDef* table, QByteArrayView bytes, const JetRowLayout& layout,
                          QString* why) {
    const auto* row = reinterpret_cast<const uchar*>(bytes.data());
    // The null mask ends the row, a bit a column by its number: set for a
    // value (or a Yes), clear for Null; bits past the row's count are clear.
    const int maskSize = (layout.columns + 7) / 8;
    const qsizetype maskAt = bytes.size() - maskSize;
    if (maskAt < 0) {
        *why = QStringLiteral("比它的 %1 个字段的空值表还短").arg(layout.columns);
        return false;
    }
    const auto present = [&](int number) {
        return number >= 0 && number < maskSize * 8 && (row[maskAt + number / 8] >> (number % 8)) & 1;
    };
    for (unsigned i = 0; i < table->num_cols; ++i) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table->columns, i));
        const auto name = [col] { return QString::fromUtf8(col->name); };
        if (col->col_num >= layout.columns) {
            // A column the table gained after the row was written: the row
            // has neither a bit nor a place for it.
            if (present(col->col_num))
                *why = QStringLiteral("记有 %1 个字段，空值表却记有第 %2 个字段“%3”的值")
                           .arg(layout.columns)
                           .arg(col->col_num + 1)
                           .arg(name());
            else if (!col->is_fixed && int(col->var_col_num) < layout.variable)
                *why = QStringLiteral("记有 %1 个字段，变长字段表却有第 %2 个字段“%3”的位置")
                           .arg(layout.columns)
                           .arg(col->col_num + 1)
                           .arg(name());
            else
                continue;
            return false;
        }
        if (col->is_fixed || col->col_type == MDB_BOOL || !present(col->col_num)) continue;
        if (int(col->var_col_num) + 1 >= int(layout.offsets.size())) continue; // refused by the caller
        const int length =
            layout.offsets[size_t(col->var_col_num) + 1] - layout.offsets[size_t(col->var_col_num)];
        if (length == 0 && (col->col_type == MDB_MEMO || col->col_type == MDB_OLE)) {
            *why = QStringLiteral("的字段“%1”在空值表中有值，却没有字节（备注或 OLE 对象至少有 %2 字节的头）")
                       .arg(name())
                       .arg(MDB_MEMO_OVERHEAD);
            return false;
        }
    }
    return true;
}

bool JetTableScan::checkRow(QString* why) {
    const MdbFormatConstants* fmt = mdb_->fmt;
    const uchar* page = mdb_->pg_buf;
    const int size = pageSize(mdb_);
    const auto wrong = [&](const QString& what) {
        *why = QStringLiteral("表“%1”第 %2 行（第 %3 页）").arg(name_).arg(read_).arg(table_->cur_phys_pg) +
               what;
        return false;
    };
    // The row libmdb has just read: where it begins (the top bits of its
    // offset are flags) and where the row before it on the page begins.
    const int number = int(table_->cur_row) - 1;
    const int rowOffsets = fmt->row_count_offset + 2;
    if (number < 0 || rowOffsets + 2 * number + 2 > size) return wrong(QStringLiteral("不在页中"));
    rowStart_ = at16(page + rowOffsets + 2 * number) & 0x1FFF;
    const int end = number == 0 ? size : at16(page + rowOffsets + 2 * number - 2) & 0x1FFF;
    if (rowStart_ >= size || end > size || end <= rowStart_) return wrong(QStringLiteral("的位置不在页中"));
    QString reason;
    if (!Jet_Row_Layout(QByteArrayView(page + rowStart_, end - rowStart_), isJet3(mdb_),
                        table_->num_var_cols > 0, mostColumns_, mostVariable_, &layout_, &reason)) {
        for (unsigned i = 0; i < table_->num_cols && layout_.wrongVariable >= 0; ++i) {
            const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table_->columns, i));
            if (!col->is_fixed && int(col->var_col_num) == layout_.wrongVariable)
                return wrong(QStringLiteral("的字段“%1”").arg(QString::fromUtf8(col->name)) + reason);
        }
        return wrong(reason);
    }
    const int counted = isJet3(mdb_) ? 1 : 2;
    const int variable = layout_.variable;
    rowColumns_ = layout_.columns;
    // The columns the row was written with (those numbered below its count)
    // each have their place in it: a variable one among its variable ones,
    // the fixed ones among the others (libmdb reads the fixed columns
    // beyond that count as Null).
    int fixedColumns = 0;
    for (unsigned i = 0; i < table_->num_cols; ++i) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table_->columns, i));
        if (col->col_num >= rowColumns_) continue;
        if (col->is_fixed) {
            ++fixedColumns;
        } else if (int(col->var_col_num) >= variable) {
            return wrong(QStringLiteral("的字段“%1”不在它的 %2 个变长字段中")
                             .arg(QString::fromUtf8(col->name))
                             .arg(variable));
        }
    }
    if (fixedColumns > rowColumns_ - variable)
        return wrong(QStringLiteral("记有 %1 个字段，其中 %2 个变长，容不下表的 %3 个定长字段")
                         .arg(rowColumns_)
                         .arg(variable)
                         .arg(fixedColumns));
    if (!Jet_Row_Fits_Columns(table_, QByteArrayView(page + rowStart_, end - rowStart_), layout_, &reason))
        return wrong(reason);
    // What libmdb took of each column lies where the row keeps such a
    // column: a fixed one within the fixed part, a variable one within the
    // variable part.
    for (unsigned i = 0; i < table_->num_cols; ++i) {
        const auto* col = static_cast<const MdbColumn*>(g_ptr_array_index(table_->columns, i));
        if (col->col_type == MDB_BOOL || isNull(col)) continue;
        const int from = col->cur_value_start - rowStart_;
        const int to = from + col->cur_value_len;
        const bool inside = col->cur_value_len >= 0 &&
                            (col->is_fixed ? from >= counted && from + col->col_size <= layout_.fixedEnd
                                           : from >= layout_.fixedEnd && to <= layout_.variableEnd);
        if (!inside)
            return wrong(QStringLiteral("的字段“%1”的位置 %2–%3 超出行的%4部分（%5–%6）")
                             .arg(QString::fromUtf8(col->name))
                             .arg(from)
                             .arg(to)
                             .arg(col->is_fixed ? QStringLiteral("定长") : QStringLiteral("变长"))
                             .arg(col->is_fixed ? counted : layout_.fixedEnd)
                             .arg(col->is_fixed ? layout_.fixedEnd : layout_.variableEnd));
    }
    return true;
}

bool JetTableScan::isNull(const MdbColumn* col) const {
    return col->col_num >= rowColumns_ || col->cur_value_len == 0;
}

bool JetTableScan::yes(const MdbColumn* col) const {
    // libmdb keeps a Yes/No's null bit in the length: 0 for a set bit, Yes.
    return col->col_num < rowColumns_ && col->cur_value_len == 0;
}

std::optional<Variant> JetTableScan::fixedValue(const MdbColumn* col) const {
    if (isNull(col)) return Variant();
    return Jet_Fixed_Value(mdb_, col);
}

QByteArrayView JetTableScan::stored(const MdbColumn* col) const {
    if (isNull(col)) return {};
    return QByteArrayView(mdb_->pg_buf + col->cur_value_start, col->cur_value_len);
}

std::optional<QString> JetTableScan::text(const MdbColumn* col, QByteArrayView bytes, QString* why) const {
    QString reason;
    std::optional<QString> t = Jet_Text(mdb_, bytes, &reason);
    // A text column declares the most it holds: in Jet 4 two bytes for
    // each UTF-16 unit (whether stored compressed or not); in Jet 3 a byte
    // for each character (or for each byte of one, in code pages of two
    // bytes a character: counted here as characters, which holds either
    // way). A longer text has taken bytes that are not its own (a place in
    // the row moved).
    const int most = isJet3(mdb_) ? col->col_size : col->col_size / 2;
    if (t && col->col_type == MDB_TEXT && t->size() > most) {
        reason = QStringLiteral("它有 %1 个字符，长于字段声明的 %2 个").arg(t->size()).arg(most);
        t.reset();
    }
    if (t) return t;
    *why = QStringLiteral("表“%1”第 %2 行的字段“%3”的文字无法读取：%4")
               .arg(name_)
               .arg(read_)
               .arg(QString::fromUtf8(col->name), reason);
    return std::nullopt;
}

JetLongValue JetTableScan::longValue(MdbColumn* col, qint64 fileSize, qint64 most) {
    if (isNull(col)) return {};
    return Jet_Long_Value(mdb_, col, fileSize, most, &longValueRows_);
}

QString JetTableScan::unreadable(const MdbColumn* col) const {
    return QStringLiteral("表“%1”第 %2 行的字段“%3”的值无法读取")
        .arg(name_)
        .arg(read_)
        .arg(QString::fromUtf8(col->name));
}

} // namespace jh
