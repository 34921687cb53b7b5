#include "platform/db/pages/LeafCells.h"

#include "platform/db/pages/Records.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace jh::pages {

namespace {

// A range of a page's bytes: from <= byte < to.
struct Span {
    int from = 0, to = 0;
    // Where the bytes its cell declares end (past `to` where its record is
    // shorter than the cell says): the page holds nothing else there.
    int declared = 0;
    bool operator<(const Span& o) const { return from != o.from ? from < o.from : to < o.to; }
};

// One leaf read, step by step: its free blocks, the cell each pointer leads
// to, the cells that hold together, and what the bytes left over held.
class LeafReader {
public:
    LeafReader(const QByteArray& page, qint64 n, int usable)
        : b_(reinterpret_cast<const uchar*>(page.constData())), h_(n == 1 ? 100 : 0), usable_(usable),
          valid_(page.size() >= usable && usable >= h_ + 8 && b_[h_] == 0x0d),
          headless_(n > 1 && page.size() >= usable && usable > kSector &&
                    std::all_of(b_, b_ + kSector, [](uchar c) { return c == 0; })) {}

    LeafCells read() {
        LeafCells out;
        if (headless_) return readHeadless();
        if (!valid_) return out;
        storedContent_ = int(Big_Endian(b_ + h_ + 5, 2));
        // The header's count may be damaged itself: the pointers are read as
        // far as the page goes.
        const int entries = std::min(int(Big_Endian(b_ + h_ + 3, 2)), (usable_ - h_ - 8) / 2);
        readFreeBlocks();
        findCells(entries);
        // The pointers end where the first cell begins: a count raised by
        // damage runs on into the cells, whose bytes are no pointers.
        const int first = choose(entries, out);
        // (A cell area moved back over the last pointer's low byte begins
        // where the header says, moved.)
        const int cellsFrom = first == movedStart_ ? storedContent_ : first;
        int limit = entries;
        while (limit > 0 && h_ + 8 + 2 * limit > cellsFrom)
            --limit;
        if (limit < entries) {
            out = LeafCells();
            choose(limit, out);
        }
        account(limit, out);
        return out;
    }

private:
    static constexpr int kSector = 512; // what a disk loses at a time

    // The cell a pointer leads to: its row id, where it begins and the bytes
    // it takes.
    struct Cell {
        qint64 rowid = 0;
        int at = 0;
        int bytes = 0;
        int declared = 0;         // the bytes the cell says it takes
        bool inFreeBlock = false; // inside a free block's extent (not at its start)
        bool nudged = false;      // a few bytes past where its pointer leads
        int off = 0;              // how far from where its pointer leads (nudged)
    };
    enum State : quint8 { Zero, Bad, Sound };

    bool atFreeBlock(int at) const {
        return std::any_of(blocks_.begin(), blocks_.end(), [at](const Span& f) { return at == f.from; });
    }
    bool inFreeBlock(int at) const {
        return std::any_of(blocks_.begin(), blocks_.end(),
                           [at](const Span& f) { return at >= f.from && at < f.to; });
    }

    // The page's free blocks: cells never lie in them (a deleted row's bytes
    // may).
    void readFreeBlocks() {
        for (int block = int(Big_Endian(b_ + h_ + 1, 2)), hops = 0; block != 0 && hops < usable_ / 4;
             ++hops) {
            if (block < h_ + 8 || block + 4 > usable_) break;
            const int size = int(Big_Endian(b_ + block + 2, 2));
            if (size < 4 || block + size > usable_) break;
            blocks_.push_back(Span{block, block + size});
            const int next = int(Big_Endian(b_ + block, 2));
            if (next != 0 && next < block + size) break;
            block = next;
        }
    }

    // The cell at `at`, where it holds together within [at, end); `loose`:
    // also one whole by its own header on the page, shorter than it says.
    std::optional<Cell> cellAt(int at, int end, bool loose) const {
        qint64 size = 0, rowid = 0;
        const int n1 = Varint_At(b_, at, end, size);
        const int n2 = n1 > 0 ? Varint_At(b_, at + n1, end, rowid) : 0;
        if (n2 == 0) return std::nullopt;
        const int p = at + n1 + n2;
        const std::optional<CellPayload> payload = Cell_Payload(b_, p, size, usable_, end, loose);
        if (!payload) return std::nullopt;
        const qint64 local = Local_Size(size, usable_, true);
        const int bytes = std::max<int>(4, int(p - at + payload->onPage()));
        // The bytes it says it takes: past the page's end where its size is
        // what is damaged.
        const qint64 declared = p - at + local + (local < size ? 4 : 0);
        return Cell{rowid, at, bytes, int(std::min<qint64>(declared, 2 * usable_)), false};
    }

    // The cells that lie one after the other from `start` (free blocks
    // between them skipped) and end exactly at `end`; none where they do not.
    std::vector<Cell> runTo(int start, int end) const {
        std::vector<Cell> run;
        int at = start;
        while (at < end) {
            if (const std::optional<Cell> cell = cellAt(at, end, false)) {
                run.push_back(*cell);
                at += cell->bytes;
                continue;
            }
            const int freeSize = at + 4 <= end ? int(Big_Endian(b_ + at + 2, 2)) : 0;
            if (run.empty() || freeSize < 4 || at + freeSize > end) break;
            at += freeSize;
        }
        if (at != end) run.clear();
        return run;
    }

    // SQLite reads a pointer within the page's size: one whose high bits
    // are damaged leads it to the cell all the same, and so it leads here.
    int pointerAt(int i) const {
        int mask = 511;
        while (mask < usable_ - 1)
            mask = mask * 2 + 1;
        const int at = int(Big_Endian(b_ + h_ + 8 + 2 * i, 2));
        return at >= usable_ ? at & mask : at;
    }

    // Each pointer's cell. A cell lies past its pointer and outside the free
    // blocks; one whose pointer leads inside a free block's extent, not to
    // its start (a deleted cell's first bytes are the block's header), is
    // read only where its row id is in order: the free block's size is what
    // is damaged. A pointer that leads to no cell but a few bytes before one
    // was lowered into the fragment between it and the cell before.
    void findCells(int entries) {
        cells_.assign(size_t(std::max(0, entries)), std::nullopt);
        std::vector<int> targets; // where the pointers lead: a cell another leads to is that one's
        for (int i = 0; i < entries; ++i)
            targets.push_back(pointerAt(i));
        std::sort(targets.begin(), targets.end());
        for (int i = 0; i < entries; ++i) {
            const int at = pointerAt(i);
            if (at < h_ + 8 + 2 * i + 2 || at >= usable_ || atFreeBlock(at)) continue;
            std::optional<Cell> cell = cellAt(at, usable_, true);
            // A record shorter than its cell says, after which no cell, free
            // block or the page's end begins, is bytes read askew where the
            // cells were moved from under their pointers: the cell a few
            // bytes on that holds together as written is the one meant.
            const bool askew = cell && cell->declared > cell->bytes && cell->at + cell->bytes < usable_ &&
                               !std::binary_search(targets.begin(), targets.end(), cell->at + cell->bytes) &&
                               !atFreeBlock(cell->at + cell->bytes);
            for (int early = 1; (!cell || askew) && early <= 4 && at + early < usable_; ++early)
                if (!atFreeBlock(at + early) && !inFreeBlock(at + early - 1) &&
                    !std::binary_search(targets.begin(), targets.end(), at + early))
                    if (std::optional<Cell> moved = cellAt(at + early, usable_, false)) {
                        cell = moved;
                        cell->nudged = true;
                        cell->off = early;
                        break;
                    }
            // The cells moved back: the pointer leads a few bytes into the
            // cell, whose first bytes no other pointer leads to.
            for (int late = 1; (!cell || askew) && !(cell && cell->nudged) && late <= 4 &&
                               at - late >= h_ + 8 + 2 * entries;
                 ++late)
                if (!inFreeBlock(at - late) && !std::binary_search(targets.begin(), targets.end(), at - late))
                    if (std::optional<Cell> moved = cellAt(at - late, usable_, false)) {
                        cell = moved;
                        cell->nudged = true;
                        cell->off = -late;
                        break;
                    }
            if (!cell) continue;
            cell->inFreeBlock = inFreeBlock(cell->at);
            cells_[size_t(i)] = cell;
        }
        dropAskewOfMovedArea();
        // A record shorter than its cell says, or one a few bytes past where
        // its pointer leads, that shares bytes with a cell that holds
        // together as written is that cell read askew: none of its own.
        for (std::optional<Cell>& cell : cells_) {
            if (!cell || !(cell->nudged || cell->declared > cell->bytes)) continue;
            const bool askew = std::any_of(cells_.begin(), cells_.end(), [&](const std::optional<Cell>& other) {
                return other && &other != &cell && !other->nudged && other->declared <= other->bytes &&
                       other->at < cell->at + cell->bytes && cell->at < other->at + other->bytes;
            });
            if (askew) cell.reset();
        }
    }

    // Where more cells lie the same few bytes off their pointers than lie
    // where theirs lead, the cell area moved from under the pointers: a cell
    // read where its pointer leads that shares bytes with one of those is
    // the bytes of its neighbours read askew (the one whose own cell the
    // move cut at the page's end, or pushed into another's place).
    void dropAskewOfMovedArea() {
        std::map<int, int> moved;
        int inPlace = 0;
        for (const std::optional<Cell>& cell : cells_)
            if (cell) ++(cell->nudged ? moved[cell->off] : inPlace);
        int off = 0, most = 0;
        for (const auto& [by, n] : moved)
            if (n > most) {
                most = n;
                off = by;
            }
        if (most <= inPlace) return;
        for (size_t i = 0; i < cells_.size(); ++i) {
            std::optional<Cell>& cell = cells_[i];
            if (!cell || cell->nudged) continue;
            if (std::none_of(cells_.begin(), cells_.end(), [&](const std::optional<Cell>& other) {
                    return other && other->nudged && other->off == off && other->at < cell->at + cell->bytes &&
                           cell->at < other->at + other->bytes;
                }))
                continue;
            cell.reset();
            // Bytes that parse where the pointer leads hid the pointer's own
            // cell, moved with the others: it is where they are, if it holds
            // together there.
            const int at = pointerAt(int(i)) + off;
            if (at < h_ + 8 + 2 * int(cells_.size()) || at >= usable_ || inFreeBlock(at)) continue;
            if (std::optional<Cell> own = cellAt(at, usable_, false)) {
                own->nudged = true;
                own->off = off;
                cell = own;
            }
        }
        // Moved back, the area's first cell took bytes of the last pointer:
        // they are no pointer, and that pointer's cell is at the area's
        // start, moved with the others.
        const int entries = int(cells_.size());
        const int start = storedContent_ + off;
        if (off >= 0 || entries == 0 || start >= h_ + 8 + 2 * entries || start < h_ + 8 + 2 * entries - 2 ||
            inFreeBlock(start) ||
            std::any_of(cells_.begin(), cells_.end(), [&](const std::optional<Cell>& c) { return c && c->at == start; }))
            return;
        if (std::optional<Cell> first = cellAt(start, usable_, false)) {
            first->nudged = true;
            first->off = off;
            cells_.back() = first;
            movedStart_ = start;
        }
    }

    // The cells of the first `limit` pointers: first those whose row ids
    // rise in their pointers' order (where a damaged pointer leads to
    // another row's cell, that row stands where its own pointer is), then
    // the others whose bytes no cell read holds and that lie in the cell
    // area: their order is a hint of damage, not a reason to drop the row.
    // Gives where the first cell read begins.
    int choose(int limit, LeafCells& out) {
        state_.assign(size_t(std::max(0, limit)), Bad);
        taken_.clear();
        for (int i = 0; i < limit; ++i)
            if (!cells_[size_t(i)] && Big_Endian(b_ + h_ + 8 + 2 * i, 2) == 0) state_[size_t(i)] = Zero;
        int first = usable_;
        const auto take = [&](int i, bool inOrder) {
            const Cell& cell = *cells_[size_t(i)];
            state_[size_t(i)] = Sound;
            taken_.push_back(
                Span{cell.at, cell.at + cell.bytes, cell.at + std::max(cell.bytes, cell.declared)});
            first = std::min(first, cell.at);
            if (out.smallest == 0 || cell.bytes + 2 < out.smallest) out.smallest = cell.bytes + 2;
            out.sound << LeafCell{cell.at, cell.rowid, i, inOrder};
        };
        const std::vector<int> rising = risingCells(limit);
        out.sound.reserve(qsizetype(rising.size()));
        for (int i : rising)
            take(i, true);
        // The cell area begins where the header says, where that can be so.
        const int area = cellArea(limit);
        for (int i = 0; i < limit; ++i) {
            const std::optional<Cell>& cell = cells_[size_t(i)];
            // A record shorter than its cell says, or a few bytes past where
            // its pointer leads, is read only in order: out of order, it is
            // more likely bytes that happen to parse.
            if (state_[size_t(i)] != Bad || !cell || cell->inFreeBlock || cell->at < area ||
                cell->declared > cell->bytes || cell->nudged)
                continue;
            const int end = cell->at + cell->bytes;
            if (std::any_of(taken_.begin(), taken_.end(),
                            [&](const Span& t) { return cell->at < t.to && t.from < end; }))
                continue;
            take(i, false);
        }
        dropShortRecordsInsideCells(out);
        std::stable_sort(out.sound.begin(), out.sound.end(),
                         [](const LeafCell& a, const LeafCell& c) { return a.rowid < c.rowid; });
        return first;
    }

    // A record shorter than its cell says is whole by its own header where
    // the cell's size is what is damaged: the next cell (or a free block, or
    // the page's end) begins where the record ends, as cells lie packed.
    // Where the bytes after it are none of those, its header is what is
    // damaged (a sector of zeros over its serial types makes every value
    // Null), and the cell is none.
    void dropShortRecordsInsideCells(LeafCells& out) {
        std::vector<int> starts{usable_};
        for (const Span& f : blocks_)
            starts.push_back(f.from);
        for (const LeafCell& c : std::as_const(out.sound))
            starts.push_back(c.at);
        std::sort(starts.begin(), starts.end());
        for (qsizetype k = 0; k < out.sound.size();) {
            const Cell& cell = *cells_[size_t(out.sound[k].index)];
            if (cell.declared <= cell.bytes ||
                std::binary_search(starts.begin(), starts.end(), cell.at + cell.bytes)) {
                ++k;
                continue;
            }
            state_[size_t(out.sound[k].index)] = Bad;
            taken_.erase(
                std::find_if(taken_.begin(), taken_.end(), [&](const Span& t) { return t.from == cell.at; }));
            out.sound.removeAt(k);
        }
    }

    // The pointers (among the first `limit`) of the most cells whose row ids
    // rise in their pointers' order, in that order. Of two cells under one
    // id, the later one.
    std::vector<int> risingCells(int limit) const {
        std::vector<int> tails, previous(size_t(std::max(0, limit)), -1);
        const auto idOf = [&](int i) { return cells_[size_t(i)]->rowid; };
        for (int i = 0; i < limit; ++i) {
            if (!cells_[size_t(i)]) continue;
            const qint64 id = idOf(i);
            const auto it = std::lower_bound(tails.begin(), tails.end(), id,
                                             [&](int t, qint64 v) { return idOf(t) < v; });
            if (it != tails.begin()) previous[size_t(i)] = *std::prev(it);
            if (it == tails.end())
                tails.push_back(i);
            else
                *it = i;
        }
        std::vector<int> rising;
        for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[size_t(i)])
            rising.push_back(i);
        std::reverse(rising.begin(), rising.end());
        return rising;
    }

    int cellArea(int limit) const {
        const int pointersEnd = h_ + 8 + 2 * limit;
        return storedContent_ >= pointersEnd && storedContent_ <= usable_ ? storedContent_ : pointersEnd;
    }

    // What the page held that cannot be read. Every byte of the cell area
    // belongs to a cell read or a free block, but for fragments of up to
    // three bytes and bytes a delete cleared, and every pointer leads to a
    // cell read, into one, into a free block or nowhere (zeros past the
    // real ones): no row of the page is unread. Otherwise the rows lost are
    // the pointers that lead to bytes of the cell area nothing read holds
    // (a pointer of zeros between sound ones was a pointer once), or, where
    // more, the cells whose pointers are lost that parse in the bytes left
    // over, one after the other, and what does not hold together as a cell
    // at the size of the smallest one read (one at least: more than a
    // fragment is part of a cell).
    void account(int limit, LeafCells& out) {
        std::vector<Span> used = blocks_;
        used.insert(used.end(), taken_.begin(), taken_.end());
        std::sort(used.begin(), used.end());
        // A cell whose record is shorter than it says holds the bytes it
        // says, up to the next cell: its header is what is damaged, or its
        // size; either way those bytes are no other row's.
        for (size_t i = 0; i < used.size(); ++i)
            used[i].to = std::max(
                used[i].to, std::min(used[i].declared, i + 1 < used.size() ? used[i + 1].from : usable_));
        // Whether a span holds the byte: the furthest end of those that begin
        // at or before it lies past it (spans overlap only where damaged).
        std::vector<int> furthest(used.size());
        for (size_t i = 0; i < used.size(); ++i)
            furthest[i] = std::max(used[i].to, i > 0 ? furthest[i - 1] : 0);
        const auto holds = [&](int at) {
            const auto it = std::upper_bound(used.begin(), used.end(), at,
                                             [](int byte, const Span& s) { return byte < s.from; });
            return it != used.begin() && furthest[size_t(it - used.begin() - 1)] > at;
        };
        const int area = cellArea(limit);
        int lostPointers = 0, pending = 0;
        for (int i = 0; i < limit; ++i) {
            if (state_[size_t(i)] == Sound) {
                lostPointers += pending;
                pending = 0;
            } else if (state_[size_t(i)] == Zero) {
                ++pending;
            } else if (const int at = pointerAt(i); at >= area && at < usable_ && !holds(at)) {
                ++lostPointers;
                if (b_[at] == 0) ++out.intoZeros;
            }
        }
        const int smallest = out.smallest > 2 ? out.smallest - 2 : 4;
        // The cell area begins where the header says, unless that is damaged.
        const int content = storedContent_ == 0 ? 65536 : storedContent_;
        int at = used.empty() ? usable_ : used.front().from;
        if (content >= h_ + 8 + 2 * limit && content < at) at = content;
        int cells = 0, chunks = 0, chunkRows = 0; // the cells parsed there; what did not parse
        bool overlap = false;
        // The header counts the fragment bytes (left where a cell took a
        // free block's bytes but up to three, or written over a longer one):
        // bytes between cells up to that count are such fragments, even where
        // several lie side by side.
        int fragments = b_[h_ + 7];
        for (size_t i = 0; i <= used.size(); ++i) {
            const int end = i < used.size() ? used[i].from : usable_;
            if (end < at) overlap = true;
            int gap = at;
            for (; end - gap > 3;) {
                const int freeSize = int(Big_Endian(b_ + gap + 2, 2));
                if (const std::optional<Cell> cell = cellAt(gap, end, false)) {
                    ++cells;
                    gap += cell->bytes;
                } else if (freeSize >= 4 && freeSize <= end - gap) {
                    // A free block the page's list no longer leads to (the list
                    // damaged, or running in a loop): no row.
                    gap += freeSize;
                } else if (std::all_of(b_ + gap, b_ + end, [](uchar c) { return c == 0; })) {
                    // Freed bytes, cleared, unless a pointer leads into them.
                    break;
                } else if (end - gap <= fragments) {
                    fragments -= end - gap;
                    gap = end;
                } else {
                    // What does not parse; the cells after it that lie one
                    // after the other up to the gap's end are rows whose
                    // pointers are lost.
                    int next = gap + 1;
                    std::vector<Cell> rest;
                    for (; next < end && rest.empty(); ++next)
                        rest = runTo(next, end);
                    const int damaged = rest.empty() ? end : next - 1;
                    ++chunks;
                    chunkRows += std::max(1, (damaged - gap) / std::max(4, smallest - smallest / 8));
                    cells += int(rest.size());
                    break;
                }
            }
            if (end > gap && end - gap <= 3) fragments = std::max(0, fragments - (end - gap));
            if (i < used.size()) at = std::max(at, used[i].to);
        }
        out.accounted = cells == 0 && chunks == 0 && !overlap && lostPointers == 0;
        // Each pointer that leads nowhere stood for one row, whose bytes may
        // be among those that do not parse; without such pointers (the count
        // lowered by damage) those bytes held as many rows as fit them.
        out.bad = out.accounted ? 0 : std::max(lostPointers, cells + (lostPointers > 0 ? chunks : chunkRows));
    }

    // A leaf whose first sector was lost, its header and pointers with it:
    // its cells are the ones that lie one after the other up to the page's
    // end (skipping free blocks), from the first that begins such a run.
    // They are read in row-id order, each where its id says. How far the
    // zeros run says nothing by itself (a file system loses 4 KB at a time,
    // a torn write a block of a larger page): they covered cells too where
    // the run does not begin right where they end, past the rest of the
    // pointers and the zeros of the free space before the cell area (a cell
    // cut by them leaves its tail before the run), or where they end on a
    // sector's boundary right at a cell. Those rows are at most as many as
    // fit the bytes before the run, past a pointer each.
    LeafCells readHeadless() {
        LeafCells out;
        const int first = int(std::find_if(b_ + kSector, b_ + usable_, [](uchar c) { return c != 0; }) - b_);
        for (int start = first; start < usable_ && out.sound.isEmpty(); ++start) {
            std::vector<Cell> run = runTo(start, usable_);
            if (run.empty()) continue;
            std::vector<int> starts;
            for (const Cell& c : run)
                starts.push_back(c.at);
            std::sort(starts.begin(), starts.end());
            std::sort(run.begin(), run.end(), [](const Cell& a, const Cell& c) { return a.rowid < c.rowid; });
            for (size_t i = 0; i < run.size(); ++i) {
                if (i > 0 && run[i].rowid == run[i - 1].rowid) continue;
                out.sound << LeafCell{run[i].at, run[i].rowid, int(out.sound.size()), true};
                if (out.smallest == 0 || run[i].bytes + 2 < out.smallest) out.smallest = run[i].bytes + 2;
            }
            // Zeros that end on a sector's boundary (but for a fragment) right
            // where a cell begins are more likely a lost sector than the
            // free space's end.
            const bool cellsLost =
                start == first ? first % kSector <= 3 : !pointersThenZeros(first, start, starts);
            const int before = cellsLost ? start - 8 - 2 * int(out.sound.size()) : 0;
            out.bad = before > 0 ? (before + out.smallest - 1) / out.smallest : 0;
            out.accounted = out.bad == 0;
        }
        out.headless = !out.sound.isEmpty();
        return out;
    }

public:
    // The leaf's cells below a head that other bytes took (see
    // Garbled_Leaf_Cells): from the end of the page back, where a run of
    // cells (free blocks between them skipped) that ends at the page's end
    // can begin; the run from the first such place, less the cells at its
    // front that are not like the others.
    LeafCells readGarbled(qint64 pages) {
        LeafCells out;
        if (h_ != 0 || headless_ || b_[0] == 0x02 || b_[0] == 0x05 || b_[0] == 0x0a || b_[0] == 0x0d ||
            Big_Endian(b_, 4) <= quint64(std::max<qint64>(pages, 0)))
            return out;
        // step[s]: the bytes a cell (> 0) or a free block (< 0) at s takes,
        // where what follows reaches the page's end; 0 where none does. A
        // cell may be followed by a fragment (a cell written over a longer
        // one leaves up to three bytes): the run goes on where the next cell
        // begins, or at the page's end.
        std::vector<int> step(size_t(usable_ + 1), 0);
        std::vector<char> reaches(size_t(usable_ + 1), 0), cellAtStart(size_t(usable_ + 1), 0);
        reaches[size_t(usable_)] = 1;
        const auto goesOn = [&](qint64 end) {
            if (end > usable_) return qint64(-1);
            if (reaches[size_t(end)]) return end;
            for (qint64 next = end + 1; next <= std::min<qint64>(end + 3, usable_); ++next)
                if (next == usable_ || cellAtStart[size_t(next)]) return next;
            return qint64(-1);
        };
        for (int at = usable_ - 1; at >= 8; --at) {
            qint64 size = 0, rowid = 0;
            const int n1 = Varint_At(b_, at, usable_, size);
            const int n2 = n1 > 0 ? Varint_At(b_, at + n1, usable_, rowid) : 0;
            if (n2 > 0 && size > 0) {
                // Where the cell would end, before its record is read.
                const qint64 local = Local_Size(size, usable_, true);
                const qint64 end = at + n1 + n2 + local + (local < size ? 4 : 0);
                if (const qint64 next = goesOn(end); next >= 0)
                    if (const std::optional<Cell> cell = cellAt(at, usable_, false);
                        cell && at + cell->bytes == end) {
                        step[size_t(at)] = int(next - at);
                        cellAtStart[size_t(at)] = 1;
                        reaches[size_t(at)] = 1;
                        continue;
                    }
            }
            const int freeSize = at + 4 <= usable_ ? int(Big_Endian(b_ + at + 2, 2)) : 0;
            if (freeSize >= 4 && at + freeSize <= usable_ && reaches[size_t(at + freeSize)]) {
                step[size_t(at)] = -freeSize;
                reaches[size_t(at)] = 1;
            }
        }
        // The run from the first place one begins. Bytes that happen to
        // parse as a cell lie at its front, before the cells: where a cell
        // is not like the cells after it, the cells up to it are no cells,
        // and the run is sought again past where it begins.
        std::vector<Cell> run;
        int start = 7;
        for (;;) {
            ++start;
            while (start < usable_ && !cellAtStart[size_t(start)])
                ++start;
            if (start >= usable_) return out;
            run.clear();
            for (int at = start; at < usable_;) {
                if (step[size_t(at)] > 0) run.push_back(*cellAt(at, usable_, false));
                at += std::abs(step[size_t(at)]);
            }
            const int stray = lastStray(run);
            if (run.size() >= 2 && stray < 0) break;
            if (stray > 0) start = run[size_t(stray)].at;
        }
        start = run.front().at;
        std::sort(run.begin(), run.end(), [](const Cell& a, const Cell& c) { return a.rowid < c.rowid; });
        for (size_t i = 0; i < run.size(); ++i) {
            if (i > 0 && run[i].rowid == run[i - 1].rowid) continue;
            out.sound << LeafCell{run[i].at, run[i].rowid, int(out.sound.size()), true};
            if (out.smallest == 0 || run[i].bytes + 2 < out.smallest) out.smallest = run[i].bytes + 2;
        }
        // The bytes before the run held the header, a pointer of each row,
        // and cells: as many rows as fit them are lost, at most.
        const int before = start - 8 - 2 * int(out.sound.size());
        out.bad = before > 0 ? (before + out.smallest - 1) / out.smallest : 0;
        out.accounted = out.bad == 0;
        out.headless = true;
        return out;
    }

private:
    // The last cell of the run (-1: none) that is not like the cells after
    // it: its record has fewer values than the shortest of theirs (rows
    // written before a column was added lie after the later ones) or more
    // than a few past the longest, or a value other than Null of a kind none
    // of them holds there; or its id lies far from theirs: further than
    // four times the ids they span and the cells of the run, and than 1,024
    // (deleted rows leave gaps in a leaf's ids, but not of every size).
    int lastStray(const std::vector<Cell>& run) const {
        constexpr quint8 kNull = 5;
        std::vector<quint8> masks; // by value: the kinds the cells after it hold there
        size_t shortest = std::numeric_limits<size_t>::max(), longest = 0;
        qint64 lo = std::numeric_limits<qint64>::max(), hi = std::numeric_limits<qint64>::min();
        for (int i = int(run.size()) - 1; i >= 0; --i) {
            const Cell& c = run[size_t(i)];
            const std::vector<quint8> kinds = kindsOf(c.at);
            if (i + 1 < int(run.size())) {
                const qint64 spread = std::max<qint64>(1024, 4 * (hi - lo + qint64(run.size())));
                bool like = kinds.size() >= shortest && kinds.size() <= longest + 4 && c.rowid >= lo - spread &&
                            c.rowid <= hi + spread;
                for (size_t v = 0; like && v < std::min(kinds.size(), masks.size()); ++v)
                    like = kinds[v] == kNull || ((masks[v] >> kinds[v]) & 1);
                if (!like) return i;
            }
            if (kinds.empty()) return i;
            if (masks.size() < kinds.size()) masks.resize(kinds.size(), 0);
            for (size_t v = 0; v < kinds.size(); ++v)
                masks[v] |= quint8(1u << kinds[v]);
            shortest = std::min(shortest, kinds.size());
            longest = std::max(longest, kinds.size());
            lo = std::min(lo, c.rowid);
            hi = std::max(hi, c.rowid);
        }
        return -1;
    }

    // The kinds of the values of the record of the cell at `at` (SQLite's
    // datatype codes), as its header gives them.
    std::vector<quint8> kindsOf(int at) const {
        std::vector<quint8> kinds;
        qint64 size = 0, rowid = 0, header = 0;
        int p = at + Varint_At(b_, at, usable_, size);
        p += Varint_At(b_, p, usable_, rowid);
        const int headerEnd = p + Varint_At(b_, p, usable_, header);
        const qint64 end = std::min<qint64>(p + header, usable_);
        for (int q = headerEnd; q < end;) {
            qint64 type = 0;
            const int n = Varint_At(b_, q, int(end), type);
            if (n == 0) break;
            kinds.push_back(Type_Of_Serial(type));
            q += n;
        }
        return kinds;
    }

    // Whether the bytes [from, to) are the end of the page's pointers, each
    // leading to a cell of the run (`starts`, sorted), and the zeros of the
    // free space after them: no cell lay there.
    bool pointersThenZeros(int from, int to, const std::vector<int>& starts) const {
        int at = from - from % 2; // a pointer lies at an even place; its high byte may be zero
        while (at + 2 <= to && std::binary_search(starts.begin(), starts.end(), int(Big_Endian(b_ + at, 2))))
            at += 2;
        return std::all_of(b_ + std::max(at, from), b_ + to, [](uchar c) { return c == 0; });
    }

    const uchar* b_;
    const int h_;
    const int usable_;
    const bool valid_;
    const bool headless_;
    int movedStart_ = -1; // where a cell area moved back over the last pointer begins
    int storedContent_ = 0;
    std::vector<Span> blocks_;
    std::vector<std::optional<Cell>> cells_; // by pointer
    std::vector<State> state_;               // by pointer, of the pointers chosen among
    std::vector<Span> taken_;                // the bytes of the cells read
};

} // namespace

LeafCells Leaf_Cells(const QByteArray& page, qint64 n, int usable) {
    return LeafReader(page, n, usable).read();
}

LeafCells Garbled_Leaf_Cells(const QByteArray& page, qint64 n, int usable, qint64 pages) {
    if (n < 2 || page.size() < usable) return LeafCells();
    return LeafReader(page, n, usable).readGarbled(pages);
}

} // namespace jh::pages
