#pragma once

#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace jh {

class Database;
class Recordset;

// The fields of an item's placement that the item-definition strip edits,
// in the order of its coordinate boxes: left (左), right (右), top (上),
// bottom (下) and page (页码).
inline constexpr std::array<const char*, 5> kPlacementFields = {"X", "X1", "Y", "Y1", "Page"};
inline constexpr int kPlacementPageBox = 4;

// What the strip asks of an item's first placement (its Coordinate row of
// the lowest id) when the item is saved.
struct PlacementRequest {
    QString storedName;             // the item's name before the save; "" for a new item
    QString newName;                // the name it is saved under
    bool wanted = false;            // 坐标 ticked
    std::array<QString, 5> texts{}; // the coordinate boxes, by kPlacementFields
    bool deleteUnwanted = false;    // the answer to "是否删除该项坐标"
};

// What became of the placement, for the item box on the canvas.
struct PlacementOutcome {
    enum class Box {
        Untouched, // no placement, none wanted
        Hide,      // the placement is no longer wanted (its row deleted or kept)
        Show,      // the placement row was written: its box shows it
    };
    Box box = Box::Untouched;
    qint32 id = 0; // the placement row's id (the index of its box)
};

// The order number a record-bar operation aims at (the window's InsertPos):
// a 16-bit number, so an order number beyond it cannot be aimed at and the
// previous target stays. Nothing when the number cannot be formed.
std::optional<qint16> Target_Order(double number);

// The default value that names a picture chosen for an item: a picture in
// the template's folder or below it is named from "File.Path\" on (the rest
// with "\" as its separator, as templates store paths), so that the template
// can move with its pictures; any other keeps its full path.
QString Picture_Default_Text(const QString& picturePath, const QString& templatePath);

// The key rules of the strip. An item name takes, of the single-byte
// characters, only letters, digits, "(" and ")" (and Backspace); every other
// character, Chinese text among them, is taken.
bool Name_Key_Allowed(QChar c);
// A coordinate box takes digits, "." (a full-width "。" is taken as ".") and
// Backspace; nothing else. The page box also takes "-": what is typed there
// stays as typed, so that a page that is no page number (-5, 1.5) is refused
// as a whole when the item is saved, not stored as another page with its
// sign or point dropped. Gives the character to type, or nothing to refuse
// the key.
std::optional<QChar> Coordinate_Key(QChar c, bool pageBox);

// What the item-definitions tab does to the template's items and their first
// placements, on the connection of the item list, so that the list's own
// saves and these statements can share one transaction. Names and numbers go
// to the database as parameters. Every operation throws DbError.
class ItemStore {
public:
    explicit ItemStore(Database& db) : db_(db) {}

    // Whether an item other than exceptId is named so (names compare as the
    // database compares texts: without regard to letter case).
    bool Name_Taken(const QString& name, qint32 exceptId);

    // The item's first placement: the id of its lowest Coordinate row (the
    // system rows, which are no boxes, left out); nothing when it has none.
    std::optional<qint32> First_Placement(const QString& itemName);
    // The same row, open for reading its fields; nothing when there is none.
    std::unique_ptr<Recordset> Placement_Row(qint32 id);

    // The item's sample value (its Content); "" when there is no such item.
    QString Sample_Value(const QString& itemName);

    // Writes, keeps or deletes the first placement as the strip asks.
    PlacementOutcome Place_First_Box(const PlacementRequest& request);

    // Every item numbered `from` or more moves up by one.
    void Open_Order(qint32 from);
    // Every item numbered above `after` moves down by one.
    void Close_Order(qint32 after);
    // Exchanges the order numbers of two items, in one transaction.
    void Swap_Order(qint32 firstId, qint32 secondId);

    // Every document's automatic items are computed again before it is next
    // printed, previewed or reported.
    void Mark_All_Documents_Changed();

    // The documents' values of an item about to be deleted, unless another
    // item has its name (values are found by the item's name): no window
    // shows a value whose item is gone, and its text is not to stay in the
    // file. Gives the number of rows deleted.
    int Delete_Values(qint32 itemId, const QString& itemName);

private:
    Database& db_;
};

} // namespace jh
